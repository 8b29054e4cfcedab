// A change that hands its result back before letting go of the data file's lock: the change is in
// the file when it returns, the lock still excludes every other copy, and it is let go of by
// finish_change, by the next action or by the store's end, whichever comes first.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lease/lock_file.h"
#include "store/record_store.h"
#include "support/simulated_share.h"
#include "support/store_calls.h"
#include "xlsx/workbook.h"

namespace {

using namespace std::chrono_literals;
using test_support::SimulatedShare;

const std::string lock_path = "/share/" + store::lock_file_name("data.xlsx");

bool lock_file_there(store::FileSystem& fs)
{
    store::FileInfo info;
    return static_cast<bool>(fs.info(lock_path, info));
}

TEST(KeptLock, IsLetGoOfByFinishingTheNextActionOrTheStoresEnd)
{
    struct Case {
        const char* what;
        bool later;
        std::function<void(std::optional<store::RecordStore>&)> then;  // after the registration
    };
    const std::vector<Case> cases = {
        {"let go before returning, as by default", false, [](auto&) {}},
        {"finish_change", true, [](auto& store) { store->finish_change(); }},
        {"the next action, a search", true, [](auto& store) { store->search_record("100"); }},
        {"the store's end", true, [](auto& store) { store.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedShare share;
        std::optional<int> id;
        bool kept = false, left = true;
        share.start({"pc-a", "boot-a", 50ms}, [&](store::FileSystem& fs) {
            test_support::ensure_data_file(fs);
            std::optional<store::RecordStore> store(std::in_place, fs);
            store->let_go_after_result(c.later);
            id = store->register_record({"", "", "登録", "", "", "", ""});
            kept = lock_file_there(fs);
            c.then(store);
            left = lock_file_there(fs);
        });
        share.run();
        ASSERT_TRUE(id);
        EXPECT_EQ(kept, c.later);
        EXPECT_FALSE(left);
        const std::string listed = test_support::list_all(xlsx::Workbook::load_bytes(*share.get("data.xlsx"), "data.xlsx"));
        EXPECT_NE(listed.find("\t" + std::to_string(*id) + "\t登録\t"), std::string::npos) << listed;
    }
}

// Until it is let go of, the kept lock is held as any other: a copy on another machine waits for it.
TEST(KeptLock, KeepsOtherCopiesOutUntilLetGoOf)
{
    SimulatedShare share;
    std::chrono::nanoseconds let_go_at{0}, other_saved_at{0};
    std::optional<int> first, second;
    share.start({"pc-a", "boot-a", 50ms}, [&](store::FileSystem& fs) {
        test_support::ensure_data_file(fs);
        store::RecordStore store(fs);
        store.let_go_after_result(true);
        first = store.register_record({"", "", "先", "", "", "", ""});
        fs.pause(20s);
        let_go_at = fs.elapsed();
        store.finish_change();
    });
    share.start({"pc-b", "boot-b", 50ms}, [&](store::FileSystem& fs) {
        second = store::RecordStore(fs).register_record({"", "", "後", "", "", "", ""});
        other_saved_at = fs.elapsed();
    }, 5s);
    share.run();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_GT(other_saved_at, let_go_at);
}

}  // namespace
