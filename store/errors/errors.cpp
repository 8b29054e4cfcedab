#include "errors/errors.h"

#include "errors/messages.h"
#include "store/record.h"

namespace store {

namespace {

// What went wrong, in the user's words, for each kind of workbook failure.
const char* cause_text(xlsx::ErrorKind kind)
{
    using xlsx::ErrorKind;
    switch (kind) {
    case ErrorKind::not_found: return messages::FILE_NOT_FOUND;
    case ErrorKind::is_directory: return messages::IS_DIRECTORY;
    case ErrorKind::unreadable: return messages::UNREADABLE;
    case ErrorKind::empty_file: return messages::EMPTY_FILE;
    case ErrorKind::not_a_zip: return messages::NOT_A_WORKBOOK;
    case ErrorKind::encrypted: return messages::ENCRYPTED;
    case ErrorKind::damaged_zip: return messages::DAMAGED_ZIP;
    case ErrorKind::missing_part: return messages::MISSING_PART;
    case ErrorKind::malformed_xml: return messages::MALFORMED_XML;
    case ErrorKind::forbidden_dtd: return messages::FORBIDDEN_DTD;
    case ErrorKind::not_a_worksheet: return messages::NOT_A_WORKSHEET;
    case ErrorKind::bad_cell: return messages::BAD_CELL;
    case ErrorKind::sheet_not_editable: return messages::SHEET_NOT_EDITABLE;
    case ErrorKind::sheet_out_of_order: return messages::SHEET_OUT_OF_ORDER;
    case ErrorKind::sheet_full: return messages::SHEET_FULL;
    case ErrorKind::too_large: return messages::TOO_LARGE;
    case ErrorKind::write_failed: return messages::WRITE_FAILED;
    }
    return messages::WRITE_FAILED;
}

}  // namespace

StoreError data_file_error(Step step, const std::string& cause, const std::string& detail)
{
    std::string message = std::string(EXCEL_FILE) + ": " + cause;
    if (!detail.empty())
        message += "（" + detail + "）";
    return StoreError(step, message, cause);
}

StoreError store_error(Step step, const xlsx::Error& e)
{
    std::string detail = e.detail();
    const std::string prefix = std::string(EXCEL_FILE) + ": ";
    if (detail.starts_with(prefix))
        detail.erase(0, prefix.size());
    if (detail == EXCEL_FILE)
        detail.clear();
    return data_file_error(step, cause_text(e.kind()), detail);
}

}  // namespace store
