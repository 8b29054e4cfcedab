#include "ui/conflict_copies_question.h"

#include <exception>

#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/worker.h"

namespace ui {

namespace {

// Longer texts are cut in the question, so that the box stays on the screen.
constexpr qsizetype MAX_SHOWN_LENGTH = 200;  // UTF-16 code units

QString quoted(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    if (shown.size() > MAX_SHOWN_LENGTH) {
        qsizetype length = MAX_SHOWN_LENGTH;
        if (shown.at(length - 1).isHighSurrogate())
            --length;
        shown = shown.left(length) + ELLIPSIS;
    }
    return QUOTE_OPEN + shown + QUOTE_CLOSE;
}

}  // namespace

QString merge_question_text(const store::MergePlan& plan, const QString& folder)
{
    QString text = conflict_copies_heading(folder) + QStringLiteral("\n");
    for (const store::CopySummary& copy : plan.copies) {
        const QString name = QString::fromStdString(copy.name);
        text += QLatin1Char('\n') +
                (copy.readable ? conflict_copy_line(name, copy.added, copy.conflicts) : unreadable_copy_line(name));
    }
    return text + QStringLiteral("\n\n") + merge_question_closing(QString::fromUtf8(store::MERGED_COPIES_FOLDER));
}

QString copy_conflict_text(const store::CopyConflict& conflict)
{
    QString text = copy_conflict_heading(QString::fromStdString(conflict.copy_name),
                                         QString::fromStdString(conflict.in_file[store::id_column_index]),
                                         conflict.other_person);
    for (std::size_t i = 0; i < conflict.in_file.size(); ++i) {
        const QString label = QString::fromStdString(store::HEADER_ROW[i]);
        if (conflict.in_file[i] == conflict.in_copy[i] || i == store::id_column_index)
            text += QStringLiteral("\n\n") + label + QStringLiteral("：") + quoted(conflict.in_file[i]);
        else
            text += QStringLiteral("\n\n") + label + QLatin1Char('\n') + FILE_VERSION_LABEL + quoted(conflict.in_file[i]) +
                    QLatin1Char('\n') + COPY_VERSION_LABEL + quoted(conflict.in_copy[i]);
    }
    return text + QStringLiteral("\n\n") + COPY_CONFLICT_QUESTION_TEXT;
}

bool ask_merge(QWidget* parent, const QString& folder, store::MergePlan& plan, std::set<std::string>& declined)
{
    bool all_declined = true;
    for (const store::CopySummary& copy : plan.copies)
        all_declined = all_declined && declined.count(copy.name);
    if (all_declined)
        return false;
    const int answer = message_box::choose(parent, CONFIRM_TITLE, merge_question_text(plan, folder),
                                           {MERGE_BUTTON_TEXT, DONT_MERGE_BUTTON_TEXT}, 0);
    if (answer != 0) {
        for (const store::CopySummary& copy : plan.copies)
            declined.insert(copy.name);
        return false;
    }
    const store::MergeChoice choices[] = {store::MergeChoice::keep_file, store::MergeChoice::take_copy,
                                          store::MergeChoice::keep_both};
    for (store::CopyConflict& conflict : plan.conflicts) {
        int default_index = 0;
        for (int i = 0; i < 3; ++i) {
            if (choices[i] == conflict.choice)
                default_index = i;
        }
        conflict.choice = choices[message_box::choose(
            parent, CONFIRM_TITLE, copy_conflict_text(conflict),
            {KEEP_FILE_BUTTON_TEXT, TAKE_COPY_BUTTON_TEXT, keep_both_button_text(conflict.new_id)}, default_index)];
    }
    return true;
}

void merge_conflict_copies(QWidget* parent, store::RecordStore& store, const store::MergePlan& asked,
                           std::set<std::string>& declined)
{
    store::MergeOutcome outcome;
    try {
        outcome = in_worker([&store] { return store.merge_conflict_copies(); });
    } catch (const std::exception& e) {
        for (const std::string& name : in_worker([&store] { return store.conflict_copy_names(); }))
            declined.insert(name);
        message_box::error(parent, MERGE_FAILED_TEXT, e);
        return;
    }
    // A new ID other than the one the question named: taken meanwhile by a registration elsewhere.
    QString renumbered;
    for (const store::RenumberedRecord& r : outcome.renumbered) {
        bool as_asked = false;
        for (const store::CopyConflict& c : asked.conflicts)
            as_asked = as_asked || (c.in_copy[store::id_column_index] == r.copy_id && c.new_id == r.new_id);
        if (!as_asked)
            renumbered += QLatin1Char('\n') + renumbered_line(QString::fromStdString(r.copy_id),
                                                              QString::fromStdString(r.name), r.new_id);
    }
    if (!renumbered.isEmpty())
        message_box::information(parent, MERGED_TITLE, renumbered.mid(1));
}

}  // namespace ui
