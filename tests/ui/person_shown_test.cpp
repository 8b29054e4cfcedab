// 変更 changes only the person 検索 showed: another program (openpyxl) changes the register between
// 検索 and 変更, as a spreadsheet user beside meibo would.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;

using Rows = std::vector<std::vector<std::string>>;

const std::vector<std::string> yamada = {"2026-12-24", "101", "山田 太郎", "東京都", "千代田区", "男性", "03-1111-1111"};
const std::vector<std::string> sato = {"2025-04-01", "102", "佐藤 次郎", "大阪府", "大阪市", "男性", "06-2222-2222"};

// The header row, then 山田 (101) in row 2 and 佐藤 (102) in row 3; without the header, 山田 in
// row 1, 佐藤 in row 2 and a second 101 below.
std::string register_xml(bool with_header)
{
    Rows rows = {yamada, sato};
    if (!with_header) {
        std::vector<std::string> other = sato;
        other[1] = "101";
        other[2] = "鈴木 三郎";
        rows.push_back(other);
    }
    std::string data;
    std::uint32_t number = 1;
    if (with_header) {
        data += ui_test::header_row_xml();
        ++number;
    }
    for (const auto& row : rows) {
        const std::string n = std::to_string(number++);
        data += "<row r=\"" + n + "\">";
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string ref = std::string(1, char('A' + i)) + n;
            data += i == store::id_column_index ? "<c r=\"" + ref + "\"><v>" + row[i] + "</v></c>"
                                                : test_support::text_cell(ref, row[i]);
        }
        data += "</row>";
    }
    return test_support::workbook_with_sheet(test_support::sheet(data));
}

// The data file's rows as list_all renders them, a vector of cells each.
Rows listed_rows()
{
    Rows rows;
    std::istringstream lines(test_support::list_all());
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');)
            cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

class PersonShownTest : public ui_test::WindowTest {
protected:
    // Runs the edits (one per line, see edit_with_openpyxl.py) on the data file in another process.
    static void edit_elsewhere(const std::string& edits)
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(MEIBO_EDIT_WITH_OPENPYXL), QString::fromUtf8(store::EXCEL_FILE)});
        ASSERT_TRUE(python.waitForStarted());
        python.write(edits.c_str());
        python.closeWriteChannel();
        ASSERT_TRUE(python.waitForFinished(60000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    }

    void search(const char* typed)
    {
        id->setText(QString::fromUtf8(typed));
        BoxAnswerer answerer;
        click("search_button");
        ASSERT_TRUE(answerer.boxes().empty()) << answerer.boxes()[0].text.toStdString();
    }
};

TEST_F(PersonShownTest, UpdateAsksBeforeWritingIntoARowThatHoldsSomeoneElse)
{
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-openpyxl is not installed (see scripts/packages-test.txt)";
    struct Case {
        const char* what;
        std::string edits;       // made elsewhere after 検索 101
        const char* field;       // the input the user changes after 検索: "female_radio" or "phone_entry"
        std::size_t row;         // the sheet row 変更 writes into
        QString question;        // the start of the question asked; empty: none
        QString current_name;    // the name the question gives as the file's now
    };
    const QString other_person = ui::other_person_heading(QStringLiteral("101"));
    const QString changed_elsewhere =
        ui::changed_elsewhere_heading(ui::record_name_text(QStringLiteral("101"), QStringLiteral("「山田 太郎」")));
    const std::vector<Case> cases = {
        {"the row retyped for another member",
         "set\tA2\t2025-04-01\nset\tC2\t佐藤 次郎\nset\tD2\t大阪府\nset\tE2\t大阪市\nset\tG2\t06-2222-2222\n",
         "female_radio", 2, other_person, QStringLiteral("佐藤 次郎")},
        {"the ID freed and drawn again", "delete\t2\nappend\t2027-01-05\t101\t鈴木 三郎\t京都府\t京都市\t男性\t075-3\n",
         "female_radio", 3, other_person, QStringLiteral("鈴木 三郎")},
        {"columns C:G sorted alone", "sort\tC:G\n", "female_radio", 2, other_person, QStringLiteral("佐藤 次郎")},
        {"two IDs swapped", "swap\tB2\tB3\n", "female_radio", 3, other_person, QStringLiteral("佐藤 次郎")},
        {"the whole rows sorted: the person moved with the ID", "sort\tA:G\n", "female_radio", 3, {}, {}},
        {"a field changed on both sides", "set\tG2\t03-2222-2222\n", "phone_entry", 2, changed_elsewhere,
         QStringLiteral("山田 太郎")},
        {"a field changed elsewhere only", "set\tG2\t03-2222-2222\n", "female_radio", 2, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::write_file(store::EXCEL_FILE, register_xml(true));
        search("101");
        edit_elsewhere(c.edits);
        const Rows edited = listed_rows();
        const std::string before = file_bytes(store::EXCEL_FILE);
        const bool typed_phone = std::string(c.field) == "phone_entry";
        if (typed_phone)
            phone->setText(QStringLiteral("03-3333-3333"));
        else
            female->click();

        Rows expected = edited;
        expected.at(c.row - 1).at(typed_phone ? 6 : 5) = typed_phone ? "03-3333-3333" : "女性";
        if (c.question.isEmpty()) {
            BoxAnswerer answerer;
            click("update_button");
            ASSERT_EQ(answerer.boxes().size(), 1u);
            EXPECT_EQ(answerer.boxes()[0].title, ui::UPDATED_TITLE) << answerer.boxes()[0].text.toStdString();
            EXPECT_EQ(listed_rows(), expected);
            continue;
        }
        for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
            BoxAnswerer answerer;
            answerer.press_key(key);
            click("update_button");
            ASSERT_EQ(answerer.boxes().size(), 1u) << "nothing follows the answer";
            const ui_test::ShownBox& box = answerer.boxes()[0];
            EXPECT_EQ(box.title, ui::CONFIRM_TITLE);
            EXPECT_TRUE(box.text.startsWith(c.question)) << box.text.toStdString();
            // The record is named as 検索 showed it and as the file holds it now.
            EXPECT_TRUE(box.text.contains(QStringLiteral("101")));
            EXPECT_TRUE(box.text.contains(QStringLiteral("「山田 太郎」")));
            EXPECT_TRUE(box.text.contains(QStringLiteral("「") + c.current_name + QStringLiteral("」")));
            EXPECT_EQ(box.default_button, ui::DONT_SAVE_BUTTON_TEXT);
            EXPECT_EQ(box.escape_button, ui::DONT_SAVE_BUTTON_TEXT);
            EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        }
        BoxAnswerer answerer;
        answerer.press(ui::SAVE_BUTTON_TEXT);
        click("update_button");
        ASSERT_EQ(answerer.boxes().size(), 2u);
        EXPECT_EQ(answerer.boxes()[1].title, ui::UPDATED_TITLE);
        // Only the field typed is written, into the row chosen.
        EXPECT_EQ(listed_rows(), expected);
        click("clear_button");
    }
}

// The question about another person gives the whole record three ways, and what a yes writes.
TEST_F(PersonShownTest, TheQuestionShowsTheWholeRecordAsShownAsNowAndAsTyped)
{
    if (std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3-openpyxl is not installed (see scripts/packages-test.txt)";
    test_support::write_file(store::EXCEL_FILE, register_xml(true));
    search("１０１");
    edit_elsewhere("swap\tB2\tB3\n");
    female->click();
    BoxAnswerer answerer;
    answerer.press(ui::DONT_SAVE_BUTTON_TEXT);
    click("update_button");
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].text,
              QStringLiteral("検索した後に、ID 101 の行が他で書き換えられ、検索したときとは別の人の記録になっているようです。\n\n"
                             "日付\n検索時：「2026-12-24」\n現在のファイル：「2025-04-01」\n入力：「2026-12-24」\n\n"
                             "ID：「101」\n\n"
                             "氏名\n検索時：「山田 太郎」\n現在のファイル：「佐藤 次郎」\n入力：「山田 太郎」\n\n"
                             "都道府県\n検索時：「東京都」\n現在のファイル：「大阪府」\n入力：「東京都」\n\n"
                             "市町村\n検索時：「千代田区」\n現在のファイル：「大阪市」\n入力：「千代田区」\n\n"
                             "性別\n検索時：「男性」\n現在のファイル：「男性」\n入力：「女性」\n\n"
                             "電話番号\n検索時：「03-1111-1111」\n現在のファイル：「06-2222-2222」\n入力：「03-1111-1111」\n\n"
                             "保存すると、入力で変更した項目（性別）だけをこの行に書き込み、ほかの項目は現在のファイルのままにします。\n\n"
                             "それでもこの行に保存しますか？"));
}

// Without a header row, 検索 and 変更 both look from row 1: the record 検索 shows is the one
// changed, and the duplicate ID below it is left alone.
TEST_F(PersonShownTest, WithoutAHeaderTheRowShownIsTheRowChanged)
{
    test_support::write_file(store::EXCEL_FILE, register_xml(false));
    search("101");
    EXPECT_EQ(name->text(), QStringLiteral("山田 太郎"));
    female->click();
    BoxAnswerer answerer;
    answerer.press(ui::SAVE_BUTTON_TEXT);  // to writing into a workbook whose row 1 is not the header
    click("update_button");
    ASSERT_EQ(answerer.boxes().size(), 2u);
    EXPECT_EQ(answerer.boxes()[1].title, ui::UPDATED_TITLE);
    const Rows rows = listed_rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][5], "女性");
    EXPECT_EQ(rows[2][5], "男性");
}

// Digits an input method offers find the record, or the ID is refused: never "not found" for
// digits meibo could not match.
TEST_F(PersonShownTest, IdsTypedInAnyDigitsFindTheirRecord)
{
    test_support::write_file(store::EXCEL_FILE, register_xml(true));
    for (const char* typed : {"¹⁰¹", "①⓪①", "１０１", "١٠١"}) {
        SCOPED_TRACE(typed);
        click("clear_button");
        search(typed);
        EXPECT_EQ(name->text(), QStringLiteral("山田 太郎"));
        EXPECT_EQ(id->text(), QString::fromUtf8(typed));
    }
    for (const char* refused : {"⑩①", "一〇一", "101 "}) {
        SCOPED_TRACE(refused);
        id->setText(QString::fromUtf8(refused));
        BoxAnswerer answerer;
        click("search_button");
        ASSERT_EQ(answerer.boxes().size(), 1u);
        EXPECT_EQ(answerer.boxes()[0].title, ui::INPUT_ERROR_TITLE);
    }
}

}  // namespace
