/*
 * Clicks the main window's buttons while the data file cannot be read, and checks that each click
 * ends in an error box and leaves the file as it was. One test spoils the file through a table of
 * small functions and also checks that the form keeps its texts; the other writes ready-made
 * damaged bytes and has to allow for a question before the error. Both work on the one path
 * store::EXCEL_FILE, so each round sets the file up anew before it clicks.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <QLineEdit>

#include "store/record_store.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;
using ui_test::FormTexts;

class ReadFailureTest : public ui_test::WindowTest {};

struct UnreadableCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table can capture nothing. It is called with
    // nothing at the data file's path.
    void (*spoil)();
};

const UnreadableCase unreadable_cases[] = {
    {"missing", [] { std::filesystem::remove(store::EXCEL_FILE); }},
    {"a directory", [] { std::filesystem::create_directory(store::EXCEL_FILE); }},
    {"not a workbook", [] { std::ofstream(store::EXCEL_FILE) << "日付,ID\n101\n"; }},
    // The package opens; the failure comes only once the rows are read.
    {"a sheet that breaks off",
     [] {
         test_support::write_file(store::EXCEL_FILE,
                                  test_support::workbook_with_sheet(
                                      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="B1"><v>101</v></c>)"));
     }},
};

TEST_F(ReadFailureTest, SearchUpdateAndListShowWhyTheFileCouldNotBeReadAndChangeNothing)
{
    for (const char* button : {"search_button", "update_button", "list_button"}) {
        for (const UnreadableCase& c : unreadable_cases) {
            SCOPED_TRACE(std::string(button) + ", data file " + c.what);
            // Clears a file, a directory or nothing alike. A directory left by the round before
            // would keep the next case's stream from opening, and that case would then test the
            // directory again.
            std::filesystem::remove_all(store::EXCEL_FILE);
            c.spoil();
            const bool was_directory = std::filesystem::is_directory(store::EXCEL_FILE);
            const std::string before = file_bytes(store::EXCEL_FILE);
            // The ID has to be all digits: any other is refused before the file is opened, and the
            // read failure would not be reached.
            const FormTexts typed = {"日付", "101", "氏名", "東京都", "市", "女性", "電話"};
            set_form(typed);

            testing::internal::CaptureStderr();
            BoxAnswerer answerer;
            click(button);
            const std::string error_output = testing::internal::GetCapturedStderr();

            ui_test::expect_error_box(answerer, error_output, ui::LOAD_FAILED_TEXT);

            EXPECT_EQ(std::filesystem::is_directory(store::EXCEL_FILE), was_directory);
            EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
            EXPECT_EQ(form(), typed);
            EXPECT_EQ(root().findChild<QWidget*>(QStringLiteral("top")), nullptr) << "no list window opens";
        }
    }
}

}  // namespace

// Damaged and hostile files: every action ends with the error box and leaves the file as it was.
TEST_F(ReadFailureTest, HostileFilesEndEveryActionWithTheErrorBox)
{
    const auto files = test_support::hostile_files();
    for (const char* button : {"register_button", "search_button", "update_button", "list_button"}) {
        for (const auto& file : files) {
            SCOPED_TRACE(std::string(button) + ", data file holding " + file.what);
            test_support::write_file(store::EXCEL_FILE, file.bytes);
            id->setText(QStringLiteral("101"));

            testing::internal::CaptureStderr();
            BoxAnswerer answerer;
            // A file whose row 1 reads but is no header is first asked about; agreed to, the
            // change then fails as it reads on.
            answerer.press(ui::SAVE_BUTTON_TEXT);
            click(button);
            // The output is not looked at, but the capture has to be ended before the next round
            // can start another.
            testing::internal::GetCapturedStderr();

            ASSERT_GE(answerer.boxes().size(), 1u);
            ASSERT_LE(answerer.boxes().size(), 2u);
            // One box is the error alone; two are the question, answered with save, and then the
            // error.
            if (answerer.boxes().size() == 2) {
                EXPECT_EQ(answerer.boxes().front().title, ui::CONFIRM_TITLE);
            }
            EXPECT_EQ(answerer.boxes().back().title, ui::ERROR_TITLE);
            ui_test::expect_failure_text(answerer.boxes().back().text, ui::LOAD_FAILED_TEXT);
            EXPECT_EQ(file_bytes(store::EXCEL_FILE), file.bytes);
            EXPECT_EQ(root().findChild<QWidget*>(QStringLiteral("top")), nullptr);
        }
    }
}
