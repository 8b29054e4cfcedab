/*
 * Merges the journal entries that a workbook's marks do not cover yet into its records.
 * replay_journals reads the rows into memory, sorts the entries of all journals, settles which
 * registration keeps each ID, and then applies entry after entry to the rows in memory. Cells, new
 * rows and marks reach a workbook only at the end and only with `edit`, so the same call without
 * it tells what a replay would do. From that result unmarked_file_replay builds the question for
 * the user, while mark_journals_held moves the marks without taking any change.
 */
#include "journal/replay.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "errors/errors.h"
#include "records/sheet_records.h"
#include "xlsx/decimal.h"
#include "xlsx/error.h"

namespace store {

namespace {

constexpr const char* mark_prefix = "meibo.journal.";
// Columns of a sheet count from 1, the fields of a record from 0.
constexpr std::uint32_t id_column = id_column_index + 1;

// A data row as the replay reads and changes it.
struct RowRecord {
    // The row's number in the sheet; 0 for a row the replay adds, which has no place there yet.
    std::uint32_t row = 0;
    std::string id;  // column B's digits, as IDs are compared
    record texts;    // as search shows them; empty for a cell without a value
    bool fresh = false;  // added by the replay, written at its end
};

using EntryKey = std::pair<std::string, std::int64_t>;  // PC, counter

EntryKey key_of(const JournalEntry& e)
{
    return {e.pc, e.counter};
}

bool earlier(const JournalEntry* a, const JournalEntry* b)
{
    // Two PCs can save in the same second. PC and counter settle such ties, as std::sort promises
    // no order among equal entries and two PCs could otherwise end up with different records.
    return std::tie(a->time, a->pc, a->counter) < std::tie(b->time, b->pc, b->counter);
}

// 64-bit FNV-1a: the same number for the same text on every PC.
std::uint64_t stable_hash(const std::string& text)
{
    std::uint64_t hash = 1469598103934665603ull;
    // Taken as unsigned char, a byte above 127 gives the same number whether plain char is signed
    // or not.
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// An ID for the registration `entry`, which lost the one it drew: the first free one in an order
// that its PC and counter fix.
int id_of_its_own(const JournalEntry& entry, const std::set<int>& taken)
{
    const int count = LAST_ID - FIRST_ID + 1;
    const std::uint64_t start = stable_hash(entry.pc + "#" + std::to_string(entry.counter));
    for (int step = 0; step < count; ++step) {
        // Goes on from the last ID to the first: in a range of 100, a start at offset 98 tries 98,
        // 99, 0, 1 and so on.
        const int id = FIRST_ID + static_cast<int>((start + static_cast<std::uint64_t>(step)) % count);
        if (!taken.count(id))
            return id;
    }
    throw data_file_error(Step::no_free_id, Cause::no_free_id);
}

std::optional<int> id_number(const std::string& digits)
{
    const auto id = xlsx::parse_decimal(digits);
    // Only the plain form counts: "0123" is no ID, because rows are looked up by the text
    // std::to_string gives, "123", and would not be found under the other.
    if (id && *id >= FIRST_ID && *id <= LAST_ID && std::to_string(*id) == digits)
        return static_cast<int>(*id);
    return std::nullopt;
}

std::vector<RowRecord> read_rows(const xlsx::Workbook& workbook)
{
    std::vector<RowRecord> rows;
    try {
        workbook.active_sheet().scan([&](xlsx::Row& row) {
            if (row.number < 2)
                return true;
            RowRecord r{row.number, {}, {}};
            for (const xlsx::Cell& cell : row.cells) {
                // Cells to the right of the record's fields are left out here, so the replay
                // neither compares nor changes them.
                if (cell.column < 1 || cell.column > r.texts.size() || !cell.has_value())
                    continue;
                r.texts[cell.column - 1] = cell_text(cell);
                if (cell.column == id_column)
                    r.id = with_ascii_digits(value_text(cell));
            }
            rows.push_back(std::move(r));
            return true;
        });
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
    return rows;
}

// The rows looked up by ID: the first row with each, as search finds it. Rows are only ever
// added at the end; a row whose ID changes is looked up anew.
class RowsById {
public:
    explicit RowsById(std::vector<RowRecord>& rows) : rows_(rows) {}

    // Indexes the rows added since the last call, or all of them after a renumbering. The pointer
    // leads into `rows_`, so it must not be used once another row has been added.
    RowRecord* first_with_id(const std::string& id)
    {
        if (indexed_ != rows_.size() || stale_) {
            if (stale_) {
                first_.clear();
                indexed_ = 0;
                stale_ = false;
            }
            for (; indexed_ < rows_.size(); ++indexed_)
                first_.emplace(rows_[indexed_].id, indexed_);
        }
        const auto found = first_.find(id);
        return found == first_.end() ? nullptr : &rows_[found->second];
    }
    // A row's ID changed.
    void renumbered() { stale_ = true; }

private:
    std::vector<RowRecord>& rows_;
    // Positions instead of pointers, because `rows_` may move its elements when it grows.
    std::unordered_map<std::string, std::size_t> first_;
    std::size_t indexed_ = 0;
    bool stale_ = false;
};

// Whether `row` holds the person `fields` registered.
bool holds_person(const RowRecord& row, const record& fields)
{
    return !is_other_person(row.texts, fields);
}

const FieldConflict* find_decided(const std::vector<FieldConflict>& decided, const JournalEntry& entry,
                                  std::size_t column, const std::string& file_value)
{
    for (const FieldConflict& c : decided) {
        // The file's value is part of the match: if it has changed since the answer was given, the
        // answer no longer applies and the conflict is decided by the usual rule.
        if (c.journal_pc == entry.pc && c.counter == entry.counter && c.column == column && c.file_value == file_value)
            return &c;
    }
    return nullptr;
}

}  // namespace

std::string journal_mark_name(const std::string& pc)
{
    return mark_prefix + pc;
}

std::map<std::string, std::int64_t> journal_marks(const xlsx::Workbook& workbook)
{
    std::map<std::string, std::int64_t> marks;
    std::map<std::string, std::string> properties;
    try {
        properties = workbook.custom_properties(mark_prefix);
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
    for (const auto& [name, value] : properties) {
        // A value that is not a number gives no mark, so that PC's entries count as not reached.
        if (const auto n = xlsx::parse_decimal(value))
            marks[name.substr(std::string_view(mark_prefix).size())] = static_cast<std::int64_t>(*n);
    }
    return marks;
}

std::optional<UnmarkedFileReplay> unmarked_file_replay(const ReplayResult& replay,
                                                       const std::map<std::string, Journal>& journals)
{
    if (!replay.unmarked || (replay.added == 0 && replay.changed_rows == 0))
        return std::nullopt;
    UnmarkedFileReplay unmarked{replay.added, replay.changed_rows,
                                {replay.from.begin(), replay.from.end()}, {}};
    for (const auto& [pc, journal] : journals) {
        if (journal.last > 0)
            unmarked.counters[pc] = journal.last;
    }
    return unmarked;
}

bool mark_journals_held(xlsx::Workbook& workbook, const std::map<std::string, std::int64_t>& counters)
{
    const std::map<std::string, std::int64_t> marks = journal_marks(workbook);
    bool changed = false;
    for (const auto& [pc, counter] : counters) {
        const auto mark = marks.find(pc);
        // Marks only move forward: setting 9 back to 5 would have changes 6 to 9 replayed again.
        if (mark != marks.end() && mark->second >= counter)
            continue;
        workbook.set_custom_property(journal_mark_name(pc), std::to_string(counter));
        changed = true;
    }
    return changed;
}

ReplayResult replay_journals(const xlsx::Workbook& workbook, const std::map<std::string, Journal>& journals,
                             const std::vector<FieldConflict>& decided, xlsx::Workbook* edit)
{
    ReplayResult result;
    const std::map<std::string, std::int64_t> marks = journal_marks(workbook);
    result.unmarked = marks.empty();
    std::vector<RowRecord> rows = read_rows(workbook);

    std::vector<const JournalEntry*> order;
    for (const auto& [pc, journal] : journals) {
        for (const JournalEntry& entry : journal.entries)
            order.push_back(&entry);
    }
    std::sort(order.begin(), order.end(), earlier);
    // Compares with the marks as first read, not with `new_marks`. Entries go by time, so where a
    // PC's clock was set back its entry 6 can come before its entry 5, which would then be passed
    // over.
    const auto reached = [&](const JournalEntry& e) {
        const auto mark = marks.find(e.pc);
        return mark != marks.end() && e.counter <= mark->second;
    };

    // Which registration keeps each ID drawn twice, and what the others get.
    std::set<int> taken;
    for (const RowRecord& r : rows) {
        if (const auto id = id_number(r.id))
            taken.insert(*id);
    }
    // Every drawn ID is reserved before any new one is chosen, even where its record is gone from
    // the file. Otherwise a registration that lost its ID could be given one that another entry
    // drew.
    for (const JournalEntry* e : order) {
        if (e->kind == JournalEntry::Kind::registration)
            taken.insert(e->id);
    }
    std::map<int, const JournalEntry*> holder;  // drawn ID -> the registration that keeps it
    std::map<EntryKey, int> final_id;
    // Registrations the file already holds take part as well, so who keeps an ID does not depend
    // on how far this file's marks have come.
    for (const JournalEntry* e : order) {
        if (e->kind != JournalEntry::Kind::registration)
            continue;
        const auto [it, first] = holder.emplace(e->id, e);
        // The same person registered twice under one ID is no clash: both entries keep it, and the
        // later one adds nothing when it finds the person there.
        if (first || !is_other_person(it->second->fields, e->fields)) {
            final_id[key_of(*e)] = e->id;
            continue;
        }
        const int id = id_of_its_own(*e, taken);
        // Reserved at once, or the next registration to lose its ID could get the same one.
        taken.insert(id);
        final_id[key_of(*e)] = id;
    }

    // The cells to write, by row and column: a row is written once, at the end.
    RowWrites writes;
    RowsById by_id(rows);
    // Changes the row in memory first, so that later entries compare with the new value, and then
    // notes the cell for the end, where a second write to it replaces the first. A fresh row needs
    // no cell, since it is appended whole from its texts.
    const auto write = [&](RowRecord& row, std::size_t column, const std::string& value, bool as_number) {
        row.texts[column] = value;
        if (column == id_column_index) {
            row.id = value;
            by_id.renumbered();
        }
        result.to_save = true;
        if (row.fresh)
            return;
        const auto c = static_cast<std::uint32_t>(column + 1);
        writes[row.row][c] = {c, as_number ? xlsx::CellWrite::Kind::number : xlsx::CellWrite::Kind::text, value};
    };

    // A registration that lost its ID, saved into this file under it, moves to its own.
    for (const JournalEntry* e : order) {
        if (e->kind != JournalEntry::Kind::registration)
            continue;
        const int id = final_id[key_of(*e)];
        if (id == e->id)
            continue;
        // Looks through all rows, because `by_id` gives only the first with an ID and here two
        // people may share one.
        for (RowRecord& r : rows) {
            // A row that matches both registrations stays with the one that keeps the ID.
            if (r.id == std::to_string(e->id) && holds_person(r, e->fields) &&
                !holds_person(r, holder[e->id]->fields)) {
                write(r, id_column_index, std::to_string(id), true);
                result.renumbered.push_back({std::to_string(e->id), id, e->fields[2]});
                ++result.changed_rows;
                result.from.insert(e->pc);
                break;
            }
        }
    }

    // Who saved each field's value in the file, as the journals tell: the last to save it.
    std::map<std::tuple<std::string, std::size_t, std::string>, const JournalEntry*> saved_by;
    // In this order a later entry replaces an earlier one that saved the same value. A value no
    // reached update wrote, such as one typed in a spreadsheet, has no entry here, so times cannot
    // decide a conflict over it.
    for (const JournalEntry* e : order) {
        if (reached(*e) && e->kind == JournalEntry::Kind::update) {
            for (std::size_t c : e->columns)
                saved_by[{std::to_string(e->id), c, e->fields[c]}] = e;
        }
    }
    std::map<std::string, std::int64_t> new_marks = marks;
    for (const JournalEntry* e : order) {
        if (reached(*e))
            continue;
        // The mark moves on even where the entry turns out to change nothing, which settles it for
        // good. The maximum is needed because a PC's counters need not rise in time order.
        new_marks[e->pc] = std::max(new_marks[e->pc], e->counter);
        if (e->kind == JournalEntry::Kind::registration) {
            int id = final_id[key_of(*e)];
            RowRecord* there = by_id.first_with_id(std::to_string(id));
            if (there && holds_person(*there, e->fields))
                continue;
            if (there) {
                // The ID is another person's that no journal names: one of its own, as above.
                id = id_of_its_own(*e, taken);
                taken.insert(id);
            }
            record r = e->fields;
            r[id_column_index] = std::to_string(id);
            // Added in memory right away, so that a later update of this record finds it. This may
            // move the rows, after which `there` is no longer valid.
            rows.push_back({0, r[id_column_index], r, true});
            if (id != e->id)
                result.renumbered.push_back({std::to_string(e->id), id, e->fields[2]});
            ++result.added;
            result.from.insert(e->pc);
            result.to_save = true;
            continue;
        }
        RowRecord* row = by_id.first_with_id(std::to_string(e->id));
        if (!row)
            continue;  // the record is gone from the file
        bool changed = false;
        for (std::size_t c : e->columns) {
            const std::string& typed = e->fields[c];
            const std::string current = row->texts[c];
            // With base "A" and typed "B", a file that reads "B" needs nothing, one that reads "A"
            // takes "B", and one that reads "C" is a conflict.
            if (current == typed)
                continue;
            bool take = current == e->base[c];
            if (!take) {
                FieldConflict conflict;
                conflict.id = e->id;
                conflict.name = row->texts[2];
                conflict.column = c;
                conflict.file_value = current;
                conflict.journal_value = typed;
                conflict.journal_pc = e->pc;
                conflict.journal_time = e->time;
                conflict.counter = e->counter;
                const auto by = saved_by.find({std::to_string(e->id), c, current});
                if (by != saved_by.end()) {
                    conflict.file_pc = by->second->pc;
                    conflict.file_time = by->second->time;
                    // The newer wins; at the same second, the later in the order all PCs share.
                    conflict.take_journal = earlier(by->second, e);
                }
                // Looked up after the times were compared, so that the user's answer overrides
                // them.
                if (const FieldConflict* answer = find_decided(decided, *e, c, current))
                    conflict.take_journal = answer->take_journal;
                take = conflict.take_journal;
                result.conflicts.push_back(std::move(conflict));
            }
            if (take) {
                write(*row, c, typed, false);
                // The field now holds this entry's value, so a later entry that disagrees with it
                // is measured against this one's time.
                saved_by[{std::to_string(e->id), c, typed}] = e;
                changed = true;
            }
        }
        if (changed) {
            ++result.updated;
            // Counted for each entry, not each row: two updates of one row add 2.
            result.changed_rows += row->fresh ? 0 : 1;
            result.from.insert(e->pc);
        }
    }

    // All reading of `workbook` is done by now, which is why `edit` may be the same object.
    if (edit) {
        write_rows(*edit, writes);
        // The registrations, in one pass below the last row.
        std::vector<record> fresh;
        // The texts are taken only now, so they include the updates that followed the
        // registration.
        for (const RowRecord& r : rows) {
            if (r.fresh)
                fresh.push_back(r.texts);
        }
        if (!fresh.empty())
            append_all(*edit, fresh);
    }
    for (const auto& [pc, mark] : new_marks) {
        const auto before = marks.find(pc);
        if (before != marks.end() && before->second == mark)
            continue;
        // A moved mark alone is worth a save: without it the same entries would be gone through
        // again at the next replay.
        result.to_save = true;
        if (edit)
            edit->set_custom_property(journal_mark_name(pc), std::to_string(mark));
    }
    return result;
}

}  // namespace store
