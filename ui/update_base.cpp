#include "ui/update_base.h"

#include "ui/message_box.h"
#include "ui/texts.h"

namespace ui {

namespace {

// Longer texts are cut in the question, so that the box stays on the screen.
constexpr qsizetype MAX_SHOWN_LENGTH = 200;  // UTF-16 code units

QString shown(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    if (shown.size() <= MAX_SHOWN_LENGTH)
        return QUOTE_OPEN + shown + QUOTE_CLOSE;
    qsizetype length = MAX_SHOWN_LENGTH;
    if (shown.at(length - 1).isHighSurrogate())
        --length;
    return QUOTE_OPEN + shown.left(length) + ELLIPSIS + QUOTE_CLOSE;
}

}  // namespace

store::update_base base_of(const std::string& search_id, const store::found_record& found)
{
    store::update_base base{search_id, {}};
    for (std::size_t i = 0; i < found.size(); ++i)
        base.shown[i] = found[i].value_or(std::string());
    return base;
}

QString changed_elsewhere_text(const std::vector<store::field_conflict>& conflicts)
{
    QString text = CHANGED_ELSEWHERE_TEXT;
    for (const store::field_conflict& conflict : conflicts) {
        text += QStringLiteral("\n\n") + QString::fromStdString(store::HEADER_ROW.at(conflict.column));
        text += QLatin1Char('\n') + SEARCHED_TEXT_LABEL + shown(conflict.searched);
        text += QLatin1Char('\n') + CURRENT_TEXT_LABEL + shown(conflict.current);
        text += QLatin1Char('\n') + TYPED_TEXT_LABEL + shown(conflict.typed);
    }
    return text + QStringLiteral("\n\n") + OVERWRITE_QUESTION_TEXT;
}

store::ConfirmOverwrite confirm_overwrite(QWidget* parent)
{
    return [parent](const std::vector<store::field_conflict>& conflicts) {
        return message_box::question(parent, CONFIRM_TITLE, changed_elsewhere_text(conflicts), SAVE_BUTTON_TEXT,
                                     DONT_SAVE_BUTTON_TEXT);
    };
}

}  // namespace ui
