// 変更 writes what the user changed since 検索, measured against what 検索 showed, so that a
// change saved meanwhile by someone else is neither undone nor silently overwritten.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/radio_text.h"
#include "ui/texts.h"
#include "ui/update_base.h"
#include "ui_test_support.h"

namespace {

using test_support::text_cell;

using ui_test::BoxAnswerer;
using ui_test::file_bytes;
using ui_test::find;
using ui_test::FormTexts;


// A data file holding the header and one record, ID 101, with these name, prefecture and city.
std::string one_record_workbook(const std::string& name = "山田 太郎", const std::string& prefecture = "東京都",
                                const std::string& city = "千代田区")
{
    std::string header = "<row r=\"1\">";
    for (std::size_t i = 0; i < store::HEADER_ROW.size(); ++i)
        header += text_cell(std::string(1, char('A' + i)) + "1", store::HEADER_ROW[i]);
    header += "</row>";
    const std::string record = "<row r=\"2\">" + text_cell("A2", "2026-12-24") + "<c r=\"B2\"><v>101</v></c>" +
                               text_cell("C2", name) + text_cell("D2", prefecture) + text_cell("E2", city) +
                               text_cell("F2", "男性") + text_cell("G2", "03-1111-1111") + "</row>";
    return test_support::workbook_with_sheet(test_support::sheet(header + record));
}

const FormTexts searched = {"2026-12-24", "101", "山田 太郎", "東京都", "千代田区", "男性", "03-1111-1111"};

// The record 101 as the data file holds it now, in column order.
store::record record_101()
{
    const auto found = test_support::find_record("101");
    EXPECT_TRUE(found);
    store::record texts;
    for (std::size_t i = 0; found && i < texts.size(); ++i)
        texts[i] = found->at(i).value_or("None");
    return texts;
}

class UpdateSinceSearchTest : public ui_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        test_support::write_file(store::EXCEL_FILE, one_record_workbook());
    }

    // Clicks `button` of `window` and expects exactly one box, titled `title`.
    static void click_expecting(QWidget& window, const char* button, const QString& title)
    {
        BoxAnswerer answerer;
        find<QPushButton>(window, button)->click();
        ASSERT_EQ(answerer.boxes().size(), 1u) << button;
        EXPECT_EQ(answerer.boxes()[0].title, title) << answerer.boxes()[0].text.toStdString();
    }

    // Searches 101 and expects the form filled without a message.
    void search_101()
    {
        id->setText(QStringLiteral("101"));
        BoxAnswerer answerer;
        click("search_button");
        ASSERT_TRUE(answerer.boxes().empty()) << answerer.boxes()[0].text.toStdString();
    }

    // Someone else, in a window of their own, searches 101 and saves `text` in the input `entry`.
    static void save_elsewhere(const char* entry, const QString& text)
    {
        ui::MainWindow other;
        other.root.show();
        find<QLineEdit>(other.root, "id_entry")->setText(QStringLiteral("101"));
        {
            BoxAnswerer answerer;
            find<QPushButton>(other.root, "search_button")->click();
            ASSERT_TRUE(answerer.boxes().empty());
        }
        find<QLineEdit>(other.root, entry)->setText(text);
        click_expecting(other.root, "update_button", ui::UPDATED_TITLE);
    }
};

// A searches, B saves a new phone number, A changes only the name: B's number stays.
TEST_F(UpdateSinceSearchTest, FieldsLeftAsSearchShowedThemKeepWhatOthersSavedMeanwhile)
{
    search_101();
    ASSERT_EQ(form(), searched);
    save_elsewhere("phone_entry", QStringLiteral("03-2222-2222"));
    name->setText(QStringLiteral("山田 花子"));

    click_expecting(root(), "update_button", ui::UPDATED_TITLE);

    EXPECT_EQ(record_101(),
              (store::record{"2026-12-24", "101", "山田 花子", "東京都", "千代田区", "男性", "03-2222-2222"}));
    EXPECT_EQ(phone->text(), QStringLiteral("03-1111-1111")) << "the form stays as it was";
}

// A field changed by both asks first, naming the three texts; only "保存する" saves.
TEST_F(UpdateSinceSearchTest, FieldChangedHereAndElsewhereAsksAndSavesOnlyWhenTold)
{
    search_101();
    ASSERT_EQ(form(), searched);
    save_elsewhere("phone_entry", QStringLiteral("03-2222-2222"));
    name->setText(QStringLiteral("山田 花子"));
    phone->setText(QStringLiteral("03-3333-3333"));
    const FormTexts typed = form();
    const std::string before = file_bytes(store::EXCEL_FILE);
    const QString question = QStringLiteral("検索した後に、ID 101（氏名「山田 太郎」）の次の項目が他で変更されています。\n\n"
                                            "電話番号\n"
                                            "検索時：「03-1111-1111」\n"
                                            "現在のファイル：「03-2222-2222」\n"
                                            "入力：「03-3333-3333」\n\n"
                                            "入力した内容で上書きして保存しますか？");
    struct Answer {
        const char* how;
        int key;
    };
    for (const Answer answer : {Answer{"click", 0}, Answer{"Return", Qt::Key_Return}, Answer{"Escape", Qt::Key_Escape}}) {
        SCOPED_TRACE(answer.how);
        std::string while_open;
        BoxAnswerer answerer([&] { while_open = file_bytes(store::EXCEL_FILE); });
        if (answer.key)
            answerer.press_key(answer.key);
        else
            answerer.press(ui::DONT_SAVE_BUTTON_TEXT);
        click("update_button");

        ASSERT_EQ(answerer.boxes().size(), 1u) << "nothing follows the answer";
        const ui_test::ShownBox& box = answerer.boxes()[0];
        EXPECT_EQ(box.title, ui::CONFIRM_TITLE);
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(box.text, question);
        EXPECT_EQ(box.buttons, (std::vector<QString>{ui::SAVE_BUTTON_TEXT, ui::DONT_SAVE_BUTTON_TEXT}));
        EXPECT_EQ(box.default_button, ui::DONT_SAVE_BUTTON_TEXT);
        EXPECT_EQ(box.escape_button, ui::DONT_SAVE_BUTTON_TEXT);
        EXPECT_EQ(while_open, before);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{store::EXCEL_FILE});
        EXPECT_EQ(form(), typed);
    }

    BoxAnswerer answerer;
    answerer.press(ui::SAVE_BUTTON_TEXT);
    click("update_button");
    ASSERT_EQ(answerer.boxes().size(), 2u);
    EXPECT_EQ(answerer.boxes()[0].text, question);
    EXPECT_EQ(answerer.boxes()[1].title, ui::UPDATED_TITLE);
    EXPECT_EQ(record_101(),
              (store::record{"2026-12-24", "101", "山田 花子", "東京都", "千代田区", "男性", "03-3333-3333"}));
}

// What replaces or drops the base: a new search takes what the file holds then; a saved update
// takes the form; clear and register forget it, and 変更 then writes every field that differs
// from the file, as without a search.
TEST_F(UpdateSinceSearchTest, SearchAndUpdateRenewTheBaseClearAndRegisterDropIt)
{
    // Searched again after the other save: the new number is the base, the change no conflict.
    search_101();
    save_elsewhere("phone_entry", QStringLiteral("03-2222-2222"));
    search_101();
    EXPECT_EQ(phone->text(), QStringLiteral("03-2222-2222"));
    phone->setText(QStringLiteral("03-3333-3333"));
    click_expecting(root(), "update_button", ui::UPDATED_TITLE);
    EXPECT_EQ(record_101()[6], "03-3333-3333");

    // After a saved update, going back to what was searched is a change like any other.
    phone->setText(QStringLiteral("03-2222-2222"));
    click_expecting(root(), "update_button", ui::UPDATED_TITLE);
    EXPECT_EQ(record_101()[6], "03-2222-2222");

    for (const char* forget : {"clear_button", "register_button"}) {
        SCOPED_TRACE(forget);
        test_support::write_file(store::EXCEL_FILE, one_record_workbook());
        search_101();
        if (std::string(forget) == "clear_button") {
            click(forget);
        } else {
            click_expecting(root(), forget, ui::REGISTERED_TITLE);
        }
        save_elsewhere("phone_entry", QStringLiteral("03-2222-2222"));
        // The searched record typed again: without a base, the older number is written back.
        set_form(searched);
        name->setText(QStringLiteral("山田 花子"));
        click_expecting(root(), "update_button", ui::UPDATED_TITLE);
        EXPECT_EQ(record_101(),
                  (store::record{"2026-12-24", "101", "山田 花子", "東京都", "千代田区", "男性", "03-1111-1111"}));
    }
}

// Texts longer than a line edit's usual 32,767 characters, and line breaks and tabs, come
// through search and update whole.
TEST_F(UpdateSinceSearchTest, LongCellsSurviveSearchAndUpdate)
{
    // Varied, as the loader refuses parts that compress too well.
    const char* const kanji[] = {"県", "市", "区", "町", "村", "都", "道", "府"};
    std::string long_name;
    std::string long_prefecture;
    std::uint32_t state = 1;
    for (int i = 0; i < 40'000; ++i) {
        state = state * 1'103'515'245u + 12'345u;
        long_name += static_cast<char>('a' + (state >> 16) % 26);
        long_prefecture += kanji[(state >> 20) % 8];
    }
    const std::string city_text = "千代田区\n丸の内\t1-1";
    test_support::write_file(store::EXCEL_FILE, one_record_workbook(long_name, long_prefecture, city_text));

    search_101();
    EXPECT_EQ(name->text().size(), 40'000);
    EXPECT_EQ(prefecture->currentText().size(), 40'000);
    EXPECT_EQ(city->text().toStdString(), city_text);
    phone->setText(QStringLiteral("03-3333-3333"));
    click_expecting(root(), "update_button", ui::UPDATED_TITLE);
    EXPECT_EQ(record_101(), (store::record{"2026-12-24", "101", long_name, long_prefecture, city_text, "男性", "03-3333-3333"}));

    // Typed without a search, a long text is saved whole as well.
    click("clear_button");
    set_form(searched);
    name->setText(QString::fromStdString(long_name + "x"));
    click_expecting(root(), "update_button", ui::UPDATED_TITLE);
    EXPECT_EQ(record_101()[2], long_name + "x");
}

// A long text is cut in the question, never inside a character that takes two UTF-16 units.
TEST(UpdateConflictText, LongTextsAreCutWholeCharactersFirst)
{
    std::string wide;  // U+2000B, a surrogate pair in UTF-16
    for (int i = 0; i < 40'000; ++i)
        wide += "\xF0\xA0\x80\x8B";
    const std::string odd = "a" + wide;
    store::update_conflict conflict;
    conflict.searched = {"", "101", "山田", "", "", "", wide};
    conflict.current = {"", "101", "山田", "", "", "", odd};
    conflict.typed = {"", "101", "山田", "", "", "", "短い"};
    conflict.fields = {{6, wide, odd, "短い"}};
    const QString cut_wide = QString::fromStdString(wide).left(200);
    const QString cut_odd = QString::fromStdString(odd).left(199);
    EXPECT_EQ(ui::update_conflict_text(conflict),
              QStringLiteral("検索した後に、ID 101（氏名「山田」）の次の項目が他で変更されています。\n\n電話番号\n検索時：「") +
                  cut_wide + QStringLiteral("…」\n現在のファイル：「") + cut_odd +
                  QStringLiteral("…」\n入力：「短い」\n\n入力した内容で上書きして保存しますか？"));
}

}  // namespace
