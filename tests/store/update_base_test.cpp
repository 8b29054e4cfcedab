// An update measured against what the search showed: each field the user left as it was shown
// keeps the file's cell, each changed one is written, and one changed elsewhere too is asked about.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/record_store.h"
#include "support/store_calls.h"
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
    return test_support::find_record("101").value()[6].value_or("None");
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
            ASSERT_TRUE(test_support::update_record("101", with_phone(c.elsewhere)));
        }
        const std::string before = read_file(store::EXCEL_FILE);

        std::vector<store::field_conflict> asked;
        const store::UpdateResult result =
            test_support::update_record("101", with_phone(c.typed), base, {}, [&](const store::update_conflict& conflict) {
                EXPECT_FALSE(conflict.other_person);
                asked.insert(asked.end(), conflict.fields.begin(), conflict.fields.end());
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
    ASSERT_TRUE(test_support::update_record("101", with_phone("03-2222")));
    const store::update_base base{"101", shown};

    std::vector<std::string> asked_current;
    const store::UpdateResult result =
        test_support::update_record("101", with_phone("03-3333"), base, {}, [&](const store::update_conflict& conflict) {
            EXPECT_EQ(conflict.fields.size(), 1u);
            asked_current.push_back(conflict.fields.at(0).current);
            if (asked_current.size() == 1) {
                EXPECT_TRUE(test_support::update_record("101", with_phone("03-4444")));
            }
            return true;
        });

    EXPECT_EQ(result, store::UpdateResult::updated);
    EXPECT_EQ(asked_current, (std::vector<std::string>{"03-2222", "03-4444"}));
    EXPECT_EQ(phone_in_file(), "03-3333");
}

// Whether a row still reads as the person the search showed: the name (spacing and width aside)
// or nearly everything else tells.
TEST(UpdateBase, AnotherPersonIsToldByTheNameOrByMostOtherFields)
{
    struct Case {
        const char* what;
        store::record now;
        bool other_person;
    };
    const std::vector<Case> cases = {
        {"unchanged", shown, false},
        {"moved: prefecture, city and phone", {"2026-12-24", "101", "山田", "大阪府", "大阪市", "男性", "06-1"}, false},
        {"the name spaced or in full width", {"2026-12-24", "101", "山田 ", "東京都", "千代田区", "男性", "03-1111"}, false},
        {"full-width letters", {"2026-12-24", "101", "山田", "東京都", "千代田区", "男性", "０３-１１１１"}, false},
        {"another name", {"2026-12-24", "101", "佐藤", "東京都", "千代田区", "男性", "03-1111"}, true},
        {"the name emptied", {"2026-12-24", "101", "", "東京都", "千代田区", "男性", "03-1111"}, true},
        {"the same name, four other fields differ", {"2027-01-05", "101", "山田", "大阪府", "大阪市", "男性", "06-1"}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store::is_other_person(shown, c.now), c.other_person) << c.what;
    EXPECT_FALSE(store::is_other_person({"", "", "山田　太郎", "", "", "", ""}, {"", "", "山田太郎", "", "", "", ""}));
    EXPECT_FALSE(store::is_other_person({"", "", "ＹＡＭＡＤＡ", "", "", "", ""}, {"", "", "YAMADA", "", "", "", ""}));
}

namespace {

const store::record sato = {"2025-04-01", "102", "佐藤", "大阪府", "大阪市", "男性", "06-2222"};
const store::record newcomer = {"2027-01-05", "103", "鈴木", "京都府", "京都市", "男性", "075-3"};

// The data file holding the header row, then `rows` from row 2, the IDs as numbers.
void write_rows(const std::vector<store::record>& rows)
{
    std::string data = "<row r=\"1\">";
    for (std::size_t i = 0; i < store::HEADER_ROW.size(); ++i)
        data += test_support::text_cell(std::string(1, char('A' + i)) + "1", store::HEADER_ROW[i]);
    data += "</row>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string number = std::to_string(r + 2);
        data += "<row r=\"" + number + "\">";
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            const std::string ref = std::string(1, char('A' + i)) + number;
            data += i == store::id_column_index ? "<c r=\"" + ref + "\"><v>" + rows[r][i] + "</v></c>"
                                                : test_support::text_cell(ref, rows[r][i]);
        }
        data += "</row>";
    }
    test_support::write_file(store::EXCEL_FILE, test_support::workbook_with_sheet(test_support::sheet(data)));
}

store::record with_id(store::record r, const std::string& id)
{
    r[store::id_column_index] = id;
    return r;
}

// Columns C to G of `a` with A and B of `b`, as a sort of C:G alone leaves a row.
store::record names_of(const store::record& a, const store::record& b)
{
    store::record r = a;
    r[0] = b[0];
    r[1] = b[1];
    return r;
}

}  // namespace

// 変更 after 検索 101 showed 山田 in row 2, with the sheet changed elsewhere meanwhile: the row
// written is the one shown while it carries the ID, else the first that does; where that row
// holds someone else, the question shows the three records, "no" writes nothing and "yes" writes
// only the field the user changed.
TEST(UpdateBase, TheRowChangedIsThePersonShown)
{
    struct Case {
        const char* what;
        std::vector<store::record> rows;  // the sheet from row 2 when 変更 is clicked
        std::uint32_t row;                // the row 変更 writes
        bool other_person;                // asked about
    };
    const std::vector<Case> cases = {
        {"unchanged", {shown, sato}, 2, false},
        {"rows sorted whole: the person moved with the ID", {sato, shown}, 3, false},
        {"a row inserted above", {newcomer, shown, sato}, 3, false},
        {"a duplicate ID below the row shown", {shown, with_id(sato, "101")}, 2, false},
        {"the row retyped for another person", {with_id(sato, "101")}, 2, true},
        {"IDs swapped", {with_id(shown, "102"), with_id(sato, "101")}, 3, true},
        {"columns C:G sorted alone", {names_of(sato, shown), names_of(shown, sato)}, 2, true},
        {"the ID freed and drawn again for another person", {sato, with_id(newcomer, "101")}, 3, true},
    };
    store::record typed = shown;
    typed[5] = "女性";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir dir;
        write_rows({shown, sato});
        const auto found = test_support::search_record("101");
        ASSERT_TRUE(found);
        ASSERT_EQ(found->row, 2u);
        store::update_base base{"101", shown, found->row};
        write_rows(c.rows);
        const std::string before = read_file(store::EXCEL_FILE);
        const store::record target = c.rows.at(c.row - 2);

        for (const bool answer : {false, true}) {
            std::vector<store::update_conflict> asked;
            std::uint32_t row = 0;
            const store::UpdateResult result =
                test_support::update_record("101", typed, base, {}, [&](const store::update_conflict& conflict) {
                    asked.push_back(conflict);
                    return answer;
                }, &row);
            ASSERT_EQ(asked.size(), c.other_person ? 1u : 0u);
            if (c.other_person) {
                EXPECT_TRUE(asked[0].other_person);
                EXPECT_EQ(asked[0].searched, shown);
                EXPECT_EQ(asked[0].current, target);
                EXPECT_EQ(asked[0].typed, typed);
                EXPECT_EQ(asked[0].written, std::vector<std::size_t>{5});
            }
            if (c.other_person && !answer) {
                EXPECT_EQ(result, store::UpdateResult::not_saved);
                EXPECT_EQ(read_file(store::EXCEL_FILE), before);
                continue;
            }
            EXPECT_EQ(result, store::UpdateResult::updated);
            EXPECT_EQ(row, c.row);
            // Only the gender is written, into the row chosen; every other cell stays.
            std::vector<store::record> after = c.rows;
            after[c.row - 2][5] = "女性";
            std::string listing = "日付\tID\t氏名\t都道府県\t市町村\t性別\t電話番号\n";
            for (const store::record& r : after) {
                for (std::size_t i = 0; i < r.size(); ++i)
                    listing += r[i] + (i + 1 < r.size() ? "\t" : "\n");
            }
            EXPECT_EQ(test_support::list_all(), listing);
            break;
        }
    }
}
