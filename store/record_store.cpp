#include "store/record_store.h"

#include <filesystem>
#include <vector>

#include "store/data_file_lock.h"
#include "store/file_replace.h"
#include "store/sheet_records.h"

namespace store {

void ensure_data_file()
{
    std::error_code ec;
    // Anything of that name counts, a directory or a dangling link included.
    if (std::filesystem::exists(std::filesystem::symlink_status(EXCEL_FILE, ec)))
        return;
    std::vector<xlsx::CellWrite> header;
    for (std::size_t i = 0; i < HEADER_ROW.size(); ++i)
        header.push_back({static_cast<std::uint32_t>(i + 1), xlsx::CellWrite::Kind::text, HEADER_ROW[i]});
    std::string bytes;
    try {
        bytes = xlsx::new_workbook(header);
    } catch (const xlsx::Error& e) {
        throw store_error(Step::create, e);
    }
    create_file(EXCEL_FILE, bytes);
}

// Each change holds the lock from its load to its save, so that no other running copy changes
// the file in between; the lock is let go before the caller shows anything.

int register_record(const record& fields)
{
    DataFileLock lock;
    xlsx::Workbook workbook = load();
    // Drawn after the load: the new ID must be one the file does not carry yet.
    const int id_no = generate_id(workbook);
    record r = fields;
    r[id_column_index] = std::to_string(id_no);
    append(workbook, r);
    save(workbook);
    return id_no;
}

std::optional<found_record> find_record(std::string_view search_id)
{
    return find_record(load(), search_id);
}

bool update_record(std::string_view search_id, const record& fields)
{
    DataFileLock lock;
    xlsx::Workbook workbook = load();
    if (!update_record(workbook, search_id, fields))
        return false;
    // Nothing differed from the row: the file stays as it is.
    if (workbook.active_sheet().changed())
        save(workbook);
    return true;
}

std::string list_all()
{
    return list_all(load());
}

}  // namespace store
