#include <cerrno>
#include <string>
#include <vector>

#include <QLineEdit>

#include "store/data_file_lock.h"
#include "store/file_calls_posix.h"
#include "store/messages.h"
#include "store/record_store.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;

class SaveFailureTest : public ui_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
    }
};

// Each step of saving, failing as the system would report it.
struct FailingStep {
    const char* step;
    store::FileCalls calls;
    const char* cause;
};

const std::vector<FailingStep> failing_steps = {
    {"write",
     {[](int, const void*, size_t) -> ssize_t {
          errno = ENOSPC;
          return -1;
      },
      ::fsync, ::rename},
     store::messages::DISK_FULL},
    {"flush",
     {::write,
      [](int) {
          errno = EIO;
          return -1;
      },
      ::rename},
     store::messages::WRITE_FAILED},
    // Putting the file in place: by exchanging names, or by a rename where that is not offered.
    {"rename",
     {::write, ::fsync,
      [](const char*, const char*) {
          errno = EROFS;
          return -1;
      },
      ::link,
      [](int, const char*, int, const char*, unsigned) {
          errno = EROFS;
          return -1;
      }},
     store::messages::WRITE_FORBIDDEN},
};

struct Action {
    const char* button;
    QString what_failed;
};

}  // namespace

TEST_F(SaveFailureTest, AFailedStepOfSavingIsShownAndChangesNothing)
{
    const std::vector<Action> actions = {
        {"register_button", ui::REGISTER_SAVE_FAILED_TEXT},
        {"update_button", ui::UPDATE_SAVE_FAILED_TEXT},
    };
    const std::string before = file_bytes(store::EXCEL_FILE);
    for (const auto& step : failing_steps) {
        for (const auto& action : actions) {
            const std::string what = std::string(step.step) + " / " + action.button;
            const ui_test::FormTexts typed = {"2026-12-24", "101", "名前", "東京都", "港区", "女性", "0300"};
            set_form(typed);
            store::ScopedFileCalls failing(step.calls);
            BoxAnswerer answerer;
            click(action.button);

            ASSERT_EQ(answerer.boxes().size(), 1u) << what;
            const auto& box = answerer.boxes().front();
            EXPECT_EQ(box.title, ui::ERROR_TITLE) << what;
            ui_test::expect_failure_text(box.text, action.what_failed);
            EXPECT_TRUE(box.text.contains(QString::fromUtf8(step.cause))) << what << ": " << box.text.toStdString();
            EXPECT_EQ(file_bytes(store::EXCEL_FILE), before) << what;
            EXPECT_EQ(test_support::directory_listing(dir_.path()), std::vector<std::string>{"data.xlsx"}) << what;
            EXPECT_EQ(form(), typed) << what;
        }
    }
}

TEST_F(SaveFailureTest, AnotherCopyHoldingTheFileTooLongIsShownAndChangesNothing)
{
    const std::string before = file_bytes(store::EXCEL_FILE);
    store::DataFileLock other_copy;
    id->setText(QStringLiteral("101"));
    for (const char* button : {"register_button", "update_button"}) {
        BoxAnswerer answerer;
        click(button);
        ASSERT_EQ(answerer.boxes().size(), 1u) << button;
        EXPECT_EQ(answerer.boxes().front().title, ui::ERROR_TITLE) << button;
        EXPECT_TRUE(answerer.boxes().front().text.contains(QString::fromUtf8(store::messages::BUSY))) << button;
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before) << button;
    }
}

// While a box is open the user may take their time: no other copy must wait for that.
TEST_F(SaveFailureTest, NoBoxIsShownWhileTheFileIsLocked)
{
    id->setText(QStringLiteral("404"));
    for (const char* button : {"register_button", "update_button"}) {
        bool lock_free = false;
        BoxAnswerer answerer([&] {
            try {
                store::DataFileLock other_copy(std::chrono::milliseconds(0));
                lock_free = true;
            } catch (const store::StoreError&) {
            }
        });
        click(button);
        ASSERT_EQ(answerer.boxes().size(), 1u) << button;
        EXPECT_TRUE(lock_free) << button;
    }
}

// A sheet that reads well but cannot be changed: the user is told the change was refused, not
// that the file could not be read, and search still works.
TEST_F(SaveFailureTest, ARefusedChangeIsShownAsSuchAndChangesNothing)
{
    const std::string latin1_sheet =
        R"(<?xml version="1.0" encoding="ISO-8859-1"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
        R"(<row r="1"><c r="B1" t="inlineStr"><is><t>ID</t></is></c></row>)"
        R"(<row r="2"><c r="B2"><v>101</v></c><c r="C2" t="inlineStr"><is><t>Yamada</t></is></c></row>)"
        R"(</sheetData></worksheet>)";
    test_support::write_file(store::EXCEL_FILE, test_support::workbook_with_sheet(latin1_sheet));
    const std::string before = file_bytes(store::EXCEL_FILE);

    id->setText(QStringLiteral("101"));
    {
        BoxAnswerer answerer;
        click("search_button");
        EXPECT_TRUE(answerer.boxes().empty());
        EXPECT_EQ(name->text(), QStringLiteral("Yamada"));
    }
    const std::vector<Action> actions = {
        {"register_button", ui::REGISTER_REFUSED_TEXT},
        {"update_button", ui::UPDATE_REFUSED_TEXT},
    };
    for (const auto& action : actions) {
        id->setText(QStringLiteral("101"));
        name->setText(QStringLiteral("Suzuki"));
        BoxAnswerer answerer;
        // Row 1 is no header: agreed to write into it all the same (asked once, before the first).
        answerer.press(ui::SAVE_BUTTON_TEXT);
        click(action.button);
        const std::size_t questions = action.what_failed == ui::REGISTER_REFUSED_TEXT ? 1 : 0;
        ASSERT_EQ(answerer.boxes().size(), questions + 1) << action.button;
        const auto& box = answerer.boxes().back();
        ui_test::expect_failure_text(box.text, action.what_failed);
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(store::messages::SHEET_NOT_EDITABLE))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(store::messages::SHEET_NOT_EDITABLE))) << box.text.toStdString();
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before) << action.button;
    }
}
