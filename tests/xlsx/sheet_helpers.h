#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/zip_util.h"
#include "xlsx/cell_reference.h"
#include "xlsx/workbook.h"

// Small helpers the workbook and worksheet tests share.
namespace sheet_helpers {

inline xlsx::CellWrite text(std::uint32_t column, std::string value)
{
    return {column, xlsx::CellWrite::Kind::text, std::move(value)};
}

inline xlsx::CellWrite number(std::uint32_t column, std::string digits)
{
    return {column, xlsx::CellWrite::Kind::number, std::move(digits)};
}

inline xlsx::Workbook load(const std::string& bytes)
{
    return xlsx::Workbook::load_bytes(bytes, "data.xlsx");
}

// The sheet XML with the sheet's writes applied.
inline std::string edited_xml(const xlsx::Worksheet& sheet)
{
    std::string out;
    for (std::string_view piece : sheet.edited_pieces())
        out += piece;
    return out;
}

// The sheet XML after writing `cells` into `row` of a workbook whose sheet is `sheet_xml`.
inline std::string edited(const std::string& sheet_xml, std::uint32_t row, const std::vector<xlsx::CellWrite>& cells)
{
    xlsx::Workbook book = load(test_support::workbook_with_sheet(sheet_xml));
    book.active_sheet().write_cells(row, cells);
    return edited_xml(book.active_sheet());
}

inline std::string sheet_data_of(const std::string& xml)
{
    auto begin = xml.find("<sheetData");
    auto end = xml.find("</sheetData>");
    return xml.substr(begin, end == std::string::npos ? std::string::npos : end + 12 - begin);
}

// Each row's cells as "A1=text", "" for a cell without a value.
inline std::vector<std::vector<std::string>> rows_of(const xlsx::Workbook& book)
{
    std::vector<std::vector<std::string>> rows;
    book.active_sheet().scan([&](const xlsx::Row& row) {
        std::vector<std::string> texts;
        for (const auto& cell : row.cells)
            texts.push_back(cell.has_value() ? xlsx::cell_name(row.number, cell.column) + "=" + cell.text : "");
        rows.push_back(texts);
        return true;
    });
    return rows;
}

}  // namespace sheet_helpers
