// Loads arbitrary bytes as a workbook, lists every row and looks an ID up.
#include <cstddef>
#include <cstdint>
#include <string>

#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "xlsx/error.h"

// The catch clauses take the two error types the library throws on bad input; any other exception
// leaves the function and ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        xlsx::Workbook book = xlsx::Workbook::load_bytes(std::string(reinterpret_cast<const char*>(data), size), "data.xlsx");
        book.active_sheet().scan([](const xlsx::Row& row) {
            // The text is dropped: only a crash or a stray exception counts.
            for (const auto& cell : row.cells)
                (void)store::cell_text(cell);
            return true;
        });
        (void)store::find_record(book, "101");
        (void)store::list_all(book);
    } catch (const xlsx::Error&) {
    } catch (const store::StoreError&) {
    }
    return 0;
}
