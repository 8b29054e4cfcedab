/*
 * Runs small tables of texts through the cell and range parsers, checking which are accepted and
 * how a range is written back.
 */
#include "xlsx/cell_reference.h"

#include <gtest/gtest.h>

TEST(CellReference, CellsAndRangesAreParsed)
{
    struct Case {
        const char* text;
        std::optional<std::uint32_t> row, column;
    };
    // XFD is column 24*676 + 6*26 + 4 = 16384; one column or one row past the limits is refused,
    // as are row 0 and a leading zero.
    for (const auto& c : {Case{"B12", 12, 2}, Case{"$b$12", 12, 2}, Case{"XFD1048576", 1048576, 16384},
                          Case{"XFE1", {}, {}}, Case{"A1048577", {}, {}}, Case{"A0", {}, {}}, Case{"A01", {}, {}},
                          Case{"A", {}, {}}, Case{"1", {}, {}}, Case{"A1 ", {}, {}}, Case{"A+1", {}, {}}}) {
        auto ref = xlsx::parse_cell_reference(c.text);
        ASSERT_EQ(ref.has_value(), c.row.has_value()) << c.text;
        if (ref) {
            EXPECT_EQ(ref->row, *c.row) << c.text;
            EXPECT_EQ(ref->column, *c.column) << c.text;
        }
    }

    struct RangeCase {
        const char* text;
        const char* normalised;  // nullptr when refused
    };
    // Opposite corners come in any order: B5:D2 spans columns B to D and rows 2 to 5, hence B2:D5.
    for (const auto& c : {RangeCase{"B2:D5", "B2:D5"}, RangeCase{"D5:B2", "B2:D5"}, RangeCase{"B5:D2", "B2:D5"},
                          RangeCase{"C3", "C3"}, RangeCase{"C3:C3", "C3"}, RangeCase{"B2:", nullptr},
                          RangeCase{"B2:D", nullptr}, RangeCase{"", nullptr}}) {
        auto range = xlsx::parse_range(c.text);
        ASSERT_EQ(range.has_value(), c.normalised != nullptr) << c.text;
        if (range) {
            EXPECT_EQ(range->ref(), c.normalised) << c.text;
        }
    }
}
