// A register in a synced folder with a journal per PC: the replay of three PCs' journals into
// data.xlsx, what meibo does before each action once they are in it, and the actions themselves.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <unistd.h>

#include "journal/journal.h"
#include "store/record_store.h"
#include "workbook_maker.h"

namespace {

namespace fs = std::filesystem;

constexpr int pcs = 3;
constexpr int entries_per_pc = 30;

void write(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The journal of PC `pc`: `registrations` new people (under IDs from `first_id` up, which the
// maker's registers leave free: 900 for up to 800 rows), then updates of the phone of rows 2, 3,
// ... up to `entries` entries.
std::string journal_of(int pc, int registrations, int entries = entries_per_pc, int first_id = 900)
{
    store::Journal journal;
    journal.pc = "PC" + std::to_string(pc) + "-bench";
    for (int n = 1; n <= entries; ++n) {
        store::JournalEntry e;
        e.pc = journal.pc;
        e.counter = n;
        e.time = 1'767'225'600 + n * 10 + pc;
        if (n <= registrations) {
            e.kind = store::JournalEntry::Kind::registration;
            e.id = first_id + (pc - 1) * registrations + n;
            e.fields = {"2026/1/5", std::to_string(e.id), "新規" + std::to_string(pc) + "-" + std::to_string(n),
                        "東京都", "港区", "男性", "03-1111"};
        } else {
            e.kind = store::JournalEntry::Kind::update;
            e.id = 100 + (pc - 1) * entries + n;
            const auto found = store::RecordStore().search_record(std::to_string(e.id));
            for (std::size_t i = 0; i < e.base.size(); ++i)
                e.base[i] = found->cells[i].value_or("");
            e.fields = e.base;
            e.fields[6] = "090-" + std::to_string(pc) + std::to_string(n);
            e.columns = {6};
        }
        journal.entries.push_back(e);
        journal.last = n;
    }
    return store::encode_journal(journal);
}

// A synced folder (Syncthing's marker) holding a register of `records` rows and three PCs'
// journals, none of them replayed yet; or, with `replayed`, all of them.
class SyncedFolder {
public:
    SyncedFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "meibo-bench-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        fs::current_path(dir_);
        fs::create_directory(".stfolder");
        fs::create_directory(store::JOURNAL_FOLDER);
    }
    ~SyncedFolder() { fs::remove_all(dir_); }

    // With `registrations_only`, each PC's journal holds its registrations alone, under IDs from
    // the first the register leaves free (it must leave 3 × `registrations` free).
    void install(int records, int registrations, bool replayed, bool registrations_only = false)
    {
        const Key key{records, registrations, registrations_only};
        if (!made_.count(key)) {
            Made made;
            made.workbook = bench::make_workbook(records);
            write(store::EXCEL_FILE, made.workbook);
            for (int pc = 1; pc <= pcs; ++pc)
                made.journals.push_back(registrations_only ? journal_of(pc, registrations, registrations, 100 + records)
                                                           : journal_of(pc, registrations));
            install_journals(made);
            store::RecordStore().merge_conflict_copies();
            made.replayed = read(store::EXCEL_FILE);
            made_[key] = made;
        }
        const Made& made = made_[key];
        write(store::EXCEL_FILE, replayed ? made.replayed : made.workbook);
        install_journals(made);
    }

private:
    using Key = std::tuple<int, int, bool>;
    struct Made {
        std::string workbook, replayed;
        std::vector<std::string> journals;
    };
    static std::string read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The three PCs' journals, and none of this one's from an earlier run.
    static void install_journals(const Made& made)
    {
        fs::remove_all(store::JOURNAL_FOLDER);
        fs::create_directory(store::JOURNAL_FOLDER);
        for (int pc = 1; pc <= pcs; ++pc)
            write(fs::path(store::JOURNAL_FOLDER) / ("PC" + std::to_string(pc) + "-bench.jsonl"),
                  made.journals[static_cast<std::size_t>(pc - 1)]);
    }

    fs::path dir_;
    std::map<Key, Made> made_;
};

SyncedFolder& folder()
{
    static SyncedFolder instance;
    return instance;
}

// Arguments: rows, registrations per PC's 30 entries.
void BM_Replay(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        folder().install(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
        state.ResumeTiming();
        const store::MergeOutcome outcome = store::RecordStore().merge_conflict_copies();
        if (outcome.replayed == 0)
            state.SkipWithError("nothing replayed");
    }
}
BENCHMARK(BM_Replay)->Args({5000, 0})->Args({800, 20})->Unit(benchmark::kMillisecond)->UseRealTime();

// Many registrations at once, as after days offline: arguments rows (at most 599, so that the
// registrations find free IDs), registrations per PC.
void BM_ReplayRegistrations(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        folder().install(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false, true);
        state.ResumeTiming();
        const store::MergeOutcome outcome = store::RecordStore().merge_conflict_copies();
        if (outcome.replayed == 0)
            state.SkipWithError("nothing replayed");
    }
}
BENCHMARK(BM_ReplayRegistrations)->Args({500, 10})->Args({500, 100})->Unit(benchmark::kMillisecond)->UseRealTime();

// Says yes to every merge, with the default answers.
class MergeAll : public store::Questions {
public:
    bool save_while_open(const std::string&) override { return true; }
    bool overwrite(const store::update_conflict&) override { return true; }
    bool keep_waiting(const store::LockWait&) override { return false; }
    bool merge(store::MergePlan&) override { return true; }
};

// A conflict copy holding many rows without IDs (another office's list pasted in, say), merged
// into a small register: arguments rows of the register, rows of the copy.
void BM_MergeCopy(benchmark::State& state)
{
    const std::string workbook = bench::make_workbook(static_cast<int>(state.range(0)));
    const std::string copy = bench::make_workbook(static_cast<int>(state.range(1)), false);
    folder();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(store::JOURNAL_FOLDER);
        fs::remove_all(store::MERGED_COPIES_FOLDER);
        write(store::EXCEL_FILE, workbook);
        write("data.sync-conflict-20260107-101500-ABCDEF7.xlsx", copy);
        state.ResumeTiming();
        MergeAll questions;
        const store::MergeOutcome outcome = store::RecordStore(store::system_file_system(), &questions).merge_conflict_copies();
        if (outcome.added != state.range(1))
            state.SkipWithError("not every row was added");
    }
}
BENCHMARK(BM_MergeCopy)->Args({50, 300})->Args({50, 1000})->Args({50, 3000})->Unit(benchmark::kMillisecond)->UseRealTime();

// What each action costs more in a synced folder: the look at the journals and copies before it.
void BM_BeforeAction(benchmark::State& state)
{
    folder().install(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(store::RecordStore().merge_conflict_copies());
}
BENCHMARK(BM_BeforeAction)->Args({5000, 0})->Args({800, 20})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchJournalled(benchmark::State& state)
{
    folder().install(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
    for (auto _ : state)
        benchmark::DoNotOptimize(store::RecordStore().search_record("500"));
}
BENCHMARK(BM_SearchJournalled)->Args({5000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UpdateJournalled(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        folder().install(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
        store::record fields = {"2026/1/5", "", "名前", "東京都", "港区", "男性", "080-" + std::to_string(++n)};
        state.ResumeTiming();
        store::RecordStore().update_record("500", fields);
    }
}
BENCHMARK(BM_UpdateJournalled)->Args({5000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// 登録 needs a free ID: at 800 rows, with 60 taken by the journals.
void BM_RegisterJournalled(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        folder().install(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), true);
        state.ResumeTiming();
        store::RecordStore().register_record({"2026/1/5", "", "名前", "東京都", "港区", "男性", "080"});
    }
}
BENCHMARK(BM_RegisterJournalled)->Args({800, 20})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
