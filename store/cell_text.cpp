/*
 * Turns one cell into the text shown for it, chosen by the cell's kind, with "None" for an empty
 * cell.
 */
#include "store/sheet_records.h"

#include "xlsx/number_format.h"

namespace store {

std::string cell_text(const xlsx::Cell& cell)
{
    switch (cell.kind) {
    case xlsx::CellKind::none:
        return "None";
    case xlsx::CellKind::text:
    case xlsx::CellKind::error:
        return cell.text;
    case xlsx::CellKind::boolean:
        return cell.number != 0 ? "TRUE" : "FALSE";
    case xlsx::CellKind::iso_date:
        return xlsx::format_iso_date(cell.text);
    case xlsx::CellKind::number:
        // A date-styled number that format_serial gives no date for falls through to the plain
        // number below.
        if (cell.number_kind != xlsx::NumberKind::plain) {
            if (auto date = xlsx::format_serial(cell.number, cell.number_kind, cell.date1904))
                return *date;
        }
        return xlsx::format_number(cell.number);
    }
    return "None";
}

}  // namespace store
