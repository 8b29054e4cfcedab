/*
 * Finds the copies sync clients leave beside the data file, and merges their records into it.
 * Names in the folder are matched against each client's pattern, and the matching files are loaded
 * together with a fingerprint of their bytes. The merge compares records in memory: without a
 * workbook to edit it only yields a plan of additions and conflicts, and with one it also writes
 * them, following the answers of an earlier plan. Moving copies aside comes last and relies on the
 * fingerprints taken at loading. What is known about folders is cached for the process behind one
 * mutex.
 */
#include "store/conflict_copies.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <filesystem>
#include <random>
#include <system_error>

#include "store/copy_merge.h"
#include "store/data_file_lock.h"
#include "store/lock_holder.h"
#include "store/messages.h"
#include "store/sheet_records.h"
#include "store/sync_folder_system.h"
#include "xlsx/decimal.h"
#include "xlsx/native_path.h"

namespace store {

namespace {

namespace fs = std::filesystem;

// A workbook larger than this is not read as a copy (as the data file's own limit).
constexpr std::uint64_t largest_copy = 512ull << 20;

// Windows computer names are at most this long.
constexpr std::size_t max_pc_name = 15;

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_upper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool all_digits(std::string_view text, std::size_t count)
{
    return text.size() == count && std::all_of(text.begin(), text.end(), is_digit);
}

// "<yyyymmdd>-<hhmmss>" at the start of `text`; what follows it, or nullopt.
std::optional<std::string_view> after_date_time(std::string_view text)
{
    // The length is 8 + 1 + 6 = 15 characters: "20240131-093000-ABCDEFG" has its hyphen at index 8
    // and gives back "-ABCDEFG".
    if (text.size() < 15 || !all_digits(text.substr(0, 8), 8) || text[8] != '-' || !all_digits(text.substr(9, 6), 6))
        return std::nullopt;
    return text.substr(15);
}

// Only `text` is folded to lower case, so `part` must be given in lower case already. Bytes
// outside A to Z are compared as they are.
bool contains_ascii_case_insensitive(std::string_view text, std::string_view part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           }) != text.end();
}

// What a sync client puts between a file's stem and its extension: `middle` with the client.
std::optional<SyncClient> client_of_middle(std::string_view middle, bool onedrive_folder)
{
    constexpr std::string_view syncthing = ".sync-conflict-";
    if (middle.starts_with(syncthing)) {
        // Either nothing follows the time, or exactly a hyphen and seven capitals or digits, eight
        // characters in all.
        const auto rest = after_date_time(middle.substr(syncthing.size()));
        // Since version 0.14 the short ID of the device that made the losing change follows.
        if (rest && (rest->empty() || (rest->size() == 8 && (*rest)[0] == '-' &&
                                       std::all_of(rest->begin() + 1, rest->end(),
                                                   [](char c) { return is_upper(c) || is_digit(c); }))))
            return SyncClient::syncthing;
        return std::nullopt;
    }
    constexpr std::string_view owncloud = "_conflict-";
    if (middle.starts_with(owncloud)) {
        const auto rest = after_date_time(middle.substr(owncloud.size()));
        return rest && rest->empty() ? std::optional(SyncClient::nextcloud) : std::nullopt;
    }
    if (middle.starts_with(" (") && middle.ends_with(")")) {
        // A text that starts with " (" and ends with ")" has at least three characters, so the
        // subtraction cannot wrap.
        const std::string_view inside = middle.substr(2, middle.size() - 3);
        // Tested before the search below, which would also find the phrase at the very start and
        // name the other client.
        if (inside.starts_with("conflicted copy "))
            return SyncClient::nextcloud;
        if (contains_ascii_case_insensitive(inside, "conflicted copy") || inside.find("競合コピー") != std::string_view::npos)
            return SyncClient::dropbox;
        return std::nullopt;
    }
    // This pattern is so loose that "data-OLD.xlsx" fits it, hence it is tried only where the
    // folder is known to be OneDrive's.
    if (onedrive_folder && middle.starts_with("-")) {
        std::string_view pc = middle.substr(1);
        // A second copy from the same PC is numbered.
        const auto hyphen = pc.rfind('-');
        // One to three digits after the last hyphen count as the number: "DESKTOP-AB12-2" becomes
        // "DESKTOP-AB12", while "PC-1234" stays whole.
        if (hyphen != std::string_view::npos && hyphen + 1 < pc.size() && pc.size() - hyphen - 1 <= 3 &&
            std::all_of(pc.begin() + static_cast<std::ptrdiff_t>(hyphen) + 1, pc.end(), is_digit))
            pc = pc.substr(0, hyphen);
        // At least one capital is required, so that "data-2024.xlsx" is not taken for a copy from
        // a PC called 2024.
        const bool name_like = !pc.empty() && pc.size() <= max_pc_name && pc.front() != '-' && pc.back() != '-' &&
                               std::all_of(pc.begin(), pc.end(), [](char c) { return is_upper(c) || is_digit(c) || c == '-'; }) &&
                               std::any_of(pc.begin(), pc.end(), is_upper);
        return name_like ? std::optional(SyncClient::onedrive) : std::nullopt;
    }
    return std::nullopt;
}

// The folders from `directory` up to the root.
std::vector<fs::path> folder_and_above(const std::string& directory)
{
    std::vector<fs::path> folders;
    // A relative path ends when its parent is empty, an absolute one when the root is its own
    // parent; without the check inside the loop the root would repeat for ever.
    for (fs::path p = xlsx::native_path(directory); !p.empty(); p = p.parent_path()) {
        folders.push_back(p);
        if (p == p.parent_path())
            break;
    }
    return folders;
}

bool is_there(const fs::path& path)
{
    std::error_code ec;
    // The link itself is looked at, not its target, so a dangling link still counts as a name in
    // use.
    return fs::exists(fs::symlink_status(path, ec));
}

std::mt19937& random_source()
{
    // Seeded once for the process from the random device, so that two PCs merging the same copies
    // are unlikely to draw the same IDs.
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

// A record as found in a sheet: its row, its cells as text (empty where there is no value) and
// its ID as a typed ID would match it.
struct SheetRecord {
    // The row number in the sheet, which write_cells needs to change the record in place.
    std::uint32_t row = 0;
    record texts;
    // Empty when the record has no ID; such a record is never matched by ID.
    std::string id_key;
};

// The records of the active sheet: every row that shows something in columns A to G, the header
// row aside.
std::vector<SheetRecord> records_of(const xlsx::Workbook& workbook)
{
    std::vector<SheetRecord> records;
    try {
        workbook.active_sheet().scan([&](const xlsx::Row& row) {
            SheetRecord r;
            r.row = row.number;
            bool shows = false;
            for (const auto& cell : row.cells) {
                // Columns count from 1, so column A goes to texts[0]. Cells without a value are
                // skipped because cell_text would turn them into "None", which would then pass for
                // content.
                if (cell.column < 1 || cell.column > r.texts.size() || !cell.has_value())
                    continue;
                r.texts[cell.column - 1] = cell_text(cell);
                if (cell.column - 1 == id_column_index)
                    r.id_key = with_ascii_digits(value_text(cell));
                shows = shows || !r.texts[cell.column - 1].empty();
            }
            // The header is known by its texts, not by its position, so a row that repeats the
            // titles is left out wherever it stands.
            if (shows && r.texts != HEADER_ROW)
                records.push_back(std::move(r));
            return true;
        });
    } catch (const xlsx::Error& e) {
        // Turned into a StoreError so that callers can skip an unreadable copy; for the data file
        // itself, merge_copies lets it pass on to its caller.
        throw store_error(Step::read, e);
    }
    return records;
}

// The ID `key` stands for, where it is one a registration could draw.
std::optional<int> id_of(const std::string& key)
{
    const auto id = xlsx::parse_decimal(key);
    // Printing the number back refuses other spellings: "0101" is not an ID, since 101 prints as
    // "101".
    if (id && *id >= FIRST_ID && *id <= LAST_ID && std::to_string(*id) == key)
        return static_cast<int>(*id);
    return std::nullopt;
}

bool same_record(const SheetRecord& a, const SheetRecord& b)
{
    for (std::size_t i = 0; i < a.texts.size(); ++i) {
        // IDs are compared by key, so the same number typed with other digits still matches; the
        // other columns must show the same text.
        if (i == id_column_index ? a.id_key != b.id_key : a.texts[i] != b.texts[i])
            return false;
    }
    return true;
}

bool same_fields(const record& a, const record& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The ID is left out on purpose: this finds a record that is already there under another
        // number.
        if (i != id_column_index && a[i] != b[i])
            return false;
    }
    return true;
}

// The cells of a record added from a copy: the ID as a number where it is one, as the program
// writes IDs; every other value as the text it showed.
std::vector<xlsx::CellWrite> cells_for(const record& r)
{
    std::vector<xlsx::CellWrite> cells;
    for (std::size_t i = 0; i < r.size(); ++i) {
        auto kind = xlsx::CellWrite::Kind::text;
        if (i == id_column_index) {
            // A missing ID leaves the cell unwritten, while other empty fields are written as
            // empty texts.
            if (r[i].empty())
                continue;
            if (id_of(with_ascii_digits(r[i])))
                kind = xlsx::CellWrite::Kind::number;
        }
        cells.push_back({static_cast<std::uint32_t>(i + 1), kind,
                         kind == xlsx::CellWrite::Kind::number ? with_ascii_digits(r[i]) : r[i]});
    }
    return cells;
}

// The workbook with its edits made part of it, so that the next row added goes below them.
void settle(xlsx::Workbook& workbook)
{
    try {
        // The edited workbook is written to memory and read again. It is replaced only once the
        // load has succeeded, and a sheet reference taken before this call must not be used after
        // it.
        workbook = xlsx::Workbook::load_bytes(workbook.to_bytes(), EXCEL_FILE, sheet_starts_with_header_row);
    } catch (const xlsx::Error& e) {
        throw store_error(Step::change, e);
    }
}

// `name` in `folder` where nothing has it yet: "name", else "stem (2).ext", "stem (3).ext", ...
fs::path free_name(const fs::path& folder, const std::string& name)
{
    fs::path target = folder / xlsx::native_path(name);
    const std::string::size_type dot = name.rfind('.');
    // A name without a dot, or with its only dot in front, is all stem. With "data.xlsx" in use
    // the next tries are "data (2).xlsx" and "data (3).xlsx".
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = stem.size() == name.size() ? std::string() : name.substr(dot);
    for (int n = 2; is_there(target); ++n)
        target = folder / xlsx::native_path(stem + " (" + std::to_string(n) + ")" + ext);
    return target;
}

}  // namespace

std::optional<SyncClient> conflict_copy_client(std::string_view name, std::string_view file_name, bool onedrive_folder)
{
    const std::string_view::size_type dot = file_name.rfind('.');
    const bool has_ext = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = has_ext ? file_name.substr(0, dot) : file_name;
    const std::string_view ext = has_ext ? file_name.substr(dot) : std::string_view();
    // The name must be longer than the file's own, so that stem and extension cannot overlap in
    // it. For "data.xlsx", the name "data_conflict-20240131-093000.xlsx" leaves
    // "_conflict-20240131-093000" as the middle.
    if (name.size() <= file_name.size() || !name.starts_with(stem) || !name.ends_with(ext))
        return std::nullopt;
    return client_of_middle(name.substr(stem.size(), name.size() - stem.size() - ext.size()), onedrive_folder);
}

std::optional<SyncClient> synced_folder(const std::string& directory)
{
    // Asked first, as a yes spares all the listings below.
    if (has_cloud_file_attributes(directory))
        return SyncClient::onedrive;
    // One listing of each folder rather than a look for each marker: on a network share every
    // look is a round trip.
    for (const fs::path& folder : folder_and_above(directory)) {
        std::optional<SyncClient> found;
        std::vector<std::string> names;
        system_file_system().list(xlsx::utf8_path(folder), names);
        for (const std::string& name : names) {
            // Returns at once and so wins over any other marker in the same folder, whatever order
            // the names come in.
            if (name == ".stfolder")
                return SyncClient::syncthing;
            if (name == ".dropbox" || name == ".dropbox.cache")
                found = SyncClient::dropbox;
            else if ((name.starts_with("._sync_") || name.starts_with(".sync_")) && name.ends_with(".db") && !found)
                found = SyncClient::nextcloud;
        }
        // The nearest folder with a marker decides; those above it are not listed.
        if (found)
            return found;
    }
    return std::nullopt;
}

std::string data_file_directory()
{
    return locate_data_file().directory;
}

namespace {

// Guards the map and the set below, which are filled as folders are looked at and never emptied.
std::mutex watched_mutex;
std::map<std::string, bool> synced_folders;
std::set<std::string> folders_with_copies;

}  // namespace

bool is_synced_folder(const std::string& directory)
{
    {
        std::lock_guard<std::mutex> lock(watched_mutex);
        if (const auto known = synced_folders.find(directory); known != synced_folders.end())
            return known->second;
    }
    // The mutex is not held here, since listing the folders may be slow. Two threads may then both
    // do the look-up, and the later answer is stored.
    const bool synced = synced_folder(directory).has_value();
    std::lock_guard<std::mutex> lock(watched_mutex);
    synced_folders[directory] = synced;
    return synced;
}

bool watch_for_conflict_copies(const std::string& directory)
{
    {
        std::lock_guard<std::mutex> lock(watched_mutex);
        // Once a copy has been found here the folder stays watched, even if no sync client's
        // marker is ever seen.
        if (folders_with_copies.count(directory))
            return true;
    }
    return is_synced_folder(directory);
}

std::vector<ConflictCopy> find_conflict_copies()
{
    const DataFileLocation location = locate_data_file();
    const bool onedrive = has_cloud_file_attributes(location.directory) ||
                          has_cloud_file_attributes(location.directory + "/" + location.file_name);
    // Sync clients may duplicate the lock file too, so names are matched against it as well as
    // against the data file.
    const std::string lock_name = lock_file_name(location.file_name);
    std::vector<ConflictCopy> copies;
    FileSystem& file_system = system_file_system();
    std::vector<std::string> names;
    file_system.list(location.directory, names);
    for (const std::string& name : names) {
        const auto copy_client = conflict_copy_client(name, location.file_name, onedrive);
        const bool lock_copy = !copy_client && conflict_copy_client(name, lock_name, onedrive);
        if (!copy_client && !lock_copy)
            continue;
        const std::string path = location.directory + "/" + name;
        FileInfo info;
        // Passes over folders and names that have gone since the listing.
        if (!file_system.info(path, info) || info.kind != FileInfo::Kind::regular)
            continue;
        // Data copies are reported. Copies of the lock file are removed here, but only up to the
        // size a lock file can have, so that a larger file with such a name is kept.
        if (copy_client)
            copies.push_back({name, *copy_client});
        else if (info.size <= max_lock_file_size)
            file_system.remove(path);
    }
    // Sorting gives a fixed merge order whatever order the folder lists in; the order matters, as
    // each copy is compared with what earlier ones added.
    std::sort(copies.begin(), copies.end(), [](const ConflictCopy& a, const ConflictCopy& b) { return a.name < b.name; });
    if (!copies.empty()) {
        std::lock_guard<std::mutex> lock(watched_mutex);
        folders_with_copies.insert(location.directory);
    }
    return copies;
}

std::vector<LoadedCopy> load_copies(const std::vector<ConflictCopy>& copies)
{
    const std::string directory = data_file_directory();
    std::vector<LoadedCopy> loaded;
    for (const ConflictCopy& copy : copies) {
        // Each copy gets an entry even if it cannot be read; its workbook then stays empty.
        LoadedCopy l{copy, std::nullopt, {}};
        CurrentFile file = read_current_file(system_file_system(), directory + "/" + copy.name, largest_copy);
        if (file.error == FsError::none) {
            // Taken before the bytes are moved into the loader on the way to the workbook.
            l.fingerprint = fingerprint_of(file.bytes);
            try {
                l.workbook = xlsx::Workbook::load_bytes(std::move(file.bytes), copy.name, sheet_starts_with_header_row);
            } catch (const xlsx::Error&) {
                // Not readable as a workbook: left where it is.
            }
        }
        loaded.push_back(std::move(l));
    }
    return loaded;
}

std::set<int> ids_in_conflict_copies()
{
    std::set<int> ids;
    // The search also removes stray lock-file copies, so this call can change the folder.
    for (const LoadedCopy& copy : load_copies(find_conflict_copies())) {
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

// Leaves every choice as merge_copies preset it and answers true.
bool merge_with_defaults(MergePlan&)
{
    return true;
}

// Without `edit` this only plans; with it the changes are written, and `outcome` must then be
// given too. `view` follows each change in both modes, so a plan and the merge made from it take
// the same steps on the same input.
MergePlan merge_copies(const xlsx::Workbook& file, const std::vector<LoadedCopy>& copies, const MergePlan* decided,
                       xlsx::Workbook* edit, MergeOutcome* outcome)
{
    // The records as the merge has made them so far.
    std::vector<SheetRecord> view = records_of(file);
    std::vector<std::vector<SheetRecord>> copy_records(copies.size());
    std::set<int> taken;
    // The IDs of the file and of every readable copy are gathered before the first draw, so that a
    // new ID cannot clash with a record merged later.
    for (const SheetRecord& r : view) {
        if (auto id = id_of(r.id_key))
            taken.insert(*id);
    }
    std::vector<bool> readable(copies.size(), false);
    for (std::size_t c = 0; c < copies.size(); ++c) {
        if (!copies[c].workbook)
            continue;
        try {
            copy_records[c] = records_of(*copies[c].workbook);
            readable[c] = true;
        } catch (const StoreError&) {
            continue;
        }
        for (const SheetRecord& r : copy_records[c]) {
            if (auto id = id_of(r.id_key))
                taken.insert(*id);
        }
    }
    // Picks evenly among the free IDs and marks the pick as taken, so no two conflicts get the
    // same one.
    auto draw_id = [&taken]() {
        std::vector<int> free_ids;
        for (int id = FIRST_ID; id <= LAST_ID; ++id) {
            if (!taken.count(id))
                free_ids.push_back(id);
        }
        if (free_ids.empty())
            throw data_file_error(Step::no_free_id, messages::NO_FREE_ID);
        std::uniform_int_distribution<std::size_t> pick(0, free_ids.size() - 1);
        const int id = free_ids[pick(random_source())];
        taken.insert(id);
        return id;
    };
    // The record also joins `view`, so a later copy holding it adds nothing. Growing `view` can
    // move its elements, so iterators into it, such as `in_file`, are not to be used after this.
    auto add = [&](SheetRecord r) {
        if (edit) {
            try {
                r.row = edit->append_row(cells_for(r.texts));
            } catch (const xlsx::Error& e) {
                throw store_error(Step::change, e);
            }
            settle(*edit);
            ++outcome->added;
        }
        view.push_back(std::move(r));
    };

    MergePlan plan;
    for (std::size_t c = 0; c < copies.size(); ++c) {
        CopySummary summary{copies[c].copy.name, readable[c], 0, 0};
        for (const SheetRecord& r : copy_records[c]) {
            if (std::any_of(view.begin(), view.end(), [&](const SheetRecord& v) { return same_record(v, r); }))
                continue;
            // A record without an ID is matched with none and is added as new.
            const auto in_file = r.id_key.empty() ? view.end()
                                                  : std::find_if(view.begin(), view.end(),
                                                                 [&](const SheetRecord& v) { return v.id_key == r.id_key; });
            if (in_file == view.end()) {
                ++summary.added;
                add(r);
                continue;
            }
            CopyConflict conflict{summary.name, in_file->texts, r.texts, is_other_person(in_file->texts, r.texts), 0,
                                  MergeChoice::keep_file};
            // Added under a new ID by an earlier merge, here or on another PC.
            if (conflict.other_person &&
                std::any_of(view.begin(), view.end(), [&](const SheetRecord& v) { return same_fields(v.texts, r.texts); }))
                continue;
            if (conflict.other_person)
                conflict.choice = MergeChoice::keep_both;
            const CopyConflict* answered = nullptr;
            if (decided) {
                // An answer is found by the copy's name and both records' texts, not by position.
                // If either record has changed since the plan, the answer does not apply and the
                // preset choice stands.
                for (const CopyConflict& d : decided->conflicts) {
                    if (d.copy_name == conflict.copy_name && d.in_file == conflict.in_file && d.in_copy == conflict.in_copy)
                        answered = &d;
                }
            }
            if (answered) {
                conflict.choice = answered->choice;
                // The number in the plan is kept while it is still free; otherwise a new one is
                // drawn below.
                if (answered->new_id && !taken.count(answered->new_id)) {
                    conflict.new_id = answered->new_id;
                    taken.insert(conflict.new_id);
                }
            }
            // Drawn whatever the choice is, so the plan already has a number should the choice
            // become keep_both. Zero means none yet.
            if (!conflict.new_id)
                conflict.new_id = draw_id();
            ++summary.conflicts;
            switch (conflict.choice) {
            case MergeChoice::keep_file:
                break;
            case MergeChoice::take_copy: {
                // Only differing columns are written: if just the last field differs, one cell in
                // column 7 changes, and a date that shows the same keeps its number and style.
                std::vector<xlsx::CellWrite> changed;
                for (std::size_t i = 0; i < r.texts.size(); ++i) {
                    if (i != id_column_index && r.texts[i] != in_file->texts[i])
                        changed.push_back({static_cast<std::uint32_t>(i + 1), xlsx::CellWrite::Kind::text, r.texts[i]});
                }
                if (edit) {
                    try {
                        edit->active_sheet().write_cells(in_file->row, changed);
                    } catch (const xlsx::Error& e) {
                        throw store_error(Step::change, e);
                    }
                    settle(*edit);
                    ++outcome->changed;
                }
                // Done in a plan too, so that the next copies are compared with the values taken.
                // The ID stays the file's own.
                for (std::size_t i = 0; i < r.texts.size(); ++i) {
                    if (i != id_column_index)
                        in_file->texts[i] = r.texts[i];
                }
                break;
            }
            case MergeChoice::keep_both: {
                // The file's record is left as it is; the copy's record gets the new ID in both
                // its text and its key, which later comparisons use.
                SheetRecord renumbered = r;
                renumbered.texts[id_column_index] = std::to_string(conflict.new_id);
                renumbered.id_key = renumbered.texts[id_column_index];
                if (outcome && edit)
                    outcome->renumbered.push_back({r.texts[id_column_index], conflict.new_id, r.texts[2]});
                add(std::move(renumbered));
                break;
            }
            }
            // Moved only here, after the switch has read the choice and the new ID from it.
            plan.conflicts.push_back(std::move(conflict));
        }
        plan.copies.push_back(std::move(summary));
    }
    return plan;
}

void move_merged_copies(const std::vector<LoadedCopy>& copies, MergeOutcome& outcome)
{
    const fs::path directory = xlsx::native_path(data_file_directory());
    const fs::path folder = directory / xlsx::native_path(MERGED_COPIES_FOLDER);
    for (const LoadedCopy& copy : copies) {
        // A copy that could not be read was not merged, so it stays where it is.
        if (!copy.workbook)
            continue;
        const std::string path = xlsx::utf8_path(directory / xlsx::native_path(copy.copy.name));
        // Replaced by the sync client since it was read: it holds records not merged yet.
        const CurrentFile now = read_current_file(system_file_system(), path, largest_copy);
        if (now.error != FsError::none || fingerprint_of(now.bytes) != copy.fingerprint)
            continue;
        std::error_code ec;
        // A failure here needs no check of its own: the rename then fails as well, and the copy
        // stays in place and is not reported as moved.
        fs::create_directories(folder, ec);
        fs::rename(xlsx::native_path(path), free_name(folder, copy.copy.name), ec);
        if (!ec)
            outcome.moved.push_back(copy.copy.name);
    }
}

}  // namespace store
