/*
 * Turns journals into text and back, and keeps them as files in a folder beside the data file.
 * Reading takes a folder listing through decoding into a map by PC, from which drawn IDs are
 * collected and against which a journal is trimmed before it is written. Decoding is tolerant
 * where writing is strict: a bad line or file is skipped, while a journal folder that cannot be
 * made is thrown as a StoreError. State lives in the Journal values passed around, and access to
 * files, clock and host goes through the FileSystem given.
 */
#include "journal/journal.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "errors/errors.h"
#include "save/file_replace.h"

namespace store {

namespace {

using nlohmann::json;

// A journal is small; one larger than this was not written by meibo.
constexpr std::uint64_t max_journal_size = 64ull << 20;
constexpr const char* journal_suffix = ".jsonl";

// The entry's PC is not written here: the head line names it once for the whole journal, and
// decode_journal hands it back to entry_of.
json entry_json(const JournalEntry& entry)
{
    json line = {{"n", entry.counter}, {"time", entry.time}, {"id", entry.id}, {"record", entry.fields}};
    line["kind"] = entry.kind == JournalEntry::Kind::registration ? "registration" : "update";
    if (entry.kind == JournalEntry::Kind::update) {
        line["base"] = entry.base;
        line["columns"] = entry.columns;
    }
    return line;
}

std::optional<JournalEntry> entry_of(const json& line, const std::string& pc)
{
    // A missing key, a wrong type or a record with too few texts makes the JSON library throw; the
    // catch turns each into nullopt, so one bad line costs one entry and not the journal.
    try {
        JournalEntry entry;
        entry.pc = pc;
        entry.counter = line.at("n").get<std::int64_t>();
        entry.time = line.at("time").get<std::int64_t>();
        entry.id = line.at("id").get<int>();
        entry.fields = line.at("record").get<record>();
        const std::string kind = line.at("kind").get<std::string>();
        if (kind == "registration") {
            entry.kind = JournalEntry::Kind::registration;
        } else if (kind == "update") {
            entry.kind = JournalEntry::Kind::update;
            entry.base = line.at("base").get<record>();
            entry.columns = line.at("columns").get<std::vector<std::size_t>>();
            // Columns index the seven fields, so 7 or more would reach past the record, and column
            // 1 is the ID, which an update never changes. One such column rejects the whole entry.
            for (std::size_t column : entry.columns) {
                if (column >= entry.fields.size() || column == id_column_index)
                    return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        // Counters start at 1 because 0 stands for "holds nothing of this journal" in
        // write_journal.
        if (entry.counter < 1)
            return std::nullopt;
        return entry;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// `text` as part of a file name: ASCII letters, digits and '-' as they are, and every character
// beyond ASCII (a host name in Japanese) too; '_' for anything else.
std::string file_name_safe(std::string_view text)
{
    std::string out;
    for (char c : text) {
        // The cast matters where char is signed: bytes beyond ASCII would be negative there and
        // fail the comparison. Separators and dots become '_', so "desk.1" gives "desk_1" and the
        // name cannot lead out of the folder.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           static_cast<unsigned char>(c) >= 0x80;
        out += plain ? c : '_';
    }
    return out;
}

}  // namespace

std::string pc_name(FileSystem& file_system)
{
    std::string host = file_system.holder_here().host;
    std::string machine = file_system.machine_identity();
    std::string name = file_name_safe(host.empty() ? "pc" : host);
    // At most 12 bytes of the identity are used; a shorter one is taken whole. Host "desk.1" with
    // identity "0123456789abcdef" gives "desk_1-0123456789ab".
    if (!machine.empty())
        name += "-" + file_name_safe(machine.substr(0, 12));
    return name;
}

std::string journal_path(const std::string& directory, const std::string& pc)
{
    return directory + "/" + JOURNAL_FOLDER + "/" + pc + journal_suffix;
}

std::string encode_journal(const Journal& journal)
{
    json head = {{"pc", journal.pc}, {"last", journal.last}, {"seen", journal.seen}};
    // A text that is not UTF-8 (which no cell or form holds) gets U+FFFD rather than failing the save.
    const auto line = [](const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"; };
    std::string text = line(head);
    for (const JournalEntry& entry : journal.entries)
        text += line(entry_json(entry));
    return text;
}

Journal decode_journal(std::string_view text)
{
    Journal journal;
    bool first = true;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // A last line without its line feed was cut short.
        if (end == std::string_view::npos)
            break;
        const json line = json::parse(text.substr(start, end - start), nullptr, false);
        // Moved on before any continue below, or a skipped line would be read again forever.
        start = end + 1;
        if (line.is_discarded() || !line.is_object())
            continue;
        // The first line that parses as an object must be the head. If the head itself is torn, an
        // entry line lands here, lacks "pc" and yields an empty journal, which read_journals
        // drops.
        if (first) {
            first = false;
            try {
                journal.pc = line.at("pc").get<std::string>();
                journal.last = line.at("last").get<std::int64_t>();
                journal.seen = line.at("seen").get<std::map<std::string, std::int64_t>>();
            } catch (const json::exception&) {
                return {};
            }
            continue;
        }
        if (auto entry = entry_of(line, journal.pc)) {
            // An entry may be ahead of the head's number; taking the higher keeps a counter from
            // being given out twice.
            journal.last = std::max(journal.last, entry->counter);
            journal.entries.push_back(std::move(*entry));
        }
    }
    std::sort(journal.entries.begin(), journal.entries.end(),
              [](const JournalEntry& a, const JournalEntry& b) { return a.counter < b.counter; });
    return journal;
}

std::map<std::string, Journal> read_journals(FileSystem& file_system, const std::string& directory)
{
    std::map<std::string, Journal> journals;
    const std::string folder = directory + "/" + JOURNAL_FOLDER;
    std::vector<std::string> names;
    if (!file_system.list(folder, names))
        return journals;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::size_t suffix = std::string_view(journal_suffix).size();
        // The length test comes first so that the subtraction cannot wrap; it also leaves out a
        // file named just like the suffix.
        if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, journal_suffix) != 0)
            continue;
        std::string bytes;
        bool too_large = false;
        if (!file_system.read(folder + "/" + name, max_journal_size, bytes, too_large))
            continue;
        Journal journal = decode_journal(bytes);
        // A journal names its PC as its file does; another (a sync client's copy of one) is left out.
        if (journal.pc.empty() || journal.pc + journal_suffix != name)
            continue;
        journals[journal.pc] = std::move(journal);
    }
    return journals;
}

void write_journal(FileSystem& file_system, const std::string& directory, Journal journal,
                   const std::map<std::string, Journal>& all)
{
    // The lowest counter that the journals' PCs hold of this one. With 12 held by this PC, 9 by a
    // second and no mention by a third, the result is 0 and nothing is trimmed.
    std::int64_t held_everywhere = journal.seen.count(journal.pc) ? journal.seen.at(journal.pc) : 0;
    for (const auto& [pc, other] : all) {
        if (pc == journal.pc)
            continue;
        const auto seen = other.seen.find(journal.pc);
        held_everywhere = std::min(held_everywhere, seen == other.seen.end() ? 0 : seen->second);
    }
    const std::int64_t now = file_system.wall_clock_seconds();
    // Both conditions must hold. If the clock was set back, the age comes out negative and the
    // entry stays.
    std::erase_if(journal.entries, [&](const JournalEntry& e) {
        return e.counter <= held_everywhere && now - e.time >= JOURNAL_KEPT_SECONDS;
    });
    const std::string folder = directory + "/" + JOURNAL_FOLDER;
    const FsResult made = file_system.create_directory(folder);
    // A folder that exists already is the usual case after the first save, not a failure.
    if (!made && made.error != FsError::exists)
        throw data_file_error(Step::write, Cause::folder_not_writable, made.detail, folder);
    const std::string path = journal_path(directory, journal.pc);
    const std::string text = encode_journal(journal);
    FileInfo info;
    if (file_system.info(path, info))
        replace_file(file_system, path, text);
    else
        create_file(file_system, path, text);
}

std::set<int> ids_in_journals(const std::map<std::string, Journal>& journals)
{
    std::set<int> ids;
    for (const auto& [pc, journal] : journals) {
        for (const JournalEntry& entry : journal.entries) {
            // Updates name an ID that a row already carries, so only registrations count as
            // drawing one.
            if (entry.kind == JournalEntry::Kind::registration)
                ids.insert(entry.id);
        }
    }
    return ids;
}

}  // namespace store
