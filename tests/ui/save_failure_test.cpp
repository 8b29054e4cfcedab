/*
 * Makes register and update fail to save in three ways: a file system that reports an error at one
 * step, a lock another copy holds, and a sheet that can be read but not edited. Each of these
 * tests keeps the data file's bytes from before the click and compares them afterwards, so a
 * partly made change would show. The first builds its own window around the faulty file system,
 * while the other two use the fixture's window. The last test needs no window and checks only the
 * wording of the lock wait.
 */
#include <cerrno>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "lease/data_file_lock.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/cause_texts.h"
#include "ui/texts.h"
#include "ui_test_support.h"

#include "support/faulty_file_system.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;
using ui_test::find;

class SaveFailureTest : public ui_test::WindowTest {
protected:
    // Each test starts from a workbook that can be read and changed; a test that needs another
    // sheet writes over it.
    void SetUp() override
    {
        WindowTest::SetUp();
        test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
    }
};

// Each step of saving, failing as the system would report it.
struct FailingStep {
    const char* step;
    test_support::Call call;
    // What the file system reports at that step, while cause is the reason the user has to be
    // given for it: no_space, for example, has to come out as disk_full.
    store::FsError error;
    store::Cause cause;
};

const std::vector<FailingStep> failing_steps = {
    {"write", test_support::Call::write, store::FsError::no_space, store::Cause::disk_full},
    {"flush", test_support::Call::sync, store::FsError::failed, store::Cause::write_failed},
    {"move into place", test_support::Call::rename, store::FsError::read_only, store::Cause::write_forbidden},
};

struct Action {
    // The button decides the text about what failed, and the failing step decides the cause; the
    // box has to give both.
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
        // Holds step by reference and is declared before the window that uses it. Both end with
        // this round of the loop, the window first.
        test_support::FaultyFileSystem failing([&step](test_support::Call call, const std::string& path)
                                                   -> std::optional<store::FsResult> {
            // The step fails only for the new data file or for the move onto the data file's name.
            // Calls on other paths get nullopt and are not made to fail, so the failure comes from
            // the step under test.
            const bool new_file = test_support::is_new_data_file(path);
            const bool move = call == test_support::Call::rename && path.ends_with(store::EXCEL_FILE);
            if (call == step.call && (new_file || move))
                return test_support::fails_with(step.error);
            return std::nullopt;
        });
        ui::MainWindow window(failing);
        window.root.show();
        for (const auto& action : actions) {
            const std::string what = std::string(step.step) + " / " + action.button;
            const ui_test::FormTexts typed = {"2026-12-24", "101", "名前", "東京都", "港区", "女性", "0300"};
            ui_test::set_form(window.root, typed);
            BoxAnswerer answerer;
            // Looks the button up in this round's window, because the fixture's own window does
            // not use the faulty file system.
            find<QPushButton>(window.root, action.button)->click();

            ASSERT_EQ(answerer.boxes().size(), 1u) << what;
            const auto& box = answerer.boxes().front();
            EXPECT_EQ(box.title, ui::ERROR_TITLE) << what;
            ui_test::expect_failure_text(box.text, action.what_failed);
            EXPECT_TRUE(box.text.contains(ui::cause_text(step.cause))) << what << ": " << box.text.toStdString();
            EXPECT_EQ(file_bytes(store::EXCEL_FILE), before) << what;
            // Nothing may be left beside the data file, such as the new file whose write, flush or
            // move failed.
            EXPECT_EQ(test_support::directory_listing(dir_.path()), std::vector<std::string>{"data.xlsx"}) << what;
            EXPECT_EQ(ui_test::form_of(window.root), typed) << what;
        }
    }
}

// Another copy keeps the lock: the change waits, showing a window after a second that names the
// other copy and lets the user stop waiting; stopped, nothing is saved and nothing more is said.
TEST_F(SaveFailureTest, WaitingForAnotherCopyShowsItAndCanBeStopped)
{
    const std::string before = file_bytes(store::EXCEL_FILE);
    store::FileSystem& fs = store::system_file_system();
    // Lives to the end of the test, so both buttons meet a lock that is already taken.
    store::DataFileLock other_copy(fs, test_support::locate_data_file(fs));
    id->setText(QStringLiteral("101"));
    name->setText(QStringLiteral("待つ人"));
    for (const char* button : {"register_button", "update_button"}) {
        bool shown = false;
        QTimer stopper;
        // The click below does not return while the change waits, so the wait has to be stopped
        // from a timer that runs during it. Ticks that come before the dialog is visible do
        // nothing, and the next one looks again 50 ms later.
        QObject::connect(&stopper, &QTimer::timeout, [&] {
            auto* waiting = root().findChild<QProgressDialog*>(QStringLiteral("lock_wait_dialog"));
            if (!waiting || !waiting->isVisible())
                return;
            shown = true;
            EXPECT_EQ(waiting->windowTitle(), ui::LOCK_WAIT_TITLE);
            EXPECT_TRUE(waiting->labelText().startsWith(QStringLiteral("別の meibo（コンピューター「")))
                << waiting->labelText().toStdString();
            waiting->cancel();
        });
        stopper.start(50);
        BoxAnswerer answerer;
        click(button);
        // Without this the checks in the timer could be passed over: had the dialog never been
        // seen, none of them would have run.
        EXPECT_TRUE(shown) << button;
        EXPECT_TRUE(answerer.boxes().empty()) << button;
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before) << button;
        // Index 2 is the name, after the date and the ID; stopping the wait must not clear what
        // the user typed.
        EXPECT_EQ(form()[2], QStringLiteral("待つ人")) << button;
    }
}

// A sheet that reads well but cannot be changed: the user is told the change was refused, not
// that the file could not be read, and search still works.
TEST_F(SaveFailureTest, ARefusedChangeIsShownAsSuchAndChangesNothing)
{
    // Declares ISO-8859-1 but holds only ASCII characters, so the name reads back as Yamada. Row 1
    // has an ID cell and no other heading, which is not enough to count as the header.
    const std::string latin1_sheet =
        R"(<?xml version="1.0" encoding="ISO-8859-1"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
        R"(<row r="1"><c r="B1" t="inlineStr"><is><t>ID</t></is></c></row>)"
        R"(<row r="2"><c r="B2"><v>101</v></c><c r="C2" t="inlineStr"><is><t>Yamada</t></is></c></row>)"
        R"(</sheetData></worksheet>)";
    test_support::write_file(store::EXCEL_FILE, test_support::workbook_with_sheet(latin1_sheet));
    const std::string before = file_bytes(store::EXCEL_FILE);

    id->setText(QStringLiteral("101"));
    {
        // The block ends this answerer before the loop below makes its own.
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
        // Register comes first and meets the question, so it shows two boxes, the question and the
        // refusal. Update follows in the same window and shows the refusal alone.
        const std::size_t questions = action.what_failed == ui::REGISTER_REFUSED_TEXT ? 1 : 0;
        ASSERT_EQ(answerer.boxes().size(), questions + 1) << action.button;
        const auto& box = answerer.boxes().back();
        ui_test::expect_failure_text(box.text, action.what_failed);
        EXPECT_TRUE(box.text.contains(ui::cause_text(store::Cause::sheet_not_editable))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(ui::cause_text(store::Cause::sheet_not_editable))) << box.text.toStdString();
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before) << action.button;
    }
}

// How long the other copy has held the lock, as measured here, in the wait's words.
TEST(LockWaitText, SaysSinceWhenInMinutesAndHoursAgo)
{
    const struct {
        // Minutes and hours are rounded down. 180 seconds give 3 minutes, and 3 * 3600 + 5 * 60 +
        // 59 = 11159 seconds give 3 hours 5 minutes with the last 59 seconds dropped. Exactly 3
        // hours name no minutes, and less than a minute gets words without a number.
        long long held_for;  // seconds; negative: not known
        QString since;
    } cases[] = {
        {-1, QString()},
        {59, QStringLiteral("少し前から")},
        {180, QStringLiteral("3分前から")},
        {3 * 3600, QStringLiteral("3時間前から")},
        {3 * 3600 + 5 * 60 + 59, QStringLiteral("3時間5分前から")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ui::held_since_text(c.held_for), c.since) << c.held_for;
        // The 12 is the time waited so far and is shown apart from the time the lock has been
        // held. With held_for at -1 the since part is empty, and the sentence has to read on
        // without it.
        const QString text = ui::lock_wait_text(QStringLiteral("PC-1"), c.held_for, 12);
        EXPECT_TRUE(text.startsWith(QStringLiteral("別の meibo（コンピューター「PC-1」）が") + c.since + QStringLiteral("名簿を使用中です。")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("（12秒経過）。"))) << text.toStdString();
    }
}
