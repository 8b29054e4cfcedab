#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_system.h"
#include "store/record.h"

// Each PC's journal of the changes it saved to a data file in a synced folder: one file per PC in
// a hidden folder beside the data file, written by that PC alone, so that a sync client, which may
// drop a version of a file two PCs write, never has two versions of it. Every PC brings its data
// file up to date with all journals (replay.h).
//
// A journal is JSON Lines: a first line saying whose it is, its last counter and what the data
// file that PC last saved held of each journal; then one line per change. A torn or unreadable
// line (a write cut short, a line of a later version) is left out.
//
// How long an entry stays: until every PC that keeps a journal beside the file has saved a data
// file that holds it (it is then in every PC's copy of the register), and for a week at least, as
// a PC that has not saved yet keeps no journal to tell what its file holds; the journal is trimmed
// on its PC's next save after that. Personal data stay in a journal no longer than that.
namespace store {

// The hidden folder beside the data file that holds the journals.
inline constexpr const char* JOURNAL_FOLDER = ".meibo-journal";

// How long an entry stays in a journal at least, in seconds (by its own PC's clock).
inline constexpr std::int64_t JOURNAL_KEPT_SECONDS = 7 * 24 * 60 * 60;

// One change a PC saved.
struct JournalEntry {
    enum class Kind { registration, update };
    std::string pc;
    std::int64_t counter = 0;  // from 1, one more with each change the PC saves
    std::int64_t time = 0;     // when it was saved, seconds since 1970 on that PC's clock
    Kind kind = Kind::registration;
    int id = 0;         // the ID drawn, or of the record updated
    record fields;      // a registration's record; an update's values as typed
    record base;        // an update's record as its search showed it
    std::vector<std::size_t> columns;  // the columns an update changed (typed otherwise than shown)
};

struct Journal {
    std::string pc;
    std::int64_t last = 0;                       // the highest counter the PC gave out
    std::map<std::string, std::int64_t> seen;    // what its last saved data file held, by PC
    std::vector<JournalEntry> entries;           // by counter
};

// A name for this PC that stays from run to run and that no other PC has: its host name and
// what the system keeps to tell machines apart, as a file name.
std::string pc_name(FileSystem& file_system);

// The journal file of `pc` in the data file's folder `directory`.
std::string journal_path(const std::string& directory, const std::string& pc);

std::string encode_journal(const Journal& journal);
Journal decode_journal(std::string_view text);

// Every journal in the folder `directory`, by PC name; none when there is no journal folder.
std::map<std::string, Journal> read_journals(FileSystem& file_system, const std::string& directory);

// Writes `journal` as its PC's journal in `directory` (making the folder where needed), leaving
// out the entries every journal's PC holds already (see above).
void write_journal(FileSystem& file_system, const std::string& directory, Journal journal,
                   const std::map<std::string, Journal>& all);

// The IDs the registrations in `journals` drew.
std::set<int> ids_in_journals(const std::map<std::string, Journal>& journals);

}  // namespace store
