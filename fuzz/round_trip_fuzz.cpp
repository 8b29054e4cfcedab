// Loads arbitrary bytes as a workbook, appends and updates a record, saves to memory and
// checks that the result loads and holds the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/sheet_records.h"
#include "save/data_file.h"
#include "store/record_store.h"
#include "xlsx/error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string saved;
    try {
        xlsx::Workbook book = xlsx::Workbook::load_bytes(std::string(reinterpret_cast<const char*>(data), size), "data.xlsx");
        store::append(book, {"2026-12-24", "999", "名前\x01", "東京都", " ", "女性", "0120"});
        store::update_record(book, "999", {"d", "", "n&<>", "p", "", "g", "012"});
        saved = book.to_bytes();
    } catch (const xlsx::Error&) {
        return 0;
    } catch (const store::StoreError&) {
        return 0;
    }
    // What was saved must load again and hold the record.
    xlsx::Workbook reread = xlsx::Workbook::load_bytes(saved, "data.xlsx");
    auto found = store::find_record(reread, "999");
    if (!found)
        std::abort();
    return 0;
}
