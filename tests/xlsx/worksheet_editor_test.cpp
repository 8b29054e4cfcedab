#include "xlsx/workbook.h"

#include <gtest/gtest.h>

#include "support/zip_util.h"

namespace {

using test_support::sheet;
using test_support::workbook_with_sheet;
using xlsx::CellWrite;
using xlsx::Workbook;

std::string joined(const std::vector<std::string_view>& pieces)
{
    std::string out;
    for (std::string_view piece : pieces)
        out += piece;
    return out;
}

}  // namespace

TEST(WorksheetEditor, EditedPiecesStayValidWhenAskedForAgain)
{
    Workbook book = Workbook::load_bytes(
        workbook_with_sheet(sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "<dimension ref=\"A1\"/>")),
        "data.xlsx");
    xlsx::Worksheet& ws = book.active_sheet();
    ws.write_cells(2, {{3, CellWrite::Kind::text, "x"}});
    const std::vector<std::string_view> first = ws.edited_pieces();
    const std::vector<std::string_view> second = ws.edited_pieces();
    EXPECT_EQ(joined(first), joined(second));
    EXPECT_NE(joined(first).find("<dimension ref=\"A1:C2\"/>"), std::string::npos) << joined(first);
}
