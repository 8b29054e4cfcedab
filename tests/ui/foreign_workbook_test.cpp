// A data.xlsx that does not start with the register's header may be some other workbook of the
// same name: the first change of a run asks before writing into it.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>

#include "store/record_store.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/cause_texts.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;


// A household-accounts book: 日付, 品目, 金額.
std::string household_accounts()
{
    return test_support::workbook_with_sheet(test_support::sheet(
        "<row r=\"1\">" + test_support::text_cell("A1", "日付") + test_support::text_cell("B1", "品目") + test_support::text_cell("C1", "金額") + "</row>" +
        "<row r=\"2\">" + test_support::text_cell("A2", "2026/12/01") + test_support::text_cell("B2", "食費") + "<c r=\"C2\"><v>1200</v></c></row>"));
}

class ForeignWorkbookTest : public ui_test::WindowTest {
protected:
    QString folder() const
    {
        return QString::fromStdString(std::filesystem::canonical(std::filesystem::current_path()).string());
    }

    void expect_question(const ui_test::ShownBox& box)
    {
        EXPECT_EQ(box.title, ui::CONFIRM_TITLE);
        EXPECT_EQ(box.text, ui::not_a_register_text(folder(), QStringLiteral("Sheet1")));
        EXPECT_TRUE(box.text.contains(folder())) << "names the folder in full";
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.buttons, (std::vector<QString>{ui::SAVE_BUTTON_TEXT, ui::DONT_SAVE_BUTTON_TEXT}));
        EXPECT_EQ(box.default_button, ui::DONT_SAVE_BUTTON_TEXT);
        EXPECT_EQ(box.escape_button, ui::DONT_SAVE_BUTTON_TEXT);
    }
};

}  // namespace

TEST_F(ForeignWorkbookTest, TheFirstChangeAsksOnceAndTheDefaultWritesNothing)
{
    test_support::write_file(store::EXCEL_FILE, household_accounts());
    const std::string before = file_bytes(store::EXCEL_FILE);
    const ui_test::FormTexts typed = {"2026/12/24", "", "山田", "東京都", "港区", "男性", "03"};

    // Search and list only read: no question.
    id->setText(QStringLiteral("101"));
    for (const char* button : {"search_button", "list_button"}) {
        BoxAnswerer answerer;
        click(button);
        for (const auto& box : answerer.boxes())
            EXPECT_NE(box.title, ui::CONFIRM_TITLE) << button;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != &root())
            window->close();
    }

    // The default answer, by Return or Escape, for register and update alike: nothing written.
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        for (const char* button : {"register_button", "update_button"}) {
            SCOPED_TRACE(button);
            set_form(typed);
            id->setText(QStringLiteral("101"));
            BoxAnswerer answerer;
            answerer.press_key(key);
            click(button);
            ASSERT_EQ(answerer.boxes().size(), 1u);
            expect_question(answerer.boxes().front());
            EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        }
    }

    // Agreed to, the change is made; no further change of this run asks again.
    set_form(typed);
    {
        BoxAnswerer answerer;
        answerer.press(ui::SAVE_BUTTON_TEXT);
        click("register_button");
        ASSERT_EQ(answerer.boxes().size(), 2u);
        expect_question(answerer.boxes().front());
        EXPECT_EQ(answerer.boxes()[1].title, ui::REGISTERED_TITLE);
    }
    set_form(typed);
    {
        BoxAnswerer answerer;
        click("register_button");
        ASSERT_EQ(answerer.boxes().size(), 1u);
        EXPECT_EQ(answerer.boxes().front().title, ui::REGISTERED_TITLE);
    }
    const std::string listed = ui_test::listed_data_file();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 4);
}

TEST_F(ForeignWorkbookTest, ARegisterIsNotAskedAbout)
{
    test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
    set_form({"", "", "山田", "", "", "男性", ""});
    BoxAnswerer answerer;
    click("register_button");
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes().front().title, ui::REGISTERED_TITLE);
}

// A chartsheet shown on opening: said in Japanese throughout, with the folder and what to do.
TEST_F(ForeignWorkbookTest, AChartsheetMadeActiveIsToldInJapanese)
{
    // Not copy_file: mingw-w64's overwrites no file, finding every two files the same (no inodes).
    test_support::write_file(store::EXCEL_FILE, test_support::read_file(test_support::fixture("lxw_chartsheet01.xlsx")));
    const std::string before = file_bytes(store::EXCEL_FILE);
    for (const char* button : {"search_button", "list_button", "register_button", "update_button"}) {
        SCOPED_TRACE(button);
        id->setText(QStringLiteral("101"));
        BoxAnswerer answerer;
        testing::internal::CaptureStderr();
        click(button);
        const std::string error_output = testing::internal::GetCapturedStderr();
        ui_test::expect_error_box(answerer, error_output, ui::LOAD_FAILED_TEXT);
        EXPECT_TRUE(answerer.boxes().front().text.contains(ui::cause_text(store::Cause::not_a_worksheet)));
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
    }
}

// A memo sheet left active beside two registers: which register was meant is unknown, so the
// memo stays the sheet in use, and the question names it.
TEST_F(ForeignWorkbookTest, TheQuestionNamesTheSheetToBeWritten)
{
    const std::string register_sheet = test_support::sheet("<row r=\"1\">" + test_support::text_cell("A1", "日付") +
                                                           test_support::text_cell("B1", "ID") + test_support::text_cell("C1", "氏名") +
                                                           test_support::text_cell("D1", "都道府県") + test_support::text_cell("E1", "市町村") +
                                                           test_support::text_cell("F1", "性別") + test_support::text_cell("G1", "電話番号") + "</row>");
    const std::string memo = test_support::sheet("<row r=\"1\">" + test_support::text_cell("A1", "覚え書き") + "</row>");
    test_support::write_file(store::EXCEL_FILE, test_support::workbook_with_sheets(
                                                    {{"名簿", register_sheet}, {"メモ", memo}, {"名簿(2)", register_sheet}}, 1));
    const std::string before = file_bytes(store::EXCEL_FILE);
    set_form({"", "", "山田", "", "", "男性", ""});
    BoxAnswerer answerer;
    answerer.press(ui::DONT_SAVE_BUTTON_TEXT);
    click("register_button");
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes().front().text, ui::not_a_register_text(folder(), QStringLiteral("メモ")));
    EXPECT_TRUE(answerer.boxes().front().text.contains(QStringLiteral("シート「メモ」に書き込みますか？")));
    EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
}
