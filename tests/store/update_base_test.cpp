// An update measured against what the search showed: each field the user left as it was shown
// keeps the file's cell, each changed one is written, and one changed elsewhere too is asked about.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/record_store.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"

namespace {

using test_support::InTempDir;
using test_support::read_file;

const store::record shown = {"2026-12-24", "101", "山田", "東京都", "千代田区", "男性", "03-1111"};

// The data file holding the header row and `shown` as texts, the ID as a number.
void write_shown_record()
{
    std::string cells;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string ref = std::string(1, char('A' + i)) + "2";
        cells += i == store::id_column_index ? "<c r=\"" + ref + "\"><v>" + shown[i] + "</v></c>"
                                             : "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + shown[i] + "</t></is></c>";
    }
    test_support::write_file(store::EXCEL_FILE,
                             test_support::workbook_with_sheet(test_support::sheet("<row r=\"2\">" + cells + "</row>")));
}

store::record with_phone(const std::string& phone)
{
    store::record r = shown;
    r[6] = phone;
    return r;
}

std::string phone_in_file()
{
    return store::find_record("101").value()[6].value_or("None");
}

}  // namespace

TEST(UpdateBase, EachFieldIsMeasuredAgainstWhatTheSearchShowed)
{
    struct Case {
        const char* what;
        std::optional<std::string> base_id;  // the ID the base was searched by
        std::string elsewhere;               // the phone saved elsewhere after the search; empty: none
        std::string typed;                   // the phone in the form
        bool answer;                         // to the question, if asked
        std::string phone_after;
        bool asked;
    };
    const std::vector<Case> cases = {
        {"left as shown, unchanged elsewhere", "101", "", "03-1111", false, "03-1111", false},
        {"left as shown, changed elsewhere: kept", "101", "03-2222", "03-1111", false, "03-2222", false},
        {"searched in full-width digits: the same ID", "１０１", "03-2222", "03-1111", false, "03-2222", false},
        {"changed here only: written", "101", "", "03-3333", false, "03-3333", false},
        {"changed to what was saved elsewhere: nothing to ask", "101", "03-2222", "03-2222", false, "03-2222", false},
        {"changed both ways, not overwritten", "101", "03-2222", "03-3333", false, "03-2222", true},
        {"changed both ways, overwritten", "101", "03-2222", "03-3333", true, "03-3333", true},
        {"a base of another ID does not count", "205", "03-2222", "03-1111", false, "03-1111", false},
        {"no base: written as typed", std::nullopt, "03-2222", "03-1111", false, "03-1111", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir dir;
        write_shown_record();
        std::optional<store::update_base> base;
        if (c.base_id)
            base = store::update_base{*c.base_id, shown};
        if (!c.elsewhere.empty()) {
            ASSERT_TRUE(store::update_record("101", with_phone(c.elsewhere)));
        }
        const std::string before = read_file(store::EXCEL_FILE);

        std::vector<store::field_conflict> asked;
        const store::UpdateResult result = store::update_record(
            "101", with_phone(c.typed), base, {}, [&](const std::vector<store::field_conflict>& conflicts) {
                asked.insert(asked.end(), conflicts.begin(), conflicts.end());
                return c.answer;
            });

        EXPECT_EQ(result, c.asked && !c.answer ? store::UpdateResult::not_saved : store::UpdateResult::updated);
        EXPECT_EQ(phone_in_file(), c.phone_after);
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(asked[0].column, 6u);
            EXPECT_EQ(asked[0].searched, "03-1111");
            EXPECT_EQ(asked[0].current, c.elsewhere);
            EXPECT_EQ(asked[0].typed, c.typed);
        }
        if (c.asked && !c.answer) {
            EXPECT_EQ(read_file(store::EXCEL_FILE), before);
        }
        EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{store::EXCEL_FILE});
    }
}

// The question is asked with the lock let go: another copy may save meanwhile. A "yes" covers
// only the texts it was shown; a field changed elsewhere once more is asked about again.
TEST(UpdateBase, AnswerCoversOnlyWhatTheQuestionShowed)
{
    InTempDir dir;
    write_shown_record();
    ASSERT_TRUE(store::update_record("101", with_phone("03-2222")));
    const store::update_base base{"101", shown};

    std::vector<std::string> asked_current;
    const store::UpdateResult result =
        store::update_record("101", with_phone("03-3333"), base, {}, [&](const std::vector<store::field_conflict>& conflicts) {
            EXPECT_EQ(conflicts.size(), 1u);
            asked_current.push_back(conflicts.at(0).current);
            if (asked_current.size() == 1) {
                EXPECT_TRUE(store::update_record("101", with_phone("03-4444")));
            }
            return true;
        });

    EXPECT_EQ(result, store::UpdateResult::updated);
    EXPECT_EQ(asked_current, (std::vector<std::string>{"03-2222", "03-4444"}));
    EXPECT_EQ(phone_in_file(), "03-3333");
}
