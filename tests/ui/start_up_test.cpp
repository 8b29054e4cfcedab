#include <cerrno>
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QProcess>
#include <QtTest/QTest>

#include "store/file_calls_posix.h"
#include "store/messages.h"
#include "store/record_store.h"
#include "support/temp_dir.h"
#include "ui/start_up.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;

class StartUpTest : public testing::Test {
protected:
    test_support::InTempDir dir_;
};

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
    ui_test::expect_failure_text(answerer.boxes()[0].text, ui::CREATE_FAILED_TEXT, ui::FOLDER_UNKNOWN_TEXT);
    EXPECT_FALSE(window_while_open);
    EXPECT_FALSE(main_window_visible());
}

// Started in a folder the user may not write in (a menu starting it in "/", say): the message
// names the folder and says what to do, in Japanese only.
TEST_F(StartUpTest, AFolderThatCannotBeWrittenIsNamedWithWhatToDo)
{
    store::FileCalls calls = store::FileCalls::system();
    calls.mkostemp = [](char*, int) {
        errno = EACCES;
        return -1;
    };
    store::ScopedFileCalls refusing(calls);
    ui_test::BoxAnswerer answerer;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ui::run(), 1);
    const std::string error_output = testing::internal::GetCapturedStderr();

    ui_test::expect_error_box(answerer, error_output, ui::CREATE_FAILED_TEXT);
    const QString folder = QString::fromStdString(std::filesystem::canonical(dir_.path()).string());
    EXPECT_EQ(answerer.boxes()[0].text.section(u'\n', 2),
              QString::fromStdString(store::messages::folder_not_writable(folder.toStdString())) + QStringLiteral("。"));
    EXPECT_FALSE(std::filesystem::exists(store::EXCEL_FILE));
    // The log keeps the system's own words.
    EXPECT_NE(error_output.find(std::generic_category().message(EACCES)), std::string::npos) << error_output;
}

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

}  // namespace
