// A spreadsheet program has data.xlsx open: before register or update saves, the user is asked,
// as that program's next save would undo the change.
#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>

#include "store/record_store.h"
#include "support/temp_dir.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using ui_test::BoxAnswerer;
using ui_test::file_bytes;

class OpenElsewhereTest : public ui_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
    }

    // Expects the question, answered as `answerer` was told to, to be the only box shown.
    void expect_question(const BoxAnswerer& answerer, const QString& holder, const std::string& what)
    {
        ASSERT_FALSE(lock_file_.isEmpty());
        ASSERT_FALSE(answerer.boxes().empty()) << what;
        const ui_test::ShownBox& box = answerer.boxes().front();
        EXPECT_EQ(box.title, ui::CONFIRM_TITLE) << what;
        EXPECT_EQ(box.text, ui::open_elsewhere_text(holder, lock_file_,
                                                    QString::fromStdString(fs::canonical(fs::current_path()).string())))
            << what;
        // The question names the lock file and says it may be left over from a crash.
        EXPECT_TRUE(box.text.contains(QStringLiteral("「") + lock_file_ + QStringLiteral("」"))) << what;
        EXPECT_EQ(box.icon, QMessageBox::Question) << what;
        EXPECT_EQ(box.buttons, (std::vector<QString>{ui::SAVE_BUTTON_TEXT, ui::DONT_SAVE_BUTTON_TEXT})) << what;
        EXPECT_EQ(box.default_button, ui::DONT_SAVE_BUTTON_TEXT) << what;
        EXPECT_EQ(box.escape_button, ui::DONT_SAVE_BUTTON_TEXT) << what;
    }

    // "保存しない", by click, Return or Escape, for register and update: nothing is written,
    // nothing else is shown and the form stays.
    void expect_not_saved_on_every_answer(const QString& holder)
    {
        const std::string before = file_bytes(store::EXCEL_FILE);
        const ui_test::FormTexts typed = {"2026-12-24", "101", "新しい名前", "東京都", "港区", "女性", "0300"};
        struct Answer {
            const char* how;
            int key;
        };
        for (const Answer answer : {Answer{"click", 0}, Answer{"Return", Qt::Key_Return}, Answer{"Escape", Qt::Key_Escape}}) {
            for (const char* button : {"register_button", "update_button"}) {
                const std::string what = std::string(answer.how) + " / " + button;
                // Not after a search of another ID: no question about a slip comes first.
                click("clear_button");
                set_form(typed);
                BoxAnswerer answerer;
                if (answer.key)
                    answerer.press_key(answer.key);
                else
                    answerer.press(ui::DONT_SAVE_BUTTON_TEXT);
                click(button);
                expect_question(answerer, holder, what);
                EXPECT_EQ(answerer.boxes().size(), 1u) << what;
                EXPECT_EQ(file_bytes(store::EXCEL_FILE), before) << what;
                EXPECT_EQ(form(), typed) << what;
            }
        }
    }

    // "保存する" saves as usual: register, then update, each followed by its own message.
    void expect_saved_when_told(const QString& holder)
    {
        set_form({"", "", "登録する人", "", "", "男性", ""});
        {
            BoxAnswerer answerer;
            answerer.press(ui::SAVE_BUTTON_TEXT);
            click("register_button");
            expect_question(answerer, holder, "register");
            ASSERT_EQ(answerer.boxes().size(), 2u);
            EXPECT_EQ(answerer.boxes()[1].title, ui::REGISTERED_TITLE);
        }
        EXPECT_NE(ui_test::listed_data_file().find("\t登録する人\t"), std::string::npos);
        set_form({"R8.1.1", "205", "変更した人", "ムー大陸", "市", "不明", "0120"});
        {
            BoxAnswerer answerer;
            answerer.press(ui::SAVE_BUTTON_TEXT);
            click("update_button");
            expect_question(answerer, holder, "update");
            ASSERT_EQ(answerer.boxes().size(), 2u);
            EXPECT_EQ(answerer.boxes()[1].title, ui::UPDATED_TITLE);
        }
        EXPECT_NE(ui_test::listed_data_file().find("\t205\t変更した人\t"), std::string::npos);
    }

    // The spreadsheet program's lock file that the question names.
    QString lock_file_ = QStringLiteral(".~lock.data.xlsx#");

    // Search and list only read: they never ask.
    void expect_no_question_for_reading()
    {
        id->setText(QStringLiteral("205"));
        for (const char* button : {"search_button", "list_button"}) {
            BoxAnswerer answerer;
            click(button);
            EXPECT_TRUE(answerer.boxes().empty()) << button;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window != &root())
                window->close();
        }
    }
};

}  // namespace

TEST_F(OpenElsewhereTest, LockFilesOfSpreadsheetProgramsMakeTheWindowAsk)
{
    struct Case {
        const char* program;
        const char* lock_file;
        std::string content;
        QString holder;
    };
    const std::string garbled_name = std::string("\x05\x82\xa0\x82\xa2\x82", 6);
    const std::vector<Case> cases = {
        {"LibreOffice", ".~lock.data.xlsx#", "山田 太郎,yamada,office-pc,24.12.2026 10:00,file:///home/yamada/.config/libreoffice/4;",
         QStringLiteral("yamada")},
        {"LibreOffice without a user name", ".~lock.data.xlsx#", ",,office-pc,24.12.2026 10:00,file:///x;", QString()},
        {"an owner file", "~$data.xlsx", std::string("\x06suzuki") + std::string(100, ' '), QStringLiteral("suzuki")},
        {"an owner file in another code page", "~$data.xlsx", garbled_name + std::string(48, ' ') + std::string("\x02\x00", 2) +
                                                                  std::string("\x71\x5c\x30\x75", 4), QStringLiteral("山田")},
        {"an owner file without a name", "~$data.xlsx", std::string(3, '\0'), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        test_support::write_file(c.lock_file, c.content);
        lock_file_ = QString::fromUtf8(c.lock_file);
        expect_not_saved_on_every_answer(c.holder);
        expect_no_question_for_reading();
        fs::remove(c.lock_file);
    }
    test_support::write_file(".~lock.data.xlsx#", cases[0].content);
    lock_file_ = QStringLiteral(".~lock.data.xlsx#");
    expect_saved_when_told(cases[0].holder);
}

// LibreOffice itself holds the file open, run headless and driven through its own scripting
// bridge, and writes its lock file as it does for a user. The tests start LibreOffice of the
// Linux machine they run on, which a Windows program cannot.
#ifndef _WIN32
TEST_F(OpenElsewhereTest, LibreOfficeHoldingTheFileMakesTheWindowAsk)
{
    if (std::system("command -v soffice >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "LibreOffice is not installed (see scripts/packages-test.txt)";
    if (std::system("/usr/bin/python3 -c 'import uno' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-uno is not installed (see scripts/packages-test.txt)";

    QProcess office;
    office.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(MEIBO_OPEN_IN_LIBREOFFICE), QString::fromUtf8(store::EXCEL_FILE),
                  QString::fromStdString((dir_.path() / "lo-profile").string())});
    struct Closer {
        QProcess& process;
        ~Closer()
        {
            process.write("\n");
            process.closeWriteChannel();
            if (!process.waitForFinished(60000)) {
                process.terminate();
                if (!process.waitForFinished(10000))
                    process.kill();
                process.waitForFinished();
            }
        }
    } closer{office};
    ASSERT_TRUE(office.waitForStarted());
    while (!office.canReadLine() && office.waitForReadyRead(180000)) {
    }
    ASSERT_EQ(office.readLine().trimmed(), QByteArray("open")) << office.readAllStandardError().toStdString();
    ASSERT_TRUE(fs::exists(".~lock.data.xlsx#")) << "LibreOffice wrote no lock file";
    // LibreOffice names the user by their login.
    const QString user = QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name);

    expect_not_saved_on_every_answer(user);
    expect_no_question_for_reading();
    expect_saved_when_told(user);

    office.write("\n");
    office.closeWriteChannel();
    ASSERT_TRUE(office.waitForFinished(60000));
    EXPECT_EQ(office.readAllStandardOutput().trimmed(), QByteArray("closed"));
    EXPECT_FALSE(fs::exists(".~lock.data.xlsx#"));
    EXPECT_NE(ui_test::listed_data_file().find("\t205\t変更した人\t"), std::string::npos);
}
#endif
