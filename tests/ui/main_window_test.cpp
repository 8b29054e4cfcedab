/*
 * Drives the main window by clicks, key events and input method events, and checks what the form
 * shows, which message boxes appear and what the data file holds afterwards. Registering is tried
 * with good input, with no free ID, with an unreadable file and, outside Windows, with no room to
 * save. The remaining tests cover clearing, the gender pair, prefecture completion and keyboard
 * order. A BoxAnswerer has to exist before the click or key press that opens a box, and its record
 * of the boxes is read afterwards. Tests that loop over a table use one window and file
 * throughout, so each round must leave a state the next can start from.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/main_window.h"
#include "ui/radio_text.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;
using ui_test::find;

// Adds the check for a cleared form to the shared window fixture, which supplies the input widgets
// used here by name.
class MainWindowTest : public ui_test::WindowTest {
protected:
    // Every input empty and the gender back to "男性".
    void expect_form_cleared()
    {
        for (QLineEdit* entry : {date, id, name, city, phone})
            EXPECT_EQ(entry->text(), QString()) << entry->objectName().toStdString();
        EXPECT_EQ(prefecture->currentText(), QString());
        // The held text and the two radio buttons are checked separately, because the text can be
        // a value that matches neither button.
        EXPECT_EQ(gender->text(), ui::MALE);
        EXPECT_TRUE(male->isChecked());
        EXPECT_FALSE(female->isChecked());
    }
};

// One filled-in form and the row it should become. typed_id goes into the ID field but must not
// reach the file, since registering picks an ID itself.
struct RegisterCase {
    const char* what;
    QString date, typed_id, name;
    int picked_prefecture;  // index into PREFECTURES, or -1 to type `typed_prefecture`
    QString typed_prefecture, city;
    bool click_female;
    QString phone;
    store::found_record stored;  // the row expected in the file; its ID is filled in per run
};

// Types `text` key by key, as a user (or an input method) would.
void type(QWidget* widget, const QString& text)
{
    // The character travels as the event's text and the key code stays unknown, so no keyboard
    // layout is involved. A QChar is one UTF-16 unit; a character outside the basic plane would
    // arrive as two events.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The untouched form still stores a gender, as "男性" is preselected. The spaces around " 山田 太郎 "
// are expected back unchanged, so nothing trims the name. Index 12 counts from zero and picks
// "東京都".
const RegisterCase register_cases[] = {
    {"untouched form", {}, {}, {}, -1, {}, {}, false, {}, {"", "", "", "", "", "男性", ""}},
    {"typed prefecture and a typed ID that is ignored", "2026/12/24", "123", " 山田 太郎 ", -1, "ムー大陸",
     "千代田区", true, "012-3456", {"2026/12/24", "", " 山田 太郎 ", "ムー大陸", "千代田区", "女性", "012-3456"}},
    {"prefecture picked from the list", "R8.1.1", {}, "鈴木", 12, {}, "新宿区", false, "090 1234 5678",
     {"R8.1.1", "", "鈴木", "東京都", "新宿区", "男性", "090 1234 5678"}},
};

TEST_F(MainWindowTest, RegisterStoresTheFormUnderANewIdAndClearsTheFormAfterTheMessage)
{
    for (const RegisterCase& c : register_cases) {
        SCOPED_TRACE(c.what);
        date->setText(c.date);
        id->setText(c.typed_id);
        name->setText(c.name);
        if (c.picked_prefecture >= 0)
            prefecture->setCurrentIndex(c.picked_prefecture);
        else
            prefecture->setEditText(c.typed_prefecture);
        city->setText(c.city);
        // Nothing clicks the male button otherwise. The third case expects "男性" right after a
        // female one, so it relies on the previous round having reset the gender.
        if (c.click_female)
            female->click();
        phone->setText(c.phone);
        // Taken anew in each round, because the rows registered by earlier rounds stay in the
        // file.
        const std::string rows_before = ui_test::listed_data_file();

        std::optional<store::found_record> stored_while_open;
        QString name_while_open;
        // The callback runs while the box is open. It may refer to answerer inside answerer's own
        // initialiser because it is called only after construction, when a box appears. What
        // follows REGISTERED_TEXT in the message is the new ID, and the record is looked up by it
        // at that moment.
        BoxAnswerer answerer([&] {
            const QString text = answerer.boxes().back().text;
            stored_while_open = test_support::find_record(text.mid(ui::REGISTERED_TEXT.size()).toStdString());
            name_while_open = name->text();
        });
        click("register_button");

        // Must stop the test on failure, as front() on an empty list is undefined.
        ASSERT_EQ(answerer.boxes().size(), 1u);
        const ui_test::ShownBox& box = answerer.boxes().front();
        EXPECT_EQ(box.title, ui::REGISTERED_TITLE);
        EXPECT_EQ(box.icon, QMessageBox::Information);
        ASSERT_TRUE(box.text.startsWith(ui::REGISTERED_TEXT)) << box.text.toStdString();
        const QString new_id = box.text.mid(ui::REGISTERED_TEXT.size());
        // IDs have three digits, 100 to 999, which leaves room for 900 records.
        EXPECT_TRUE(new_id.size() == 3 && new_id.toInt() >= 100 && new_id.toInt() <= 999) << new_id.toStdString();

        // Written before the message, and the form still showed it until the message closed.
        store::found_record expected = c.stored;
        // The ID is not known beforehand, so it is taken from the message and put into a copy of
        // the expected row.
        expected[store::id_column_index] = new_id.toStdString();
        EXPECT_EQ(stored_while_open, expected);
        EXPECT_EQ(name_while_open, c.name);
        expect_form_cleared();
        // A typed prefecture such as "ムー大陸" must not have joined the list.
        EXPECT_EQ(prefecture->count(), ui::PREFECTURES.size());

        const std::string rows_after = ui_test::listed_data_file();
        EXPECT_EQ(rows_after.substr(0, rows_before.size()), rows_before) << "earlier rows stay as they were";
        // Together with the unchanged beginning, one more line break means that exactly one row
        // was appended.
        EXPECT_EQ(std::count(rows_after.begin(), rows_after.end(), '\n'),
                  std::count(rows_before.begin(), rows_before.end(), '\n') + 1);
    }
}

TEST_F(MainWindowTest, RegisterWithEveryIdTakenWarnsAndChangesNothing)
{
    // Fills the range by hand: 900 rows with only an ID cell in column B. For 100 that is row 100
    // with B100 holding 100; using the ID as the row number keeps the cell references unique and
    // ascending.
    std::string rows = ui_test::header_row_xml();
    for (int id_no = 100; id_no <= 999; ++id_no)
        rows += "<row r=\"" + std::to_string(id_no) + "\"><c r=\"B" + std::to_string(id_no) + "\"><v>" +
                std::to_string(id_no) + "</v></c></row>";
    test_support::write_file(store::EXCEL_FILE, test_support::workbook_with_sheet(test_support::sheet(rows)));
    const std::string before = file_bytes(store::EXCEL_FILE);
    name->setText(QStringLiteral("山田"));

    BoxAnswerer answerer;
    click("register_button");

    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::REGISTER_FAILED_TITLE);
    EXPECT_EQ(answerer.boxes()[0].text, ui::NO_FREE_ID_TEXT);
    EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Warning);
    // The warning must come without a write, and the name stays in the form for another try.
    EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
    EXPECT_EQ(name->text(), QStringLiteral("山田"));
}

// A way to make the data file unreadable. A plain function pointer is enough because the lambdas
// in the table capture nothing.
struct UnreadableCase {
    const char* what;
    void (*spoil)();
};

const UnreadableCase unreadable_cases[] = {
    {"missing", [] { std::filesystem::remove(store::EXCEL_FILE); }},
    {"a directory",
     [] {
         // A directory cannot be created while a file has the name.
         std::filesystem::remove(store::EXCEL_FILE);
         std::filesystem::create_directory(store::EXCEL_FILE);
     }},
    {"not a workbook",
     [] {
         std::filesystem::remove(store::EXCEL_FILE);
         // The stream is a temporary, closed at the end of this statement, so the text is on disk
         // before the button is clicked.
         std::ofstream(store::EXCEL_FILE) << "日付,ID\n";
     }},
};

TEST_F(MainWindowTest, RegisterThatCannotReadTheFileShowsWhyAndKeepsTheForm)
{
    for (const UnreadableCase& c : unreadable_cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        // Remembered so that the test notices if registering replaced the directory with a file.
        const bool was_directory = std::filesystem::is_directory(store::EXCEL_FILE);
        const std::string before = file_bytes(store::EXCEL_FILE);
        name->setText(QStringLiteral("山田"));
        female->click();

        // Only one capture of stderr may be active at a time, so each round ends its own. No
        // assertion that could return early stands between start and end.
        testing::internal::CaptureStderr();
        BoxAnswerer answerer;
        click("register_button");
        const std::string error_output = testing::internal::GetCapturedStderr();

        ui_test::expect_error_box(answerer, error_output, ui::LOAD_FAILED_TEXT);

        EXPECT_EQ(std::filesystem::is_directory(store::EXCEL_FILE), was_directory);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        EXPECT_EQ(name->text(), QStringLiteral("山田"));
        EXPECT_EQ(gender->text(), ui::FEMALE);
        // remove_all copes with a file, a directory or nothing at all. The data file is then
        // created again, because the next spoil starts by removing it.
        std::filesystem::remove_all(store::EXCEL_FILE);
        test_support::ensure_data_file();
    }
}

// A full disk is made through the file-size limit, which Windows does not have.
#ifndef _WIN32
TEST_F(MainWindowTest, RegisterThatCannotSaveShowsWhyAndLeavesTheFileAsItWas)
{
    const std::string before = file_bytes(store::EXCEL_FILE);
    name->setText(QStringLiteral("山田"));
    prefecture->setEditText(QStringLiteral("大阪府"));

    std::vector<ui_test::ShownBox> boxes;
    {
        // The block limits how long writing is impossible: full_disk is destroyed at its end,
        // before the second attempt below. The boxes are copied out because answerer goes away
        // with it.
        BoxAnswerer answerer;
        ui_test::NoRoomToWrite full_disk;
        click("register_button");
        boxes = answerer.boxes();
    }

    ASSERT_EQ(boxes.size(), 1u);
    const ui_test::ShownBox& box = boxes.front();
    EXPECT_EQ(box.title, ui::ERROR_TITLE);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    ui_test::expect_failure_text(box.text, ui::REGISTER_SAVE_FAILED_TEXT);
    EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
    // The listing must hold the data file alone, so a partly written file left beside it would
    // fail the test.
    EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{store::EXCEL_FILE})
        << "no temporary file is left";
    EXPECT_EQ(name->text(), QStringLiteral("山田"));
    EXPECT_EQ(prefecture->currentText(), QStringLiteral("大阪府"));

    // The window stays usable: the next attempt goes through.
    BoxAnswerer next;
    // Nothing is typed again; the form kept its contents, and this registers them.
    click("register_button");
    ASSERT_EQ(next.boxes().size(), 1u);
    EXPECT_EQ(next.boxes()[0].title, ui::REGISTERED_TITLE);
}
#endif

TEST_F(MainWindowTest, ClearEmptiesTheFormWithoutMessageOrWrite)
{
    const std::string before = file_bytes(store::EXCEL_FILE);
    for (QLineEdit* entry : {date, id, name, city, phone})
        entry->setText(QStringLiteral("入力"));
    // Picks an entry so that the index is 0 before clearing. Emptying only the text would leave
    // the index there, which the check for -1 below would catch.
    prefecture->setCurrentIndex(0);
    female->click();

    BoxAnswerer answerer;
    click("clear_button");

    EXPECT_TRUE(answerer.boxes().empty());
    expect_form_cleared();
    EXPECT_EQ(prefecture->currentIndex(), -1) << "empty text, not the first prefecture";
    EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
}

TEST_F(MainWindowTest, GenderChecksTheRadioButtonWhoseValueItHolds)
{
    // The preselected value, before anything has been clicked.
    EXPECT_EQ(gender->text(), ui::MALE);
    EXPECT_TRUE(male->isChecked());

    // A text that is neither value, as a search may set, unchecks both and stays.
    gender->set_text(QStringLiteral("不明"));
    EXPECT_FALSE(male->isChecked());
    EXPECT_FALSE(female->isChecked());
    EXPECT_EQ(gender->text(), QStringLiteral("不明"));

    // Starts from neither button being checked, so a click must also work without a previous
    // choice to replace.
    female->click();
    EXPECT_EQ(gender->text(), ui::FEMALE);
    EXPECT_TRUE(female->isChecked());
    EXPECT_FALSE(male->isChecked());

    female->click();  // clicking the checked one keeps it
    EXPECT_EQ(gender->text(), ui::FEMALE);
    EXPECT_TRUE(female->isChecked());

    // Setting the text must move the check mark just as a click does; the two directions are kept
    // in step.
    gender->set_text(ui::MALE);
    EXPECT_TRUE(male->isChecked());
    EXPECT_FALSE(female->isChecked());
}

TEST_F(MainWindowTest, PrefectureBoxOffersThePrefecturesCompletesThemAndKeepsTypedTextOutOfTheList)
{
    ASSERT_EQ(prefecture->count(), ui::PREFECTURES.size());
    for (int i = 0; i < prefecture->count(); ++i) {
        // Checks the order as well as the names, since an index picked in the box is used as an
        // index into PREFECTURES.
        EXPECT_EQ(prefecture->itemText(i), ui::PREFECTURES[i]);
        EXPECT_EQ(prefecture->itemData(i, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
    }
    EXPECT_EQ(prefecture->currentText(), QString());
    EXPECT_TRUE(prefecture->isEditable());
    EXPECT_EQ(prefecture->lineEdit()->alignment(), Qt::AlignCenter);

    // Typing completes a prefecture from its start, the added part selected so that typing on
    // replaces it; what no prefecture starts with stays as typed, and nothing is added to the list.
    focus(prefecture);
    struct Completion {
        QString typed;
        QString shown;
    };
    // Two entries begin with "大": the single character gives "大阪府" with "阪府" selected. Typing "分"
    // next replaces that selection, leaving "大分", which completes to "大分県" with "県" selected. "ムー"
    // matches nothing, so the expected selection is empty.
    for (const Completion& c : {Completion{QStringLiteral("北"), QStringLiteral("北海道")},
                                Completion{QStringLiteral("大"), QStringLiteral("大阪府")},
                                Completion{QStringLiteral("大分"), QStringLiteral("大分県")},
                                Completion{QStringLiteral("ムー"), QStringLiteral("ムー")}}) {
        prefecture->setEditText(QString());
        type(prefecture->lineEdit(), c.typed);
        EXPECT_EQ(prefecture->currentText(), c.shown) << c.typed.toStdString();
        EXPECT_EQ(prefecture->lineEdit()->selectedText(), c.shown.mid(c.typed.size())) << c.typed.toStdString();
    }
    // Text committed by an input method completes too: "東京" after conversion.
    prefecture->setEditText(QString());
    // First only a composition, as when the reading is still being converted; the commit that
    // follows carries the final "東京". No key event brings this text, so completion cannot depend
    // on key presses alone.
    QInputMethodEvent composing(QStringLiteral("とうきょう"), {});
    QApplication::sendEvent(prefecture->lineEdit(), &composing);
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("東京"));
    QApplication::sendEvent(prefecture->lineEdit(), &committed);
    EXPECT_EQ(prefecture->currentText(), QStringLiteral("東京都"));
    prefecture->setEditText(QString());
    type(prefecture->lineEdit(), QStringLiteral("ムー大陸"));
    // By default Return in an editable combo box adds the typed text to its list, so the count is
    // checked after it.
    QTest::keyClick(prefecture->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(prefecture->currentText(), QStringLiteral("ムー大陸"));
    EXPECT_EQ(prefecture->count(), ui::PREFECTURES.size());
}

TEST_F(MainWindowTest, TabGoesDownTheFormThenAlongTheButtonsAndSpacePressesOne)
{
    focus(date);
    // The gender pair is one stop, at the selected button.
    const char* order[] = {"id_entry",      "name_entry",    "prefecture_combo", "city_entry",
                           "male_radio",    "phone_entry",   "register_button",  "search_button",
                           "update_button", "list_button",   "clear_button"};
    // The walk starts at the date entry, which is therefore not listed. Each Tab goes to whichever
    // widget has the focus by then, so one wrong stop shifts the rest; the assertion inside the
    // loop ends the test if no widget has the focus.
    for (const char* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QWidget* focused = QApplication::focusWidget();
        // An editable combo box's line edit takes the focus on the box's behalf.
        if (focused && focused->parentWidget() == prefecture)
            focused = prefecture;
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->objectName().toStdString(), expected);
    }

    auto* register_button = find<QPushButton>(root(), "register_button");
    register_button->setFocus();
    BoxAnswerer answerer;
    // The form is still empty here, and that is enough to register, so the success message shows
    // that Space pressed the button.
    QTest::keyClick(register_button, Qt::Key_Space);
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::REGISTERED_TITLE);
}

}  // namespace
