#include "sync/copy_plan.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "errors/errors.h"
#include "records/sheet_records.h"
#include "sync/copy_records.h"
#include "xlsx/decimal.h"
#include "xlsx/number_format.h"

namespace store {

namespace {

// At least this many records under IDs of the file that are other people, and more of them than
// records of the same people, make a copy another register.
constexpr std::size_t min_other_people = 3;

// A record's fields but its ID, joined, to look it up by them.
std::string fields_key(const record& r)
{
    std::string key;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i == id_column_index)
            continue;
        key += r[i];
        key += '\x1f';
    }
    return key;
}

// FNV-1a: the same on every system, as PCs must agree on what it gives.
std::uint64_t stable_hash(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// A record's fields and its ID as a typed ID matches it, to look it up by all of them.
std::string whole_key(const SheetRecord& r)
{
    return r.id_key + '\x1e' + fields_key(r.texts);
}

bool starts_with_header(const xlsx::Workbook& workbook)
{
    try {
        return sheet_starts_with_header_row(workbook.active_sheet());
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
}

// One merge of conflict copies into the records of a file, record by record, in the copies'
// order: the records as the merge has made them so far, and the IDs no new one may take.
class Merge {
public:
    Merge(const xlsx::Workbook& file, const std::vector<LoadedCopy>& copies, const MergePlan* decided,
          xlsx::Workbook* edit, MergeOutcome* outcome)
        : copies_(copies), decided_(decided), edit_(edit), outcome_(outcome), view_(records_of(file)),
          copy_records_(copies.size()), readable_(copies.size(), false), this_register_(copies.size(), true)
    {
        if (decided_) {
            for (const CopyConflict& d : decided_->conflicts)
                answers_.insert_or_assign(std::tie(d.copy_name, d.in_file, d.in_copy), &d);
        }
        try {
            keeps_formats_ = edit_ && edit_->keeps_number_formats();
        } catch (const xlsx::Error& e) {
            throw store_error(Step::change, e);
        }
        for (const SheetRecord& r : view_)
            note_taken(r);
        for (std::size_t i = 0; i < view_.size(); ++i)
            index(i);
        const bool file_has_header = starts_with_header(file);
        for (std::size_t c = 0; c < copies.size(); ++c) {
            if (!copies[c].workbook)
                continue;
            try {
                copy_records_[c] = records_of(*copies[c].workbook, edit_ != nullptr);
                readable_[c] = true;
            } catch (const StoreError&) {
                continue;
            }
            this_register_[c] = (!file_has_header || starts_with_header(*copies[c].workbook)) &&
                                !mostly_other_people(copy_records_[c]);
            if (!this_register_[c]) {
                copy_records_[c].clear();
                continue;
            }
            for (const SheetRecord& r : copy_records_[c])
                note_taken(r);
        }
    }

    MergePlan run()
    {
        MergePlan plan;
        for (std::size_t c = 0; c < copies_.size(); ++c) {
            CopySummary summary{copies_[c].copy.name, readable_[c], this_register_[c], 0, 0};
            for (const SheetRecord& r : copy_records_[c])
                merge_record(r, summary, plan);
            plan.copies.push_back(std::move(summary));
        }
        write();
        return plan;
    }

private:
    void note_taken(const SheetRecord& r)
    {
        if (auto id = id_of(r.id_key))
            taken_.insert(*id);
    }

    // The record at `i` of the view, looked up by its ID and by its whole content from now on.
    void index(std::size_t i)
    {
        const SheetRecord& r = view_[i];
        if (!r.id_key.empty())
            first_with_id_.emplace(r.id_key, i);
        whole_records_.insert(whole_key(r));
        fields_only_.insert(fields_key(r.texts));
    }

    // Whether most of the records of a copy under IDs the file holds too are other people than
    // the file's: a register of other people, not a version of this one. A few are not enough, as
    // two PCs that register at once into a register with few records may draw the same IDs.
    bool mostly_other_people(const std::vector<SheetRecord>& records) const
    {
        std::size_t same = 0, other = 0;
        for (const SheetRecord& r : records) {
            const auto in_file = r.id_key.empty() ? first_with_id_.end() : first_with_id_.find(r.id_key);
            if (in_file == first_with_id_.end())
                continue;
            if (is_other_person(view_[in_file->second].texts, r.texts))
                ++other;
            else
                ++same;
        }
        return other >= min_other_people && other > same;
    }

    void merge_record(const SheetRecord& r, CopySummary& summary, MergePlan& plan)
    {
        if (whole_records_.count(whole_key(r)))
            return;
        const auto in_file = r.id_key.empty() ? first_with_id_.end() : first_with_id_.find(r.id_key);
        if (in_file == first_with_id_.end()) {
            ++summary.added;
            add(r);
            return;
        }
        const std::size_t file_index = in_file->second;
        const record& file_texts = view_[file_index].texts;
        CopyConflict conflict{summary.name, file_texts, r.texts, is_other_person(file_texts, r.texts), 0,
                              MergeChoice::keep_file};
        // Added under a new ID by an earlier merge, here or on another PC.
        if (conflict.other_person && fields_only_.count(fields_key(r.texts)))
            return;
        if (conflict.other_person)
            conflict.choice = MergeChoice::keep_both;
        take_answer(conflict);
        if (!conflict.new_id)
            conflict.new_id = draw_id(r.texts);
        ++summary.conflicts;
        if (conflict.choice == MergeChoice::take_copy)
            take_copy(file_index, r);
        else if (conflict.choice == MergeChoice::keep_both)
            keep_both(r, conflict.new_id);
        plan.conflicts.push_back(std::move(conflict));
    }

    // The choice and new ID the user gave this conflict, where the plan answered holds it.
    void take_answer(CopyConflict& conflict)
    {
        const auto found = answers_.find(std::tie(conflict.copy_name, conflict.in_file, conflict.in_copy));
        if (found == answers_.end())
            return;
        const CopyConflict* answered = found->second;
        conflict.choice = answered->choice;
        if (answered->new_id && !taken_.count(answered->new_id)) {
            conflict.new_id = answered->new_id;
            taken_.insert(conflict.new_id);
        }
    }

    // The new ID of a copy's record kept beside the file's: the first free one from a place that
    // its fields give, round the range. Every PC that merges the same copy into the same records
    // gives it the same ID, so that when their files meet, the record is there once.
    int draw_id(const record& r)
    {
        constexpr std::uint64_t span = LAST_ID - FIRST_ID + 1;
        const std::uint64_t start = stable_hash(fields_key(r)) % span;
        for (std::uint64_t step = 0; step < span; ++step) {
            const int id = FIRST_ID + static_cast<int>((start + step) % span);
            if (taken_.insert(id).second)
                return id;
        }
        throw data_file_error(Step::no_free_id, Cause::no_free_id);
    }

    // The record added below the file's, with the others the merge adds, when it ends.
    void add(SheetRecord r)
    {
        if (edit_) {
            r.added = added_.size();
            added_.push_back(cells_for(r, keeps_formats_));
            ++outcome_->added;
        }
        view_.push_back(std::move(r));
        index(view_.size() - 1);
    }

    // The records changed, each row written once, then those added, in one pass.
    void write()
    {
        if (!edit_)
            return;
        write_rows(*edit_, changed_);
        try {
            if (!added_.empty())
                edit_->append_rows(std::move(added_));
        } catch (const xlsx::Error& e) {
            throw store_error(Step::change, e);
        }
    }

    // The file's row at `file_index` of the view takes the copy's version `r`.
    void take_copy(std::size_t file_index, const SheetRecord& r)
    {
        SheetRecord& in_file = view_[file_index];
        if (edit_) {
            // Into the file's row, or into a record added before, whichever it is.
            std::map<std::uint32_t, xlsx::CellWrite>* row_writes = nullptr;
            std::map<std::uint32_t, xlsx::CellWrite> added_writes;
            if (in_file.added) {
                for (const xlsx::CellWrite& w : added_[*in_file.added])
                    added_writes[w.column] = w;
                row_writes = &added_writes;
            } else {
                row_writes = &changed_[in_file.row];
            }
            for (std::size_t i = 0; i < r.texts.size(); ++i) {
                if (i == id_column_index || r.texts[i] == in_file.texts[i])
                    continue;
                const auto column = static_cast<std::uint32_t>(i + 1);
                (*row_writes)[column] = r.cells[i] ? fitted(*r.cells[i], r.texts[i], keeps_formats_)
                                                   : xlsx::CellWrite{column, xlsx::CellWrite::Kind::text, r.texts[i]};
            }
            if (in_file.added) {
                std::vector<xlsx::CellWrite>& cells = added_[*in_file.added];
                cells.clear();
                for (auto& [column, w] : added_writes)
                    cells.push_back(std::move(w));
            }
            ++outcome_->changed;
        }
        for (std::size_t i = 0; i < r.texts.size(); ++i) {
            if (i != id_column_index)
                in_file.texts[i] = r.texts[i];
        }
        index(file_index);
    }

    // The copy's version `r` added beside the file's, under `new_id`.
    void keep_both(const SheetRecord& r, int new_id)
    {
        SheetRecord renumbered = r;
        renumbered.texts[id_column_index] = std::to_string(new_id);
        renumbered.id_key = renumbered.texts[id_column_index];
        if (outcome_ && edit_)
            outcome_->renumbered.push_back({r.texts[id_column_index], new_id, r.texts[2]});
        add(std::move(renumbered));
    }

    const std::vector<LoadedCopy>& copies_;
    const MergePlan* decided_;
    xlsx::Workbook* edit_;
    MergeOutcome* outcome_;
    std::vector<SheetRecord> view_;
    std::vector<std::vector<SheetRecord>> copy_records_;
    std::vector<bool> readable_;
    std::vector<bool> this_register_;
    std::set<int> taken_;
    // The view looked up: the first record with each ID, and every record by all its fields and by
    // all but its ID. A record that took a copy's version is found by both versions.
    std::unordered_map<std::string, std::size_t> first_with_id_;
    std::unordered_set<std::string> whole_records_;
    std::unordered_set<std::string> fields_only_;
    // The answers given to conflicts, by copy and the two versions.
    std::map<std::tuple<const std::string&, const record&, const record&>, const CopyConflict*> answers_;
    bool keeps_formats_ = false;  // the file takes the number formats of cells from copies
    // What the merge writes when it ends: the file's records' changed cells, by row and column,
    // and the records it adds.
    RowWrites changed_;
    std::vector<std::vector<xlsx::CellWrite>> added_;
};

}  // namespace

std::set<int> ids_in_copies(const std::vector<LoadedCopy>& copies)
{
    std::set<int> ids;
    for (const LoadedCopy& copy : copies) {
        if (!copy.workbook)
            continue;
        try {
            for (const SheetRecord& r : records_of(*copy.workbook)) {
                if (auto id = id_of(r.id_key))
                    ids.insert(*id);
            }
        } catch (const StoreError&) {
            // A copy whose sheet cannot be read holds no IDs that can be told.
        }
    }
    return ids;
}

MergePlan merge_copies(const xlsx::Workbook& file, const std::vector<LoadedCopy>& copies, const MergePlan* decided,
                       xlsx::Workbook* edit, MergeOutcome* outcome)
{
    return Merge(file, copies, decided, edit, outcome).run();
}

}  // namespace store
