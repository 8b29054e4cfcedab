/*
 * Turns failures into StoreError values and builds the English log line each one carries as its
 * what() text. A workbook failure enters through store_error, which maps its kind to a Cause and
 * trims the detail, then goes on through data_file_error to the StoreError constructor. There
 * log_text joins the file name, the cause's name and whatever path, holder and detail are present.
 * The functions share no mutable state, so they can be called in any order.
 */
#include "errors/errors.h"

#include "store/record.h"

namespace store {

namespace {

// What went wrong, for each kind of workbook failure.
Cause cause_of(xlsx::ErrorKind kind)
{
    using xlsx::ErrorKind;
    // With no default label, a compiler that warns about unhandled enumerators can point out a
    // kind added later.
    switch (kind) {
    case ErrorKind::not_found: return Cause::file_not_found;
    case ErrorKind::is_directory: return Cause::is_directory;
    case ErrorKind::unreadable: return Cause::unreadable;
    case ErrorKind::empty_file: return Cause::empty_file;
    case ErrorKind::not_a_zip: return Cause::not_a_workbook;
    case ErrorKind::encrypted: return Cause::encrypted;
    case ErrorKind::damaged_zip: return Cause::damaged_zip;
    case ErrorKind::missing_part: return Cause::missing_part;
    case ErrorKind::malformed_xml: return Cause::malformed_xml;
    case ErrorKind::forbidden_dtd: return Cause::forbidden_dtd;
    case ErrorKind::not_a_worksheet: return Cause::not_a_worksheet;
    case ErrorKind::bad_cell: return Cause::bad_cell;
    case ErrorKind::sheet_not_editable: return Cause::sheet_not_editable;
    case ErrorKind::sheet_out_of_order: return Cause::sheet_out_of_order;
    case ErrorKind::sheet_full: return Cause::sheet_full;
    case ErrorKind::too_large: return Cause::too_large;
    case ErrorKind::write_failed: return Cause::write_failed;
    }
    // Reached only by a value outside the cases above, which is then reported as a failed write.
    return Cause::write_failed;
}

// "data.xlsx: <cause>（<detail>）", naming the folder or lock file where the cause names one, and
// the lock's holder.
std::string log_text(Cause cause, const std::string& detail, const std::string& path, const std::string& holder_host)
{
    std::string text = std::string(EXCEL_FILE) + ": " + cause_name(cause);
    // No colon is added here: the names of causes that come with a path end in one. Cause::busy
    // with path "d/x" and host "pc1" gives "data.xlsx: busy, lock file: d/x, held by pc1".
    if (!path.empty())
        text += " " + path;
    if (!holder_host.empty())
        text += ", held by " + holder_host;
    if (!detail.empty())
        text += "（" + detail + "）";
    return text;
}

}  // namespace

// The base class is initialised before the members, so log_text reads the strings before they are
// moved from. holder_since is kept but is not part of the text.
StoreError::StoreError(Step step, Cause cause, std::string detail, std::string path, std::string holder_host,
                       long long holder_since)
    : std::runtime_error(log_text(cause, detail, path, holder_host)), step_(step), cause_(cause),
      detail_(std::move(detail)), path_(std::move(path)), holder_host_(std::move(holder_host)), holder_since_(holder_since)
{
}

// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
const char* cause_name(Cause cause)
{
    switch (cause) {
    case Cause::unexpected: return "unexpected";
    case Cause::file_not_found: return "file not found";
    case Cause::is_directory: return "is a directory";
    case Cause::unreadable: return "unreadable";
    case Cause::not_a_regular_file: return "not a regular file";
    case Cause::empty_file: return "empty file";
    case Cause::not_a_workbook: return "not a workbook";
    case Cause::encrypted: return "encrypted";
    case Cause::damaged_zip: return "damaged zip";
    case Cause::missing_part: return "missing part";
    case Cause::malformed_xml: return "malformed XML";
    case Cause::forbidden_dtd: return "forbidden DTD";
    case Cause::not_a_worksheet: return "not a worksheet";
    case Cause::bad_cell: return "bad cell";
    case Cause::sheet_not_editable: return "sheet not editable";
    case Cause::sheet_out_of_order: return "sheet out of order";
    case Cause::sheet_full: return "sheet full";
    case Cause::too_large: return "too large";
    case Cause::write_failed: return "write failed";
    case Cause::write_forbidden: return "write forbidden";
    case Cause::owner_only: return "owner only";
    case Cause::disk_full: return "disk full";
    case Cause::lock_failed: return "lock failed";
    case Cause::wait_cancelled: return "wait cancelled";
    case Cause::no_free_id: return "no free ID";
    case Cause::too_large_to_list: return "too large to list";
    case Cause::open_in_spreadsheet: return "open in a spreadsheet program";
    case Cause::open_in_another_program: return "open in another program";
    case Cause::held_open_unreadable: return "held open, unreadable";
    case Cause::changed_elsewhere: return "changed elsewhere at every attempt";
    case Cause::folder_not_writable: return "folder not writable:";
    case Cause::folder_missing: return "folder missing:";
    case Cause::busy: return "busy, lock file:";
    case Cause::lock_not_a_file: return "lock not a file:";
    case Cause::lock_not_removable: return "lock not removable:";
    }
    return "unexpected";
}

StoreError data_file_error(Step step, Cause cause, const std::string& detail, const std::string& path)
{
    // No holder is passed on, so the log text made this way has no "held by" part.
    return StoreError(step, cause, detail, path);
}

StoreError store_error(Step step, const xlsx::Error& e)
{
    std::string detail = e.detail();
    const std::string prefix = std::string(EXCEL_FILE) + ": ";
    // log_text puts the file name in front again, so "data.xlsx: row 5" is cut to "row 5" to keep
    // it from appearing twice. Only one leading prefix is removed.
    if (detail.starts_with(prefix))
        detail.erase(0, prefix.size());
    // A detail that is just the file name adds nothing; emptied, it also drops the parentheses.
    if (detail == EXCEL_FILE)
        detail.clear();
    // No path is given: none of the causes cause_of returns has a name ending in a colon that
    // would need one.
    return data_file_error(step, cause_of(e.kind()), detail);
}

}  // namespace store
