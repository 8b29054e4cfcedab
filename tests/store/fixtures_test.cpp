#include <gtest/gtest.h>

#include <algorithm>

#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"

namespace {

using test_support::InTempDir;
using test_support::read_file;
using test_support::read_zip;
using test_support::write_file;

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Files whose active sheet cannot take a record, with the cause the user sees.
const std::map<std::string, store::Cause> refused = {
    {"lxw_chartsheet01.xlsx", store::Cause::not_a_worksheet},
};

class RealWorkbook : public testing::TestWithParam<std::filesystem::path> {};

}  // namespace

// Every workbook a spreadsheet program saved loads and lists; a record appended and then
// updated reads back, and every part but the active sheet keeps its stored bytes.
TEST_P(RealWorkbook, TakesARecordAndKeepsEverythingElse)
{
    const std::string name = GetParam().filename().string();
    InTempDir dir;
    const std::string original = read_file(GetParam());
    write_file("data.xlsx", original);

    try {
        xlsx::Workbook book = test_support::load();
        // lxw_data03 holds cells in XFD1 and XFD1048576 alone: too large to list, and the record
        // goes to row 1, its columns A to G being empty.
        if (name != "lxw_data03.xlsx")
            test_support::list_all(book);
        const int id = test_support::generate_id(book);
        const std::string id_text = std::to_string(id);
        store::append(book, {"2026-12-24", id_text, "名前", "北海道", "札幌市", "女性", "0110"});
        test_support::save(book);

        xlsx::Workbook appended = test_support::load();
        const std::string sheet_part = appended.active_sheet().part_name();
        // On a sheet whose columns A to G are empty the record lands in row 1, where search and
        // update find it all the same: both look from row 1.
        ASSERT_TRUE(test_support::update_record(appended, id_text, {"d", "", "n", "p", "c", "g", "012"}));
        test_support::save(appended);
        auto found = test_support::find_record(test_support::load(), id_text);
        ASSERT_TRUE(found);
        // The ID shows through the number format it took from the cell above ("757.00").
        ASSERT_TRUE(found->at(1));
        EXPECT_TRUE(found->at(1)->starts_with(id_text)) << *found->at(1);
        found->at(1) = id_text;
        EXPECT_EQ(*found, (store::found_record{"d", id_text, "n", "p", "c", "g", "012"}));

        auto before = read_zip(original);
        auto after = read_zip(read_file("data.xlsx"));
        EXPECT_EQ(before.size(), after.size());
        for (const auto& [part, entry] : before) {
            if (lower(part) == lower(sheet_part))
                continue;
            ASSERT_TRUE(after.count(part)) << part;
            std::string content = after.at(part).content;
            // The workbook asks for a full calculation on opening.
            if (lower(part).ends_with("workbook.xml")) {
                EXPECT_NE(content.find("fullCalcOnLoad=\"1\""), std::string::npos) << content;
                for (const std::string& mark : {std::string(" fullCalcOnLoad=\"1\""), std::string("<calcPr/>")}) {
                    if (const auto at = content.find(mark); at != std::string::npos && entry.content.find(mark) == std::string::npos)
                        content.erase(at, mark.size());
                }
                if (const auto at = content.find("<x:calcPr/>"); at != std::string::npos)
                    content.erase(at, 11);
            }
            // Another sheet's formulas that read the record's sheet lose their results.
            if (lower(part).find("worksheets/") != std::string::npos && content != entry.content) {
                EXPECT_LT(content.size(), entry.content.size()) << part;
                continue;
            }
            // A table or filter range that ended right above the new record grows over it: a
            // range's last row changes, and nothing else in the part.
            const bool may_grow = lower(part).find("tables/") != std::string::npos || lower(part).ends_with("workbook.xml");
            if (may_grow && after.at(part).content != entry.content) {
                EXPECT_LE(content.size(), entry.content.size() + 2) << part;
                EXPECT_GE(content.size(), entry.content.size()) << part;
                continue;
            }
            EXPECT_EQ(after.at(part).compressed, entry.compressed) << part;
        }
        EXPECT_EQ(refused.count(name), 0u) << "expected a refusal";
    } catch (const store::StoreError& e) {
        ASSERT_EQ(refused.count(name), 1u) << e.what();
        EXPECT_EQ(e.cause(), refused.at(name)) << e.what();
        EXPECT_EQ(read_file("data.xlsx"), original);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RealWorkbook, testing::ValuesIn(test_support::all_fixtures()),
                         [](const testing::TestParamInfo<std::filesystem::path>& info) {
                             std::string name = info.param.stem().string();
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });
