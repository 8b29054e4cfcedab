#include "store/record_store.h"
#include "support/store_calls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/zip_util.h"

namespace {

using test_support::text_cell;

using test_support::InTempDir;
using test_support::read_file;
using test_support::sheet;
using test_support::workbook_with_sheet;
using test_support::write_file;


std::string number_cell(const std::string& ref, int value)
{
    return "<c r=\"" + ref + "\"><v>" + std::to_string(value) + "</v></c>";
}

std::string row(int number, const std::string& cells)
{
    return "<row r=\"" + std::to_string(number) + "\">" + cells + "</row>";
}

const std::string header = row(1, text_cell("A1", "日付") + text_cell("B1", "ID") + text_cell("C1", "氏名"));

// The name search fills in for `id`, "" for no match.
std::string name_found(const std::string& id)
{
    auto found = test_support::find_record(id);
    return found ? (*found)[2].value_or("None") : "";
}

}  // namespace

// A sheet whose rows or cells repeat a position or come out of order is read as written, the
// same way by search and by the list (a repeated row is a row of its own, a repeated cell shows
// its later value), and every change to it is refused, the file left as it was.
TEST(MalformedSheet, IsReadOneWayAndNeverChanged)
{
    struct Case {
        const char* what;
        std::string sheet_data;
        std::vector<std::pair<std::string, std::string>> searches;  // ID, name found
        std::string listing;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"a row repeated",
         header + row(2, number_cell("B2", 100) + text_cell("C2", "Ito")) +
             row(2, number_cell("B2", 200) + text_cell("C2", "Sato")),
         {{"100", "Ito"}, {"200", "Sato"}},
         "日付\tID\t氏名\nNone\t100\tIto\nNone\t200\tSato\n",
         "row 2 repeats"},
        {"a cell repeated",
         header + row(2, number_cell("B2", 100) + text_cell("C2", "Ito") + text_cell("C2", "Sato")),
         {{"100", "Sato"}},
         "日付\tID\t氏名\nNone\t100\tSato\n",
         "cell C2 repeats"},
        {"rows out of order",
         header + row(5, number_cell("B5", 500) + text_cell("C5", "Kato")) +
             row(3, number_cell("B3", 300) + text_cell("C3", "Abe")),
         {{"300", "Abe"}, {"500", "Kato"}},
         "日付\tID\t氏名\nNone\tNone\tNone\nNone\t300\tAbe\nNone\tNone\tNone\nNone\t500\tKato\n",
         "row 3 after row 5"},
        {"cells out of order",
         header + row(2, text_cell("C2", "Ito") + number_cell("B2", 100)),
         {{"100", "Ito"}},
         "日付\tID\t氏名\nNone\t100\tIto\n",
         "cell B2 after C2"},
        {"an ID cell repeated",
         header + row(2, number_cell("B2", 100) + number_cell("B2", 200) + text_cell("C2", "Ito")),
         {{"100", ""}, {"200", "Ito"}},
         "日付\tID\t氏名\nNone\t200\tIto\n",
         "cell B2 repeats"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InTempDir dir;
        write_file(store::EXCEL_FILE, workbook_with_sheet(sheet(c.sheet_data)));
        const std::string before = read_file(store::EXCEL_FILE);
        for (const auto& [id, name] : c.searches)
            EXPECT_EQ(name_found(id), name) << id;
        EXPECT_EQ(test_support::list_all(), c.listing);

        const std::string id = c.searches.back().first;
        auto expect_refused = [&](const std::function<void()>& change) {
            try {
                change();
                ADD_FAILURE() << "no error";
            } catch (const store::StoreError& e) {
                EXPECT_EQ(e.step(), store::Step::change);
                EXPECT_EQ(e.cause(), store::Cause::sheet_out_of_order);
                EXPECT_EQ(e.detail(), std::string("xl/worksheets/sheet1.xml: ") + c.detail);
            }
            EXPECT_EQ(read_file(store::EXCEL_FILE), before);
        };
        expect_refused([&] { test_support::update_record(id, {"d", "", "Mori", "p", "c", "g", "t"}); });
        expect_refused([&] { test_support::register_record({"d", "", "Mori", "p", "c", "g", "t"}); });
    }
}

// The same sheet in order is changed as always: the refusal is for disorder alone.
TEST(MalformedSheet, RowsInOrderWithGapsAreChanged)
{
    InTempDir dir;
    write_file(store::EXCEL_FILE,
               workbook_with_sheet(sheet(header + row(3, number_cell("B3", 300) + text_cell("C3", "Abe")) +
                                         row(5, number_cell("B5", 500) + text_cell("C5", "Kato")))));
    ASSERT_TRUE(test_support::update_record("300", {"", "", "Mori", "", "", "", ""}));
    EXPECT_EQ(name_found("300"), "Mori");
}
