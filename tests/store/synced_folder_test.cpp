// The register in a folder that Syncthing keeps in step between two PCs: each PC is a process
// with a host name of its own working in its own copy of the folder, and the change one PC saves
// reaches the other a few seconds later. Everything runs in a network namespace that holds only
// the loopback interface.
//
// Each case prints its figures: the records reported saved, how many of them are in data.xlsx
// (the same on both PCs), how many only in conflict copies, and how many are gone. With
// --gtest_also_run_disabled_tests, the DISABLED_ cases give the same figures with the copies left
// unmerged, as the program did before it merged them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <sched.h>
#include <vector>

#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/fuse_mount.h"
#include "support/store_calls.h"
#include "support/syncthing.h"
#include "support/temp_dir.h"
#include "sync/conflict_copies.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test_support::exit_status;
using test_support::read_file;
using test_support::spawn_in;

constexpr std::chrono::seconds in_step_limit{120};

// One action of a PC, at its time from the start: a registration under `name`, or (with a city)
// the change of the record called `name` to that city.
struct Action {
    std::chrono::milliseconds at;
    std::string name;
    std::string new_city;
};

struct Case {
    const char* what = "";
    std::chrono::seconds delay{5};  // how long a change takes to reach the other PC
    std::vector<Action> pcs[3];
    int pc_count = 2;
    bool offline = false;         // the two PCs are not linked while they act
    std::vector<std::string> before;  // registered on the first PC and in step on both first
};

struct Figures {
    int reported = 0;
    int in_file = 0;
    int only_in_copies = 0;
    int gone = 0;
    int shared_ids = 0;     // rows of data.xlsx whose ID another row carries too
    int copies_beside = 0;  // conflict copies of data.xlsx still beside it
    int copies_aside = 0;   // conflict copies moved aside once merged
    std::string error;
};

std::vector<store::record> records_of_file(const fs::path& path)
{
    return test_support::records_of_listing(test_support::list_all(xlsx::Workbook::load_file(path.string())));
}

bool holds(const std::vector<store::record>& records, const std::string& name, const std::string& city)
{
    for (const auto& r : records) {
        if (r[2] == name && (city.empty() || r[4] == city))
            return true;
    }
    return false;
}

// Runs `actions` as a PC called `host` in `folder`, merging the conflict copies before each
// action where `merging`; appends what was reported saved to `report`, a line each.
pid_t run_pc(const fs::path& folder, const std::string& host, const std::vector<Action>& actions, bool merging,
             Clock::time_point start, const fs::path& report)
{
    return spawn_in(folder, [&] {
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(host.c_str(), host.size()) != 0)
            return 3;
        std::ofstream out(report, std::ios::app);
        for (const Action& action : actions) {
            // The users' pace: each action at its time.
            std::this_thread::sleep_until(start + action.at);
            for (int attempt = 0; attempt < 10; ++attempt) {
                try {
                    if (merging)
                        test_support::merge_conflict_copies(test_support::merge_with_defaults);
                    if (action.new_city.empty()) {
                        test_support::register_record({"", "", action.name, "", "", "", ""});
                        out << action.name << "\t\n";
                    } else {
                        // 検索 of the record's ID, then 変更 of its city.
                        std::string id;
                        for (const auto& r : records_of_file("data.xlsx")) {
                            if (r[2] == action.name)
                                id = r[1];
                        }
                        const auto found = test_support::search_record(id);
                        if (!found)
                            break;
                        store::update_base base{id, {}, found->row};
                        for (std::size_t i = 0; i < base.shown.size(); ++i)
                            base.shown[i] = found->cells[i].value_or("");
                        store::record fields = base.shown;
                        fields[4] = action.new_city;
                        if (test_support::update_record(id, fields, base, {}, {}) == store::UpdateResult::updated)
                            out << action.name << "\t" << action.new_city << "\n";
                    }
                    out.flush();
                    break;
                } catch (const store::StoreError& e) {
                    // Busy, as the user is told: tried again, as the user would.
                    std::cerr << host << ": " << e.what() << "\n";
                    if (e.step() != store::Step::busy)
                        break;
                }
            }
        }
        return 0;
    });
}

// Plays `c` on two PCs linked by Syncthing and counts where the records reported saved ended.
// Runs in a process of its own, in a network namespace holding only the loopback.
Figures play(const Case& c, bool merging)
{
    test_support::TempDir dir;
    const fs::path figures_file = dir.path() / "figures";
    const pid_t player = spawn_in(dir.path(), [&] {
        std::ofstream figures_out(figures_file);
        if (std::string why = test_support::enter_loopback_only_network(); !why.empty()) {
            figures_out << "error\t" << why << "\n";
            return 0;
        }
        test_support::SyncedPair pair(dir.path(), c.delay, c.pc_count);
        if (!pair.error().empty()) {
            figures_out << "error\t" << pair.error() << "\n";
            return 0;
        }
        const fs::path report = dir.path() / "report";
        {
            const pid_t first = spawn_in(pair.folder(0), [&] {
                test_support::ensure_data_file();
                for (const std::string& name : c.before)
                    test_support::register_record({"", "", name, "東京都", "港区", "", ""});
                return 0;
            });
            exit_status(first);
        }
        if (!pair.wait_in_step(in_step_limit)) {
            figures_out << "error\tthe register did not reach the second PC\n";
            return 0;
        }
        if (c.offline)
            pair.set_linked(false);
        const auto start = Clock::now() + std::chrono::milliseconds(500);
        std::vector<pid_t> players;
        for (int pc = 0; pc < c.pc_count; ++pc)
            players.push_back(run_pc(pair.folder(pc), std::string("pc-") + static_cast<char>('a' + pc),
                                     c.pcs[pc], merging, start, report));
        for (const pid_t p : players)
            exit_status(p);
        if (c.offline)
            pair.set_linked(true);
        bool in_step = pair.wait_in_step(in_step_limit);
        if (merging && in_step) {
            // meibo started on each PC in turn, its questions answered with their defaults.
            for (int pc = 0; pc < c.pc_count && in_step; ++pc) {
                const pid_t merger = spawn_in(pair.folder(pc), [&] {
                    const std::string host = std::string("pc-") + static_cast<char>('a' + pc);
                    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(host.c_str(), host.size()) != 0)
                        return 3;
                    test_support::merge_conflict_copies(test_support::merge_with_defaults);
                    return 0;
                });
                exit_status(merger);
                in_step = pair.wait_in_step(in_step_limit);
            }
        }
        if (!in_step) {
            figures_out << "error\tthe two PCs did not come to hold the same files\n";
            return 0;
        }

        const fs::path folder = pair.folder(0);
        const auto in_file = records_of_file(folder / "data.xlsx");
        std::vector<std::vector<store::record>> in_copies;
        Figures f;
        for (const fs::path& where : {folder, folder / store::MERGED_COPIES_FOLDER}) {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(where, ec)) {
                if (!store::conflict_copy_client(entry.path().filename().string(), "data.xlsx"))
                    continue;
                (where == folder ? f.copies_beside : f.copies_aside) += 1;
                in_copies.push_back(records_of_file(entry.path()));
            }
        }
        if (std::getenv("MEIBO_SYNC_DEBUG")) {
            std::error_code ec;
            for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
                std::cerr << "  " << fs::relative(entry.path(), folder).string() << "\n";
            for (const auto& r : in_file)
                std::cerr << "  row " << r[1] << " " << r[2] << " " << r[4] << "\n";
            std::cerr << read_file(report);
            for (const char* pc : {"pc-a", "pc-b"})
                fs::copy_file(dir.path() / pc / "syncthing" / "syncthing.log", fs::path("/tmp") / (std::string(pc) + ".log"),
                              fs::copy_options::overwrite_existing, ec);
        }
        std::map<std::string, int> ids;
        for (const auto& r : in_file)
            ++ids[r[1]];
        for (const auto& [id, count] : ids)
            f.shared_ids += count > 1 ? count : 0;
        std::istringstream lines(read_file(report));
        std::string line;
        while (std::getline(lines, line)) {
            const std::string name = line.substr(0, line.find('\t'));
            const std::string city = line.substr(line.find('\t') + 1);
            ++f.reported;
            if (holds(in_file, name, city))
                ++f.in_file;
            else if (std::any_of(in_copies.begin(), in_copies.end(),
                                 [&](const auto& copy) { return holds(copy, name, city); }))
                ++f.only_in_copies;
            else
                ++f.gone;
        }
        figures_out << "figures\t" << f.reported << "\t" << f.in_file << "\t" << f.only_in_copies << "\t" << f.gone
                    << "\t" << f.shared_ids << "\t" << f.copies_beside << "\t" << f.copies_aside << "\n";
        return 0;
    });
    Figures f;
    if (exit_status(player) != 0)
        f.error = "the player stopped";
    std::istringstream in(read_file(figures_file));
    std::string kind;
    std::getline(in, kind, '\t');
    if (kind == "figures")
        in >> f.reported >> f.in_file >> f.only_in_copies >> f.gone >> f.shared_ids >> f.copies_beside >> f.copies_aside;
    else
        std::getline(in, f.error);
    if (kind.empty())
        f.error = "no figures";
    std::cout << c.what << (merging ? " (merged)" : " (not merged)") << ": reported saved " << f.reported
              << ", in data.xlsx " << f.in_file << ", only in conflict copies " << f.only_in_copies << ", gone "
              << f.gone << "; IDs on more than one row " << f.shared_ids << ", copies beside " << f.copies_beside
              << ", moved aside " << f.copies_aside << std::endl;
    return f;
}

std::vector<Action> every_second(const std::string& prefix, int count, std::chrono::milliseconds from = {})
{
    std::vector<Action> actions;
    for (int i = 0; i < count; ++i)
        actions.push_back({from + std::chrono::seconds(i), prefix + std::to_string(i + 1), ""});
    return actions;
}

Case make_case(const char* what, std::chrono::seconds delay, std::vector<Action> a, std::vector<Action> b)
{
    Case c;
    c.what = what;
    c.delay = delay;
    c.pcs[0] = std::move(a);
    c.pcs[1] = std::move(b);
    return c;
}

Case one_each()
{
    return make_case("one registration on each PC, 2 s apart, 5 s sync delay", std::chrono::seconds(5),
                     {{std::chrono::seconds(0), "A1", ""}}, {{std::chrono::seconds(2), "B1", ""}});
}

Case twenty_each(std::chrono::seconds delay)
{
    return make_case(delay.count() == 5 ? "20 + 20 registrations at 1 a second, 5 s delay"
                                        : "20 + 20 registrations at 1 a second, 1 s delay",
                     delay, every_second("A", 20), every_second("B", 20));
}

Case offline()
{
    Case c = make_case("one PC offline, 5 + 5, then online", std::chrono::seconds(5), every_second("A", 5),
                       every_second("B", 5));
    c.offline = true;
    return c;
}

Case update_and_register()
{
    Case c = make_case("変更 on one PC, 登録 on the other", std::chrono::seconds(5),
                       {{std::chrono::seconds(0), "Y", "大阪市"}}, {{std::chrono::seconds(2), "B1", ""}});
    c.before = {"Y"};
    return c;
}

Case three_pcs(std::chrono::seconds delay)
{
    Case c;
    c.what = delay.count() == 1 ? "three PCs, 20 registrations each at 1 a second, 1 s delay"
             : delay.count() == 5 ? "three PCs, 20 registrations each at 1 a second, 5 s delay"
                                  : "three PCs, 20 registrations each at 1 a second, 10 s delay";
    c.delay = delay;
    c.pc_count = 3;
    c.pcs[0] = every_second("A", 20);
    c.pcs[1] = every_second("B", 20);
    c.pcs[2] = every_second("C", 20);
    return c;
}

class SyncedFolder : public testing::Test {
protected:
    void SetUp() override
    {
        if (std::string missing = test_support::syncthing_missing(); !missing.empty())
            GTEST_SKIP() << "two PCs cannot be synced here: " << missing;
    }

    // The case played with the copies merged before every action and once at the end: every
    // record reported saved is in data.xlsx, under an ID of its own, and every copy is aside.
    void expect_every_record_kept(const Case& c)
    {
        const Figures f = play(c, true);
        ASSERT_EQ(f.error, "");
        EXPECT_GT(f.reported, 0);
        EXPECT_EQ(f.in_file, f.reported);
        EXPECT_EQ(f.gone, 0);
        EXPECT_EQ(f.shared_ids, 0);
        EXPECT_EQ(f.copies_beside, 0);
    }

    void measure_unmerged(const Case& c)
    {
        const Figures f = play(c, false);
        ASSERT_EQ(f.error, "");
    }
};

}  // namespace

TEST_F(SyncedFolder, OneRegistrationOnEachPc)
{
    expect_every_record_kept(one_each());
}

TEST_F(SyncedFolder, TwentyRegistrationsOnEachPcAtOnce)
{
    expect_every_record_kept(twenty_each(std::chrono::seconds(5)));
}

TEST_F(SyncedFolder, TwentyRegistrationsOnEachPcWithAOneSecondDelay)
{
    expect_every_record_kept(twenty_each(std::chrono::seconds(1)));
}

TEST_F(SyncedFolder, ThreePcsTwentyRegistrationsEachAtOnce)
{
    for (const int delay : {1, 5, 10})
        expect_every_record_kept(three_pcs(std::chrono::seconds(delay)));
}

TEST_F(SyncedFolder, OnePcOffline)
{
    expect_every_record_kept(offline());
}

// The 変更 that lost in the sync client stays the file's version by the merge's default (the
// same person in two versions); the registration is kept all the same, and the copy with the 変更
// is aside.
TEST_F(SyncedFolder, UpdateOnOnePcRegistrationOnTheOther)
{
    const Figures f = play(update_and_register(), true);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(f.reported, 2);
    EXPECT_EQ(f.gone, 0);
    EXPECT_EQ(f.shared_ids, 0);
    EXPECT_EQ(f.copies_beside, 0);
}

TEST_F(SyncedFolder, DISABLED_FiguresWithoutMerging)
{
    for (const Case& c : {one_each(), twenty_each(std::chrono::seconds(5)), twenty_each(std::chrono::seconds(1)),
                          twenty_each(std::chrono::seconds(1)), offline(), update_and_register()})
        measure_unmerged(c);
}
