/*
 * Gives each error kind a fixed English wording and builds the exception's message from it, with
 * the kind and the detail also stored apart from the message.
 */
#include "xlsx/error.h"

namespace xlsx {

const char* describe(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::not_found: return "file not found";
    case ErrorKind::is_directory: return "is a directory, not a file";
    case ErrorKind::unreadable: return "file cannot be read";
    case ErrorKind::empty_file: return "file is empty";
    case ErrorKind::not_a_zip: return "not an Office Open XML workbook";
    case ErrorKind::encrypted: return "workbook is encrypted (password protected)";
    case ErrorKind::damaged_zip: return "zip container is damaged";
    case ErrorKind::missing_part: return "a required part of the workbook is missing";
    case ErrorKind::malformed_xml: return "malformed XML";
    case ErrorKind::forbidden_dtd: return "document type declarations are not allowed in a workbook";
    case ErrorKind::not_a_worksheet: return "the active sheet is not a worksheet";
    case ErrorKind::bad_cell: return "invalid cell data";
    case ErrorKind::sheet_not_editable: return "the sheet cannot be changed";
    case ErrorKind::sheet_out_of_order: return "rows or cells of the sheet repeat a position or are out of order";
    case ErrorKind::sheet_full: return "the sheet has no row left";
    case ErrorKind::too_large: return "workbook exceeds the size limits";
    case ErrorKind::write_failed: return "writing the file failed";
    }
    // Reached only when kind holds a value outside the listed cases; the constructor makes a
    // std::string of the result, so it must not be null.
    return "unknown error";
}

// The base is initialised before kind_ and detail_, so the message is built from the parameters.
// Detail "a.xlsx" with not_found gives "file not found: a.xlsx"; an empty detail drops the colon.
Error::Error(ErrorKind kind, const std::string& detail)
    : std::runtime_error(detail.empty() ? std::string(describe(kind)) : std::string(describe(kind)) + ": " + detail),
      kind_(kind),
      detail_(detail)
{
}

}  // namespace xlsx
