/*
 * Registers two records in one sheet of uniform cells and looks both up by the ID that their
 * registration returned. The first registration saves the sheet compressed; the second and both
 * lookups then have to read that saved file.
 */
#include "store/record_store.h"
#include "support/store_calls.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/zip_util.h"

using test_support::InTempDir;
using test_support::read_file;
using test_support::sheet;
using test_support::workbook_with_sheet;
using test_support::write_file;

// A header above 1000 rows of 16,000 empty cells, stored uncompressed by another program, deflates
// far better than 100:1 once saved here; the file saved must read all the same, again and again.
TEST(OwnFile, AUniformSheetSavedDeflatedReadsAgain)
{
    InTempDir dir;
    std::string cells;
    // Four bytes a cell make 64,000 bytes a row, so the 1000 rows below come to about 64 MB of
    // sheet XML.
    for (int c = 0; c < 16000; ++c)
        cells += "<c/>";
    std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>日付</t></is></c>"
                       "<c r=\"B1\" t=\"inlineStr\"><is><t>ID</t></is></c></row>";
    for (int r = 2; r <= 1001; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
    write_file(store::EXCEL_FILE, test_support::stored_copy(workbook_with_sheet(sheet(rows))));
    cells.clear();
    rows.clear();

    const int first = test_support::register_record({"d", "", "Ito", "p", "c", "g", "t"});
    const auto saved = test_support::read_zip(read_file(store::EXCEL_FILE)).at("xl/worksheets/sheet1.xml");
    // Confirms that the saved part really passes 100:1; without this the reads below could succeed
    // on an ordinary file and prove nothing.
    EXPECT_GT(saved.content.size(), 100 * saved.compressed.size());

    const int second = test_support::register_record({"d", "", "Sato", "p", "c", "g", "t"});
    auto found = test_support::find_record(std::to_string(first));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[2], "Ito");
    found = test_support::find_record(std::to_string(second));
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)[2], "Sato");
}
