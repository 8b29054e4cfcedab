#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest/QTest>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "ui/radio_text.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;
using ui_test::FormTexts;

class SearchTest : public ui_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
    }

    // The radio buttons show the gender text: checked only where it equals their value.
    void expect_radios_show(const QString& gender_text)
    {
        EXPECT_EQ(male->isChecked(), gender_text == ui::MALE);
        EXPECT_EQ(female->isChecked(), gender_text == ui::FEMALE);
    }
};

// Typed over by every search; the gender is one a click would set.
const FormTexts typed_before = {"入力日付", "", "入力氏名", "北海道", "入力市", "女性", "入力電話"};

struct SearchCase {
    QString typed_id;
    std::optional<FormTexts> filled;  // nullopt: nothing matches
};

const SearchCase search_cases[] = {
    {"101", FormTexts{"2026/01/01", "101", "上の山田", "東京都", "千代田区", "男性", "03-1111"}},  // the upper of two
    {"205", FormTexts{"R8.1.1", "205", "鈴木", "ムー大陸", "市", "不明", "0120"}},                  // ID stored as text
    {"7", FormTexts{"", "7", "七", "", "", "女性", ""}},                                               // empty texts
    // A date, a truth value, a fraction; cells without a value fill nothing, not "None".
    {"300", FormTexts{"2026/12/24", "300", "TRUE", "1.5", "", "", "090"}},
    {"0101", std::nullopt},  // IDs compare as text
    {"007", std::nullopt},
    // Decimal digits of any script read as ASCII digits; the ID field keeps what was typed.
    {"１０１", FormTexts{"2026/01/01", "１０１", "上の山田", "東京都", "千代田区", "男性", "03-1111"}},
    {"٢٠٥", FormTexts{"R8.1.1", "٢٠٥", "鈴木", "ムー大陸", "市", "不明", "0120"}},  // Arabic-Indic
    {"①", std::nullopt},  // a digit, but not a decimal one
    {"999", std::nullopt},
};

TEST_F(SearchTest, FirstRecordWithTheTypedIdFillsTheFormOrNotFoundIsSaid)
{
    const std::string file_before = file_bytes(store::EXCEL_FILE);
    for (const SearchCase& c : search_cases) {
        SCOPED_TRACE(c.typed_id.toStdString());
        FormTexts before = typed_before;
        before[1] = c.typed_id;
        set_form(before);

        BoxAnswerer answerer;
        click("search_button");

        const FormTexts expected = c.filled.value_or(before);
        EXPECT_EQ(form(), expected);
        expect_radios_show(expected[5]);
        if (c.filled) {
            EXPECT_TRUE(answerer.boxes().empty());
            // A prefecture of the list is also the list's current item.
            EXPECT_EQ(prefecture->currentIndex(), ui::PREFECTURES.indexOf(expected[3]));
        } else {
            ASSERT_EQ(answerer.boxes().size(), 1u);
            EXPECT_EQ(answerer.boxes()[0].title, ui::SEARCH_RESULT_TITLE);
            EXPECT_EQ(answerer.boxes()[0].text, ui::ID_NOT_FOUND_TEXT);
            EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Information);
        }
    }
    EXPECT_EQ(file_bytes(store::EXCEL_FILE), file_before) << "search never writes";
}

TEST_F(SearchTest, EnterInTheIdFieldSearches)
{
    focus(id);
    id->setText(QStringLiteral("101"));
    BoxAnswerer answerer;
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_TRUE(answerer.boxes().empty());
    EXPECT_EQ(name->text(), QStringLiteral("上の山田"));

    id->setText(QStringLiteral("abc"));
    QTest::keyClick(id, Qt::Key_Return);
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::INPUT_ERROR_TITLE);
}

// Both actions that take a typed ID refuse one that is not all digits before touching the file.
TEST_F(SearchTest, SearchAndUpdateRefuseAnIdThatIsNotDigitsWithoutOpeningTheFile)
{
    // With no data file at all, any attempt to read it would show an error box instead.
    std::filesystem::remove(store::EXCEL_FILE);
    const QString not_ids[] = {
        "",       " ",       " 101",  "101 ", "1 01", "+101", "-101", "10.1", "1,000",
        "１０１ ", "百一",    "一〇一", "Ⅻ",    "½",    "⑩",    "abc",  "0x1F",
    };
    for (const char* button : {"search_button", "update_button"}) {
        for (const QString& typed : not_ids) {
            SCOPED_TRACE(std::string(button) + " \"" + typed.toStdString() + "\"");
            FormTexts before = typed_before;
            before[1] = typed;
            set_form(before);

            BoxAnswerer answerer;
            click(button);

            ASSERT_EQ(answerer.boxes().size(), 1u);
            EXPECT_EQ(answerer.boxes()[0].title, ui::INPUT_ERROR_TITLE);
            EXPECT_EQ(answerer.boxes()[0].text, ui::INVALID_ID_TEXT);
            EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Warning);
            EXPECT_EQ(form(), before);
        }
    }
    EXPECT_TRUE(test_support::directory_listing(".").empty());
}

}  // namespace

// A found record moves the focus to its name, which a screen reader announces, and each field
// shows the start of a value too long for it, not its end.
TEST_F(SearchTest, AFoundRecordTakesTheFocusToTheNameAndShowsTheStartOfLongValues)
{
    const std::string long_text = "はじめ" + std::string(200, 'x') + "おわり";
    const int id_no = test_support::register_record({long_text, "", long_text, long_text, long_text, "男性", long_text});
    focus(id);
    QTest::keyClicks(id, QString::number(id_no));
    BoxAnswerer answerer;
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_TRUE(answerer.boxes().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }));
    for (QLineEdit* entry : {date, name, prefecture->lineEdit(), city, phone}) {
        SCOPED_TRACE(entry->objectName().toStdString());
        EXPECT_EQ(entry->text(), QString::fromStdString(long_text));
        EXPECT_EQ(entry->cursorPosition(), 0);
        EXPECT_FALSE(entry->hasSelectedText());
    }
}
