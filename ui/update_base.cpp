/*
 * Builds the texts of the questions put to the user before a save that needs a confirmation, and
 * shows them in a message box whose answer is returned as a bool. Each text is a heading, then
 * blocks for the fields parted by blank lines, then the closing question. Field texts go through
 * shown() and column labels through label(), while IDs are put into the headings uncut. base_of()
 * serves the step before: it turns a found row into the base that a later change is compared with.
 * Nothing is kept between calls.
 */
#include "ui/update_base.h"

#include "ui/message_box.h"
#include "ui/texts.h"

namespace ui {

namespace {

// Longer texts are cut in the question, so that the box stays on the screen.
constexpr qsizetype MAX_SHOWN_LENGTH = 200;  // UTF-16 code units

// Index, in a conflict's searched and current texts, of the one used as the record's name in the
// heading.
constexpr std::size_t NAME_COLUMN = 2;

// Puts the text between quote marks, so that an empty field still shows as something. A text of
// exactly 200 units is shown whole; one of 201 is cut, with the ellipsis inside the closing mark.
QString shown(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    if (shown.size() <= MAX_SHOWN_LENGTH)
        return QUOTE_OPEN + shown + QUOTE_CLOSE;
    qsizetype length = MAX_SHOWN_LENGTH;
    // A high surrogate at index 199 has its other half at index 200, beyond the cut. Keeping 199
    // units avoids showing half a character.
    if (shown.at(length - 1).isHighSurrogate())
        --length;
    return QUOTE_OPEN + shown.left(length) + ELLIPSIS + QUOTE_CLOSE;
}

QString label(std::size_t column)
{
    return QString::fromStdString(store::HEADER_ROW.at(column));
}

// A field with the three texts, a line each, under its label.
QString three_texts(std::size_t column, const std::string& searched, const std::string& current,
                    const std::string& typed)
{
    return label(column) + QLatin1Char('\n') + SEARCHED_TEXT_LABEL + shown(searched) + QLatin1Char('\n') +
           CURRENT_TEXT_LABEL + shown(current) + QLatin1Char('\n') + TYPED_TEXT_LABEL + shown(typed);
}

// Goes through the whole row, since the texts belong to two different people. A field whose three
// texts agree is folded into one line.
QString other_person_text(const store::update_conflict& conflict)
{
    QString text = other_person_heading(QString::fromStdString(conflict.current[store::id_column_index]));
    for (std::size_t i = 0; i < conflict.searched.size(); ++i) {
        const std::string& searched = conflict.searched[i];
        const std::string& current = conflict.current[i];
        // The ID as typed is how the user asked for this row, whatever digits it was typed in.
        const std::string& typed = i == store::id_column_index ? current : conflict.typed[i];
        // For the ID, typed is current itself, so this depends only on whether the searched and
        // current IDs agree.
        if (searched == current && current == typed)
            text += QStringLiteral("\n\n") + label(i) + QStringLiteral("：") + shown(current);
        else
            text += QStringLiteral("\n\n") + three_texts(i, searched, current, typed);
    }
    QString written;
    // The separator is added only once something is in the list, so it stands between labels and
    // never at either end.
    for (std::size_t column : conflict.written)
        written += (written.isEmpty() ? QString() : QStringLiteral("、")) + label(column);
    return text + QStringLiteral("\n\n") + other_person_question(written);
}

QString changed_elsewhere_text(const store::update_conflict& conflict)
{
    const std::string& searched_name = conflict.searched[NAME_COLUMN];
    const std::string& current_name = conflict.current[NAME_COLUMN];
    // The current name is passed only if it differs from the searched one; an empty QString means
    // it is unchanged. A name that has since been emptied still arrives with its quote marks.
    const QString name = record_name_text(QString::fromStdString(conflict.current[store::id_column_index]),
                                          shown(searched_name),
                                          searched_name == current_name ? QString() : shown(current_name));
    QString text = changed_elsewhere_heading(name);
    for (const store::field_conflict& field : conflict.fields)
        text += QStringLiteral("\n\n") + three_texts(field.column, field.searched, field.current, field.typed);
    return text + QStringLiteral("\n\n") + OVERWRITE_QUESTION_TEXT;
}

}  // namespace

// The heading gives the reason for asking: another person's row, or fields that the save would
// empty. The list below it is built the same way for both.
QString update_slip_text(const store::update_slip& slip)
{
    const QString id = QString::fromStdString(slip.current[store::id_column_index]);
    QString text;
    if (slip.other_person) {
        text = other_person_slip_heading(id, QString::fromStdString(slip.searched_id));
    } else {
        QString emptied;
        for (std::size_t column : slip.emptied)
            emptied += (emptied.isEmpty() ? QString() : QStringLiteral("、")) + label(column);
        text = emptying_slip_heading(id, emptied);
    }
    for (std::size_t i = 0; i < slip.current.size(); ++i) {
        // Both rows are read at the same index, so result needs a text for each one in current.
        if (slip.current[i] == slip.result[i])
            text += QStringLiteral("\n\n") + label(i) + QStringLiteral("：") + shown(slip.current[i]);
        else
            text += QStringLiteral("\n\n") + label(i) + QLatin1Char('\n') + CURRENT_TEXT_LABEL + shown(slip.current[i]) +
                    QLatin1Char('\n') + AFTER_SAVE_LABEL + shown(slip.result[i]);
    }
    return text + QStringLiteral("\n\n") + SLIP_QUESTION_TEXT;
}

bool ask_write_unsearched(QWidget* parent, const store::update_slip& slip)
{
    return message_box::question(parent, CONFIRM_TITLE, update_slip_text(slip), SAVE_BUTTON_TEXT, DONT_SAVE_BUTTON_TEXT);
}

store::update_base base_of(const std::string& search_id, const store::found_row& found)
{
    store::update_base base{search_id, {}, found.row};
    for (std::size_t i = 0; i < found.cells.size(); ++i)
        base.shown[i] = found.cells[i].value_or(std::string());
    return base;
}

QString update_conflict_text(const store::update_conflict& conflict)
{
    return conflict.other_person ? other_person_text(conflict) : changed_elsewhere_text(conflict);
}

bool ask_overwrite(QWidget* parent, const store::update_conflict& conflict)
{
    return message_box::question(parent, CONFIRM_TITLE, update_conflict_text(conflict), SAVE_BUTTON_TEXT,
                                 DONT_SAVE_BUTTON_TEXT);
}

}  // namespace ui
