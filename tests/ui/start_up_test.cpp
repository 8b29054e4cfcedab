#include <cerrno>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QProcess>
#include <QtTest/QTest>

#include "store/record_store.h"
#include "support/temp_dir.h"
#include "ui/cause_texts.h"
#include "ui/start_up.h"
#include "ui/texts.h"
#include "ui_test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "support/faulty_file_system.h"
#endif

namespace {

using ui_test::BoxAnswerer;

class StartUpTest : public testing::Test {
protected:
    test_support::InTempDir dir_;
};

// Windows removes no folder that is a working directory, and makes its files without
// mkostemp: both tests are POSIX only.
#ifndef _WIN32
bool main_window_visible()
{
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == ui::WINDOW_TITLE)
            return true;
    return false;
}

TEST_F(StartUpTest, DataFileThatCannotBeCreatedIsShownAndEndsTheProgramBeforeAnyWindow)
{
    // Even root cannot create a file in a directory that no longer exists.
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(dir_.path() / "gone");

    bool window_while_open = true;
    BoxAnswerer answerer([&] { window_while_open = main_window_visible(); });
    EXPECT_EQ(ui::run(), 1);

    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::ERROR_TITLE);
    EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Critical);
    // The folder that is gone is named by the path it had.
    const QString gone = QString::fromStdString((std::filesystem::canonical(dir_.path()) / "gone").string());
    ui_test::expect_failure_text(answerer.boxes()[0].text, ui::CREATE_FAILED_TEXT, gone);
    EXPECT_TRUE(answerer.boxes()[0].text.endsWith(ui::cause_text(store::Cause::folder_missing, gone) +
                                                  QStringLiteral("。")))
        << answerer.boxes()[0].text.toStdString();
    EXPECT_FALSE(window_while_open);
    EXPECT_FALSE(main_window_visible());
}

// Started in a folder the user may not write in (a menu starting it in "/", say): the message
// names the folder and says what to do, in Japanese only.
TEST_F(StartUpTest, AFolderThatCannotBeWrittenIsNamedWithWhatToDo)
{
    test_support::FaultyFileSystem refusing([](test_support::Call call, const std::string&) -> std::optional<store::FsResult> {
        if (call == test_support::Call::create)
            return test_support::fails_with(store::FsError::access_denied);
        return std::nullopt;
    });
    ui_test::BoxAnswerer answerer;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui::run(refusing), 1);
    const std::string error_output = testing::internal::GetCapturedStderr();

    ui_test::expect_error_box(answerer, error_output, ui::CREATE_FAILED_TEXT);
    const QString folder = QString::fromStdString(std::filesystem::canonical(dir_.path()).string());
    EXPECT_EQ(answerer.boxes()[0].text.section(u'\n', 2),
              ui::cause_text(store::Cause::folder_not_writable, folder) + QStringLiteral("。"));
    EXPECT_FALSE(std::filesystem::exists(store::EXCEL_FILE));
    // The log keeps what the system said.
    EXPECT_NE(error_output.find("failure made by the test"), std::string::npos) << error_output;
}

#endif

#ifdef _WIN32
// Whether this desktop shows a window titled WINDOW_TITLE.
bool window_shown()
{
    const HWND window = FindWindowW(nullptr, reinterpret_cast<const wchar_t*>(ui::WINDOW_TITLE.utf16()));
    return window && IsWindowVisible(window);
}

TEST_F(StartUpTest, ProgramCreatesTheDataFileAndShowsItsWindow)
{
    QProcess meibo;
    meibo.setWorkingDirectory(QString::fromStdWString(dir_.path().wstring()));
    meibo.start(QStringLiteral(MEIBO_BINARY), {});
    ASSERT_TRUE(meibo.waitForStarted()) << meibo.errorString().toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return meibo.state() != QProcess::Running || window_shown(); }, 30000));
    ASSERT_EQ(meibo.state(), QProcess::Running) << meibo.readAllStandardError().toStdString();
    ASSERT_TRUE(window_shown());
    EXPECT_EQ(ui_test::listed_data_file(), ui_test::header_line());

    // Asks the window to close, as the close button does.
    meibo.terminate();
    EXPECT_TRUE(meibo.waitForFinished());
}
#else
// Whether the X server at `display` shows a window titled WINDOW_TITLE.
bool window_shown(const QString& display)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-name"), ui::WINDOW_TITLE});
    return xwininfo.waitForFinished() && xwininfo.exitStatus() == QProcess::NormalExit && xwininfo.exitCode() == 0 &&
           xwininfo.readAllStandardOutput().contains("IsViewable");
}

TEST_F(StartUpTest, ProgramCreatesTheDataFileAndShowsItsWindowOnARealXServer)
{
    QProcess xvfb;
    // Without -noreset the server resets whenever its last client leaves, and a polling
    // xwininfo that leaves while meibo connects would make meibo's connection fail.
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                         QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), QStringLiteral("1024x768x24")});
    ASSERT_TRUE(xvfb.waitForStarted()) << "Xvfb is needed";
    // Xvfb picks a free display and writes its number once it accepts clients.
    ASSERT_TRUE(QTest::qWaitFor([&] { return xvfb.canReadLine() || xvfb.state() != QProcess::Running; }, 20000));
    ASSERT_TRUE(xvfb.canReadLine()) << xvfb.readAllStandardError().toStdString();
    const QString display = QLatin1Char(':') + QString::fromLatin1(xvfb.readLine()).trimmed();

    QProcess meibo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    meibo.setProcessEnvironment(environment);
    meibo.setWorkingDirectory(QString::fromStdString(dir_.path().string()));
    meibo.start(QStringLiteral(MEIBO_BINARY), {});
    ASSERT_TRUE(meibo.waitForStarted());

    EXPECT_TRUE(QTest::qWaitFor([&] { return meibo.state() != QProcess::Running || window_shown(display); }, 30000));
    ASSERT_EQ(meibo.state(), QProcess::Running) << meibo.readAllStandardError().toStdString() << "\nXvfb: " << xvfb.readAllStandardError().toStdString();
    ASSERT_TRUE(window_shown(display));
    EXPECT_EQ(ui_test::listed_data_file(), ui_test::header_line());

    meibo.terminate();
    EXPECT_TRUE(meibo.waitForFinished());
    xvfb.terminate();
    EXPECT_TRUE(xvfb.waitForFinished());
}
#endif

}  // namespace
