/*
 * Turns a merge plan into questions for the user, and the answers into changes of that plan and of
 * `declined`, the set of copy names that spares the user repeated questions. ask_merge decides
 * whether to ask at all: conflicts lead to the table of ask_conflicts, files that are no copies of
 * this register get only a notice, and the rest one yes-or-no question. It returns the decision
 * without merging; merge_conflict_copies then runs the merge through in_worker and compares the
 * new IDs with those in the plan shown. Both add to `declined`, so they need the same set.
 */
#include "ui/conflict_copies_question.h"

#include <algorithm>
#include <exception>

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/worker.h"

namespace ui {

namespace {

// Longer texts are cut in the question, so that the box stays on the screen.
constexpr qsizetype MAX_SHOWN_LENGTH = 200;  // UTF-16 code units

// Counts UTF-16 units, not characters: 200 units are shown whole, 201 or more are cut and end in
// an ellipsis inside the quotes.
QString quoted(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    if (shown.size() > MAX_SHOWN_LENGTH) {
        qsizetype length = MAX_SHOWN_LENGTH;
        // A cut between the two halves of a surrogate pair would leave a broken character. When
        // unit 199, the last one kept, is a high surrogate, only 199 units stay.
        if (shown.at(length - 1).isHighSurrogate())
            --length;
        shown = shown.left(length) + ELLIPSIS;
    }
    return QUOTE_OPEN + shown + QUOTE_CLOSE;
}

// `seconds` counts from the Unix epoch; the text is in this PC's local time zone, whichever PC
// saved the value.
QString time_text(std::int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QTableWidgetItem* item(const QString& text)
{
    auto* cell = new QTableWidgetItem(text);
    // Leaving out Qt::ItemIsEditable keeps the user from typing into the table; the choice boxes
    // are its only input.
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return cell;
}

QString record_text(int id, const std::string& name)
{
    return QStringLiteral("ID ") + QString::number(id) + QLatin1Char(' ') + QString::fromStdString(name);
}

// The fields in which a copy's version differs from the file's: their names, and each version's
// values, one a line.
struct CopyDifference {
    // The three grow together, so the nth entry of each belongs to the same differing field.
    QString fields, in_file, in_copy;
};
CopyDifference difference_of(const store::CopyConflict& conflict)
{
    CopyDifference d;
    // The size of `in_file` bounds the loop, so `in_copy` and HEADER_ROW must have at least as
    // many columns.
    for (std::size_t i = 0; i < conflict.in_file.size(); ++i) {
        // The ID is left out because the row's first cell shows it already.
        if (i == store::id_column_index || conflict.in_file[i] == conflict.in_copy[i])
            continue;
        const QString sep = d.fields.isEmpty() ? QString() : QStringLiteral("\n");
        d.fields += sep + QString::fromStdString(store::HEADER_ROW[i]);
        d.in_file += sep + quoted(conflict.in_file[i]);
        d.in_copy += sep + quoted(conflict.in_copy[i]);
    }
    return d;
}

// What a copy adds, or why it adds nothing.
QString copy_line(const store::CopySummary& copy)
{
    const QString name = QString::fromStdString(copy.name);
    // Readability is tested first, so an unreadable copy gets that line whatever its
    // `this_register` says.
    if (!copy.readable)
        return unreadable_copy_line(name);
    if (!copy.this_register)
        return not_register_copy_line(name);
    return conflict_copy_line(name, copy.added, copy.conflicts);
}

}  // namespace

// `plan` is written only after the user accepts with the button for the chosen values; on the
// other ways out it stays as it came.
bool ask_conflicts(QWidget* parent, const QString& folder, store::MergePlan& plan)
{
    // Field conflicts take the first rows and copy conflicts follow. With 2 and 3 of them, rows 0
    // to 1 and 2 to 4 are filled, and the answers are read back in that same order.
    const int rows = static_cast<int>(plan.field_conflicts.size() + plan.conflicts.size());
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("conflicts_dialog"));
    dialog.setWindowTitle(CONFLICTS_TITLE);
    auto* layout = new QVBoxLayout(&dialog);
    QString heading = conflicts_heading(rows);
    if (!plan.copies.empty()) {
        QString copies = conflict_copies_heading(folder);
        for (const store::CopySummary& copy : plan.copies) {
            const QString name = QString::fromStdString(copy.name);
            copies += QLatin1Char('\n') + copy_line(copy);
        }
        heading = copies + QStringLiteral("\n\n") + heading;
    }
    auto* label = new QLabel(heading, &dialog);
    label->setWordWrap(true);
    layout->addWidget(label);

    auto* table = new QTableWidget(rows, 5, &dialog);
    table->setObjectName(QStringLiteral("conflict_table"));
    table->setHorizontalHeaderLabels({CONFLICT_RECORD_HEADER, CONFLICT_FIELD_HEADER, CONFLICT_FILE_HEADER,
                                      CONFLICT_OTHER_HEADER, CONFLICT_CHOICE_HEADER});
    table->verticalHeader()->setVisible(false);
    // Indexed by table row, so each row must push exactly one box. The table owns the boxes; these
    // pointers serve only while the dialog lives.
    std::vector<QComboBox*> choices;
    int row = 0;
    for (const store::FieldConflict& c : plan.field_conflicts) {
        table->setItem(row, 0, item(record_text(c.id, c.name)));
        table->setItem(row, 1, item(QString::fromStdString(store::HEADER_ROW[c.column])));
        table->setItem(row, 2, item(quoted(c.file_value) + QLatin1Char('\n') +
                                    saved_by_text(QString::fromStdString(c.file_pc), time_text(c.file_time))));
        table->setItem(row, 3, item(quoted(c.journal_value) + QLatin1Char('\n') +
                                    saved_by_text(QString::fromStdString(c.journal_pc), time_text(c.journal_time))));
        auto* choice = new QComboBox(table);
        choice->setObjectName(QStringLiteral("choice_%1").arg(row));
        choice->addItems({CHOOSE_FILE_VALUE, CHOOSE_OTHER_VALUE});
        choice->setCurrentIndex(c.take_journal ? 1 : 0);
        table->setCellWidget(row, 4, choice);
        choices.push_back(choice);
        ++row;
    }
    // Maps a box's index to its choice, both to preset the box and to read it back. The order must
    // match the texts added to the box below.
    const store::MergeChoice copy_choices[] = {store::MergeChoice::keep_file, store::MergeChoice::take_copy,
                                               store::MergeChoice::keep_both};
    for (const store::CopyConflict& c : plan.conflicts) {
        const CopyDifference d = difference_of(c);
        table->setItem(row, 0, item(QStringLiteral("ID ") + QString::fromStdString(c.in_file[store::id_column_index]) +
                                    QLatin1Char(' ') + QString::fromStdString(c.in_file[2])));
        // Only the field names give way to the whole-record text; the value cells still list just
        // the differing fields.
        table->setItem(row, 1, item(c.other_person ? WHOLE_RECORD_FIELD : d.fields));
        table->setItem(row, 2, item(d.in_file));
        table->setItem(row, 3, item(d.in_copy + QLatin1Char('\n') + copy_version_text(QString::fromStdString(c.copy_name))));
        auto* choice = new QComboBox(table);
        choice->setObjectName(QStringLiteral("choice_%1").arg(row));
        choice->addItems({KEEP_FILE_BUTTON_TEXT, TAKE_COPY_BUTTON_TEXT, keep_both_button_text(c.new_id)});
        for (int i = 0; i < 3; ++i) {
            if (copy_choices[i] == c.choice)
                choice->setCurrentIndex(i);
        }
        table->setCellWidget(row, 4, choice);
        choices.push_back(choice);
        ++row;
    }
    // Sizes are measured from the contents, so this has to come after the rows are filled.
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table);

    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* newer = buttons->addButton(TAKE_NEWER_BUTTON_TEXT, QDialogButtonBox::AcceptRole);
    newer->setObjectName(QStringLiteral("take_newer_button"));
    QPushButton* chosen = buttons->addButton(TAKE_CHOSEN_BUTTON_TEXT, QDialogButtonBox::AcceptRole);
    chosen->setObjectName(QStringLiteral("take_chosen_button"));
    QPushButton* none = buttons->addButton(DONT_MERGE_BUTTON_TEXT, QDialogButtonBox::RejectRole);
    none->setObjectName(QStringLiteral("dont_merge_button"));
    // Return, pressed as the window opens, takes the newer values.
    newer->setDefault(true);
    newer->setFocus();
    // Both accepting buttons end exec() with the same result, so this flag tells them apart. It is
    // set before accept() and read once exec() has returned.
    bool as_chosen = false;
    QObject::connect(chosen, &QPushButton::clicked, &dialog, [&] {
        as_chosen = true;
        dialog.accept();
    });
    QObject::connect(newer, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(none, &QPushButton::clicked, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // At least 900 wide, and otherwise 40 more than the columns: columns of 800 give 900, columns
    // of 1000 give 1040.
    dialog.resize(std::max(900, table->horizontalHeader()->length() + 40), 480);
    // Escape, closing the window and the refusing button all end here, before the plan is touched.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The defaults are the newer value of each field and each copy's default.
    if (!as_chosen)
        return true;
    // Counts through both loops without a reset between them, matching the order in which the
    // boxes were made. Choices set in the boxes count only on this path; the button for the newer
    // values ignores them.
    row = 0;
    for (store::FieldConflict& c : plan.field_conflicts)
        c.take_journal = choices[static_cast<std::size_t>(row++)]->currentIndex() == 1;
    for (store::CopyConflict& c : plan.conflicts)
        c.choice = copy_choices[choices[static_cast<std::size_t>(row++)]->currentIndex()];
    return true;
}

QString merge_question_text(const store::MergePlan& plan, const QString& folder)
{
    QString text = conflict_copies_heading(folder) + QStringLiteral("\n");
    for (const store::CopySummary& copy : plan.copies) {
        text += QLatin1Char('\n') + copy_line(copy);
    }
    return text + QStringLiteral("\n\n") + merge_question_closing(QString::fromUtf8(store::MERGED_COPIES_FOLDER));
}

bool ask_merge(QWidget* parent, const QString& folder, store::MergePlan& plan, std::set<std::string>& declined)
{
    // Stays true when the plan has no copies at all, so a plan without copies or conflicts ends in
    // false with no question.
    bool all_declined = true;
    bool only_other_files = true;
    QString other_files;
    for (const store::CopySummary& copy : plan.copies) {
        // Declined copies do not influence which question is asked, though the questions still
        // list them from the plan.
        if (declined.count(copy.name))
            continue;
        all_declined = false;
        // An unreadable copy counts as one to ask about: a new unreadable copy beside a new
        // foreign file leads to the merge question, not to the notice.
        if (copy.readable && !copy.this_register)
            other_files += QLatin1Char('\n') + not_register_copy_line(QString::fromStdString(copy.name));
        else
            only_other_files = false;
    }
    // Files that are not copies of this register are named once, and never merged.
    const auto decline_other_files = [&] {
        for (const store::CopySummary& copy : plan.copies) {
            if (copy.readable && !copy.this_register)
                declined.insert(copy.name);
        }
    };
    if (!plan.conflicts.empty() || !plan.field_conflicts.empty()) {
        // Field conflicts are asked about even when all the copies were declined; conflicts with
        // declined copies alone are passed over silently.
        if (all_declined && plan.field_conflicts.empty())
            return false;
        const bool merge = ask_conflicts(parent, folder, plan);
        // Done whatever the answer, so that these files raise no new question after a merge
        // either. The register's own copies are declined only on a refusal.
        decline_other_files();
        if (merge)
            return true;
        for (const store::CopySummary& copy : plan.copies)
            declined.insert(copy.name);
        return false;
    }
    if (all_declined)
        return false;
    // Nothing here can be merged, so the user is only informed, and the caller gets the same false
    // as for a refusal.
    if (only_other_files) {
        decline_other_files();
        message_box::information(parent, CONFIRM_TITLE, not_register_copies_text(folder, other_files));
        return false;
    }
    // Merging is the default; Escape leaves the file and the copies as they are.
    const int answer = message_box::choose(parent, CONFIRM_TITLE, merge_question_text(plan, folder),
                                           {MERGE_BUTTON_TEXT, DONT_MERGE_BUTTON_TEXT}, 0, 1);
    decline_other_files();
    // 0 is the index of the merge button; every other answer is a refusal and declines all copies
    // in the plan.
    if (answer != 0) {
        for (const store::CopySummary& copy : plan.copies)
            declined.insert(copy.name);
        return false;
    }
    return true;
}

// `asked` is not handed to the store; it serves only to find the renumberings the user has not
// been told of.
void merge_conflict_copies(QWidget* parent, store::RecordStore& store, const store::MergePlan& asked,
                           std::set<std::string>& declined)
{
    store::MergeOutcome outcome;
    try {
        outcome = in_worker([&store] { return store.merge_conflict_copies(); });
    } catch (const std::exception& e) {
        // The names come from the store rather than from `asked`, and are noted before the error
        // is shown.
        for (const std::string& name : in_worker([&store] { return store.conflict_copy_names(); }))
            declined.insert(name);
        message_box::error(parent, MERGE_FAILED_TEXT, e);
        return;
    }
    // A new ID other than the one the question named: taken meanwhile by a registration elsewhere.
    QString renumbered;
    for (const store::RenumberedRecord& r : outcome.renumbered) {
        bool as_asked = false;
        // Both IDs must match. If the plan named 12 becoming 31, a result of 31 is not mentioned
        // but 32 is; so is a renumbered record that has no conflict in the plan.
        for (const store::CopyConflict& c : asked.conflicts)
            as_asked = as_asked || (c.in_copy[store::id_column_index] == r.copy_id && c.new_id == r.new_id);
        if (!as_asked)
            renumbered += QLatin1Char('\n') + renumbered_line(QString::fromStdString(r.copy_id),
                                                              QString::fromStdString(r.name), r.new_id);
    }
    // Each line was added with a newline in front, so mid(1) drops the first one. When all went as
    // asked, no box appears.
    if (!renumbered.isEmpty())
        message_box::information(parent, MERGED_TITLE, renumbered.mid(1));
}

}  // namespace ui
