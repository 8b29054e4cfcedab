// 変更 where no 検索 of the ID filled the form asks before a slip of the keyboard overwrites
// another person's record or empties it; 保存しない, the default, leaves the file as it was.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui/update_base.h"
#include "ui_test_support.h"

namespace {

using test_support::text_cell;
using ui_test::BoxAnswerer;
using ui_test::file_bytes;
using ui_test::FormTexts;

// Builds the sheet XML of one record. Column letters come from 'A' + i, so in row 3 the ID (index
// 1) becomes cell B3. The ID is written as a bare number and goes into the XML as it stands, so
// `r` needs a numeric ID; the other columns become text cells.
std::string record_row(int row, const store::record& r)
{
    const std::string n = std::to_string(row);
    std::string xml = "<row r=\"" + n + "\">";
    for (std::size_t i = 0; i < r.size(); ++i) {
        const std::string ref = std::string(1, char('A' + i)) + n;
        xml += i == store::id_column_index ? "<c r=\"" + ref + "\"><v>" + r[i] + "</v></c>" : text_cell(ref, r[i]);
    }
    return xml + "</row>";
}

// The two records differ in every column, so a text found in the question or in the file tells
// which of them it came from.
const store::record sato = {"2026-01-05", "101", "佐藤 一郎", "東京都", "千代田区", "男性", "03-1111-1111"};
const store::record suzuki = {"2026-02-06", "202", "鈴木 花子", "大阪府", "北区", "女性", "06-2222-2222"};

std::string two_people_workbook()
{
    return test_support::workbook_with_sheet(
        test_support::sheet(ui_test::header_row_xml() + record_row(2, sato) + record_row(3, suzuki)));
}

class UpdateSlipTest : public ui_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        test_support::write_file(store::EXCEL_FILE, two_people_workbook());
    }

    void search_for(const QString& search_id)
    {
        id->setText(search_id);
        BoxAnswerer answerer;
        click("search_button");
        ASSERT_TRUE(answerer.boxes().empty());
    }
};

// An ID that is not found gives a record of empty texts, and a cell without a value reads as empty
// too, so the expected records can use "" for an empty cell of either kind.
store::record record_of(const char* id_text)
{
    const auto found = test_support::find_record(id_text);
    store::record texts;
    for (std::size_t i = 0; found && i < texts.size(); ++i)
        texts[i] = found->at(i).value_or("");
    return texts;
}

TEST_F(UpdateSlipTest, ASlipAsksFirstAndOnlySaveWrites)
{
    struct Case {
        const char* what;
        std::optional<QString> searched;  // searched first
        std::optional<FormTexts> typed;   // then typed over the whole form
        QString update_id;
        bool asks;
        const char* written_id;           // whose record 保存する changes
        store::record after_yes;          // that record once saved
    };
    // Searching 101 fills the form with sato; retyping just the ID as 202 aims those texts at
    // suzuki's row, so saving leaves sato's texts there under ID 202.
    store::record sato_over_suzuki = sato;
    sato_over_suzuki[1] = "202";
    const Case cases[] = {
        {"ID retyped after a search: another person's row", QStringLiteral("101"), std::nullopt, QStringLiteral("202"),
         true, "202", sato_over_suzuki},
        {"only an ID in an empty form", std::nullopt, FormTexts{"", "101", "", "", "", "男性", ""}, QStringLiteral("101"),
         true, "101", {"", "101", "", "", "", "男性", ""}},
        {"a whole record typed without a search, the same person", std::nullopt,
         FormTexts{"2026-01-05", "101", "佐藤 一郎", "東京都", "港区", "男性", "03-1111-1111"}, QStringLiteral("101"),
         false, "101", {"2026-01-05", "101", "佐藤 一郎", "東京都", "港区", "男性", "03-1111-1111"}},
    };
    for (const Case& c : cases) {
        // Key_unknown is never typed: it selects the click on 保存する. Return and Escape both have to
        // refuse, as 保存しない is the default and the escape button.
        for (const auto& [answer, saved] : {std::pair{Qt::Key_Return, false}, std::pair{Qt::Key_Escape, false},
                                            std::pair{Qt::Key_unknown, true}}) {
            SCOPED_TRACE(std::string(c.what) + " / key " + std::to_string(answer));
            // Every round starts from the same file and a cleared form, since a search or a save
            // from the round before would otherwise still stand behind this 変更.
            test_support::write_file(store::EXCEL_FILE, two_people_workbook());
            click("clear_button");
            if (c.searched)
                search_for(*c.searched);
            if (c.typed)
                set_form(*c.typed);
            // The ID goes in last, over what the search or the typing left, so in the first case
            // it is the one text that no longer belongs to the searched record.
            id->setText(c.update_id);
            const std::string before = file_bytes(store::EXCEL_FILE);
            const FormTexts form_before = form();

            BoxAnswerer answerer;
            if (answer == Qt::Key_unknown)
                answerer.press(ui::SAVE_BUTTON_TEXT);
            else
                answerer.press_key(answer);
            click("update_button");

            const auto& boxes = answerer.boxes();
            // With no question to answer, the one box is the success message, whose single button
            // is pressed whatever the answer, so one round is enough.
            if (!c.asks) {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].title, ui::UPDATED_TITLE);
                EXPECT_EQ(record_of(c.written_id), c.after_yes);
                break;
            }
            ASSERT_GE(boxes.size(), 1u);
            const ui_test::ShownBox& question = boxes[0];
            EXPECT_EQ(question.title, ui::CONFIRM_TITLE);
            EXPECT_EQ(question.default_button, ui::DONT_SAVE_BUTTON_TEXT);
            EXPECT_EQ(question.escape_button, ui::DONT_SAVE_BUTTON_TEXT);
            // The whole record, as the file holds it and as it will be.
            const store::record in_file = record_of(c.written_id);
            // Both versions are looked for in one text: in the first case suzuki's 大阪府 and sato's
            // 東京都. Empty texts are skipped because every string contains the empty one. The record
            // is read after the click, so its old texts are compared in the two rounds that
            // refuse.
            for (std::size_t i = 0; i < in_file.size(); ++i) {
                if (!in_file[i].empty()) {
                    EXPECT_TRUE(question.text.contains(QString::fromStdString(in_file[i]))) << in_file[i];
                }
                if (!c.after_yes[i].empty()) {
                    EXPECT_TRUE(question.text.contains(QString::fromStdString(c.after_yes[i]))) << c.after_yes[i];
                }
            }
            EXPECT_EQ(form(), form_before);
            if (saved) {
                ASSERT_EQ(boxes.size(), 2u);
                EXPECT_EQ(boxes[1].title, ui::UPDATED_TITLE);
                EXPECT_EQ(record_of(c.written_id), c.after_yes);
            } else {
                EXPECT_EQ(boxes.size(), 1u);
                EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
            }
        }
    }
}

// A question about records of long cells stays on the screen: the text scrolls inside the box,
// and its buttons show.
TEST_F(UpdateSlipTest, AQuestionWithLongCellsFitsTheScreen)
{
    store::update_slip slip;
    slip.other_person = true;
    slip.searched_id = "101";
    for (std::size_t i = 0; i < slip.current.size(); ++i) {
        slip.current[i] = std::string(600, 'x');
        slip.result[i] = std::string(600, 'y');
    }
    bool seen = false;
    // Queued before the blocking call below, the timer fires inside the dialog's own event loop,
    // where the open box can be measured. Capturing by reference works because that call returns
    // only after the box is closed.
    QTimer::singleShot(0, [&] {
        auto* box = dynamic_cast<ui::message_box::MessageDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(box->frameGeometry())) << box->frameGeometry().height();
        for (QAbstractButton* button : box->buttons())
            EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())));
        // The blocking call returns once the box is closed; a rejected question counts as not
        // saving, hence the false expected below.
        box->reject();
    });
    EXPECT_FALSE(ui::ask_write_unsearched(&root(), slip));
    EXPECT_TRUE(seen);
}

// A short message and a long question alike show every line whole: the text is never wider than
// the part of the box that shows it.
TEST_F(UpdateSlipTest, NoLineOfAMessageIsCutAtTheRight)
{
    // One short line, then a text whose first line has 40 characters and whose second has 3,000,
    // which has to wrap.
    const QString texts[] = {ui::REGISTERED_TEXT + QStringLiteral("123"),
                             QString(40, QChar(0x540D)) + QLatin1Char('\n') + QString(3000, QChar(0x7C3F))};
    for (const QString& text : texts) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* box = dynamic_cast<ui::message_box::MessageDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            seen = true;
            auto* label = box->findChild<QLabel*>(QStringLiteral("message_text"));
            auto* scroll = box->findChild<QScrollArea*>(QStringLiteral("message_scroll"));
            ASSERT_TRUE(label && scroll);
            EXPECT_LE(label->width(), scroll->viewport()->width()) << text.size();
            // The height the wrapped text needs at its present width must fit the label, or the
            // visible part when that is taller; a label taller than the viewport is reached by
            // scrolling.
            EXPECT_LE(label->heightForWidth(label->width()), std::max(label->height(), scroll->viewport()->height()));
            box->reject();
        });
        ui::message_box::information(&root(), ui::REGISTERED_TITLE, text);
        EXPECT_TRUE(seen);
    }
}

}  // namespace
