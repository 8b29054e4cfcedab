/*
 * Builds the workbook and the lock-holding body that lock tests share. The body takes its time
 * from the file system it is given, so on a simulated clock it need not wait in real time.
 */
#include "support/lock_scenarios.h"

#include <cstddef>

#include "lease/data_file_lock.h"
#include "records/sheet_records.h"
#include "support/store_calls.h"
#include "support/zip_util.h"

namespace test_support {

using namespace std::chrono_literals;

std::string register_bytes(int rows)
{
    std::string data = "<row r=\"1\">";
    // Column letters are counted from 'A', so this holds for at most 26 columns.
    for (std::size_t i = 0; i < store::HEADER_ROW.size(); ++i)
        data += test_support::text_cell(std::string(1, char('A' + i)) + "1", store::HEADER_ROW[i]);
    data += "</row>";
    for (int r = 0; r < rows; ++r) {
        // Row 1 is the header, so record 0 goes to row 2 with ID 100.
        const std::string n = std::to_string(r + 2);
        data += "<row r=\"" + n + "\">" + test_support::text_cell("A" + n, "2026-12-24") + "<c r=\"B" + n + "\"><v>" +
                std::to_string(100 + r) + "</v></c>" + test_support::text_cell("C" + n, "名前" + n) +
                test_support::text_cell("D" + n, "東京都") + test_support::text_cell("E" + n, "千代田区") +
                test_support::text_cell("F" + n, "男性") + test_support::text_cell("G" + n, "03-1111-1111") + "</row>";
    }
    return test_support::workbook_with_sheet(test_support::sheet(data));
}

std::function<void(store::FileSystem&)> holding(std::chrono::milliseconds hold, bool& still_held)
{
    return [hold, &still_held](store::FileSystem& fs) {
        store::DataFileLock lock(fs, test_support::locate_data_file(fs));
        const std::chrono::nanoseconds until = fs.elapsed() + hold;
        // The time is checked before each one-second pause, so a hold of 2.5 s ends after the
        // third pause, at 3 s or later.
        while (fs.elapsed() < until) {
            fs.pause(1s);
            lock.keep_alive();
        }
        // Written through a reference that must outlive the body; an exception before this leaves
        // it unchanged.
        still_held = lock.may_replace();
    };
}

}  // namespace test_support
