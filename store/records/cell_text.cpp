#include "records/sheet_records.h"

#include "xlsx/number_format.h"

namespace store {

std::string cell_text(const xlsx::Cell& cell)
{
    switch (cell.kind) {
    case xlsx::CellKind::none:
        return "None";
    case xlsx::CellKind::text:
        return cell.format ? cell.format->render_text(cell.text) : cell.text;
    case xlsx::CellKind::error:
        return cell.text;
    case xlsx::CellKind::boolean:
        return cell.number != 0 ? "TRUE" : "FALSE";
    case xlsx::CellKind::iso_date:
        // As the serial it stands for, through its number format (General: the serial); one
        // that stands for no serial, as an ISO date.
        if (auto serial = xlsx::iso_date_serial(cell.text, cell.date1904)) {
            if (cell.format && !cell.format->is_general()) {
                if (auto shown = cell.format->render(*serial, cell.date1904))
                    return std::move(*shown);
            }
            return xlsx::format_general(*serial);
        }
        return xlsx::format_iso_date(cell.text);
    case xlsx::CellKind::number:
        // As the spreadsheet shows it; what the format cannot show, as General shows it.
        if (cell.format) {
            if (auto shown = cell.format->render(cell.number, cell.date1904))
                return std::move(*shown);
        }
        return xlsx::format_general(cell.number);
    }
    return "None";
}

std::string value_text(const xlsx::Cell& cell)
{
    if (cell.kind == xlsx::CellKind::number)
        return xlsx::format_number(cell.number);
    return cell_text(cell);
}

}  // namespace store
