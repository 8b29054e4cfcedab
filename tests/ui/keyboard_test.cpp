/*
 * Drives the main window with simulated keys and checks where the focus goes, which action runs
 * and which gender is stored. The tests focus a widget, send a key, then compare the focus, the
 * form and the boxes shown with what is expected, often from a table of cases. Keys that follow a
 * move of the focus are often sent to QApplication::focusWidget(), as real typing would be. A
 * BoxAnswerer is made before the step that may open a box, since that step returns only after the
 * box is closed.
 */
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include "support/store_calls.h"
#include "ui/radio_text.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::find;

class KeyboardTest : public ui_test::WindowTest {
protected:
    // The focused widget; an editable combo box's line edit stands for the box.
    QWidget* focused()
    {
        // Null when no widget of the application has the focus. The line edit is a child of the
        // editable box, so comparing the parent maps it back.
        QWidget* w = QApplication::focusWidget();
        return w && w->parentWidget() == prefecture ? prefecture : w;
    }
};

TEST_F(KeyboardTest, ReturnOrEnterOnAFocusedButtonPressesIt)
{
    const struct {
        const char* button;
        Qt::Key key;
        QString box_title;  // empty: the button shows no box
    } cases[] = {
        {"register_button", Qt::Key_Return, ui::REGISTERED_TITLE},
        {"search_button", Qt::Key_Enter, ui::INPUT_ERROR_TITLE},
        {"update_button", Qt::Key_Return, ui::INPUT_ERROR_TITLE},
        {"list_button", Qt::Key_Enter, {}},
        {"clear_button", Qt::Key_Return, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // With this ID, search and update must end in the input error box, while register still
        // succeeds. Set anew for each case, it also gives clear something to remove.
        id->setText(QStringLiteral("abc"));
        auto* button = find<QPushButton>(root(), c.button);
        focus(button);
        // Counted before the key because list windows opened earlier are found too; only the
        // increase by one shows that this press opened one.
        const int list_windows = root().findChildren<QWidget*>(QStringLiteral("top")).size();
        BoxAnswerer answerer;
        QTest::keyClick(button, c.key);
        if (c.box_title.isEmpty()) {
            EXPECT_TRUE(answerer.boxes().empty());
        } else {
            ASSERT_EQ(answerer.boxes().size(), 1u);
            EXPECT_EQ(answerer.boxes()[0].title, c.box_title);
        }
        // The std::string makes this compare characters; two const char* would compare addresses.
        if (c.button == std::string("list_button")) {
            EXPECT_EQ(root().findChildren<QWidget*>(QStringLiteral("top")).size(), list_windows + 1);
        }
        if (c.button == std::string("clear_button")) {
            EXPECT_EQ(id->text(), QString());
        }
    }
}

TEST_F(KeyboardTest, ArrowKeysSelectTheGenderTheyMoveTo)
{
    const struct {
        QString start;
        Qt::Key key;
        QString selected;
    } cases[] = {
        {ui::MALE, Qt::Key_Right, ui::FEMALE},  {ui::MALE, Qt::Key_Down, ui::FEMALE},
        {ui::FEMALE, Qt::Key_Left, ui::MALE},   {ui::FEMALE, Qt::Key_Up, ui::MALE},
        {ui::FEMALE, Qt::Key_Right, ui::MALE},  // past the last it comes round to the first
        {QStringLiteral("不明"), Qt::Key_Right, ui::FEMALE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.start + u' ' + QString::number(c.key)).toStdString());
        gender->set_text(c.start);
        // Any start but FEMALE begins at male, so from 不明 the Right key moves on to female.
        focus(c.start == ui::FEMALE ? female : male);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_EQ(gender->text(), c.selected);
        // Check marks and focus are tested apart from the text, since a key could move one without
        // the others.
        QRadioButton* selected = c.selected == ui::MALE ? male : female;
        EXPECT_TRUE(selected->isChecked());
        EXPECT_FALSE((selected == male ? female : male)->isChecked());
        EXPECT_EQ(focused(), selected);
    }

    // Chosen with the arrows, then left with Tab: the record stores what was shown.
    gender->set_text(ui::MALE);
    focus(male);
    QTest::keyClick(male, Qt::Key_Right);
    // The arrow key moved the focus to female, so Tab is sent there and not to male.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused(), phone);
    BoxAnswerer answerer;
    click("register_button");
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_NE(ui_test::listed_data_file().find("\t女性\t"), std::string::npos) << ui_test::listed_data_file();
}

TEST_F(KeyboardTest, GenderPairIsOneTabStopEnteredAtTheSelectedButton)
{
    const struct {
        QString text;
        const char* entered_at;
    } cases[] = {{ui::MALE, "male_radio"}, {ui::FEMALE, "female_radio"}, {QStringLiteral("不明"), "male_radio"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        gender->set_text(c.text);
        focus(city);
        // Tab enters the pair and a second Tab leaves it for phone; Shift+Tab then goes the same
        // way back to city. Entered from either side, the pair must give the focus to the same
        // button, which for 不明 is male.
        QTest::keyClick(city, Qt::Key_Tab);
        EXPECT_EQ(focused()->objectName(), QString::fromLatin1(c.entered_at));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(focused(), phone);
        QTest::keyClick(phone, Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused()->objectName(), QString::fromLatin1(c.entered_at));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), city);
        EXPECT_EQ(gender->text(), c.text) << "moving through does not change the gender";
    }
}

// Return moves down the form as Tab does, the gender pair one stop entered at the one selected,
// and from the last field to 登録; in the ID field with an ID typed it searches instead.
TEST_F(KeyboardTest, ReturnMovesToTheNextFieldAndFromTheLastToRegister)
{
    const struct {
        QWidget* from;
        const char* to;
    } cases[] = {
        {date, "id_entry"},          {id, "name_entry"},      {name, "prefecture_combo"},
        {prefecture, "city_entry"},  {city, "male_radio"},    {male, "phone_entry"},
        {female, "phone_entry"},     {phone, "register_button"},
    };
    // The ID field is empty here, so Return moves on from it as from the others. Reaching the
    // register button only focuses it, hence no box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        focus(c.from == prefecture ? prefecture->lineEdit() : c.from);
        BoxAnswerer answerer;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(focused()->objectName(), QString::fromLatin1(c.to));
        EXPECT_TRUE(answerer.boxes().empty());
    }
    // The table has city leading to male; with female selected, the same key must enter the pair
    // at female.
    gender->set_text(ui::FEMALE);
    focus(city);
    QTest::keyClick(city, Qt::Key_Return);
    EXPECT_EQ(focused(), female);

    // An ID typed: Return searches, and the focus goes to the name found.
    test_support::register_record({"d", "", "山田", "", "", "男性", ""});
    // The first record follows the header line and begins with d and a tab, so two characters are
    // skipped and three taken: a line starting d, tab, 101 gives 101. This needs the date above to
    // stay one character long and the ID to have three digits.
    const QString found_id = QString::fromStdString(ui_test::listed_data_file().substr(ui_test::header_line().size() + 2, 3));
    focus(id);
    id->setText(found_id);
    BoxAnswerer answerer;
    QTest::keyClick(id, Qt::Key_Return);
    EXPECT_TRUE(answerer.boxes().empty());
    EXPECT_EQ(name->text(), QStringLiteral("山田"));
    EXPECT_EQ(focused(), name);
}

TEST_F(KeyboardTest, AfterRegisteringAndClearingTheNextEntryStartsAtTheDate)
{
    for (const char* button : {"register_button", "clear_button"}) {
        SCOPED_TRACE(button);
        // Gives each button input to act on. The focus is then put on the button itself, so date
        // can hold it afterwards only if the action moved it there.
        name->setText(QStringLiteral("次の人"));
        auto* pressed = find<QPushButton>(root(), button);
        focus(pressed);
        BoxAnswerer answerer;
        QTest::keyClick(pressed, Qt::Key_Return);
        // The window's focus, which it has again once active.
        EXPECT_EQ(root().focusWidget(), date);
    }
}

// Closing with typed input that no action saved asks first; 閉じない (also Escape) keeps the
// window and the input. With nothing typed since the last action, it closes at once.
TEST_F(KeyboardTest, ClosingWithUnsavedInputAsksFirst)
{
    {
        BoxAnswerer answerer;
        EXPECT_TRUE(root().close());
        EXPECT_TRUE(answerer.boxes().empty());
    }
    // The accepted close hid the window, so it is shown again for the cases below.
    root().show();
    name->setText(QStringLiteral("書きかけ"));
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        BoxAnswerer answerer;
        // Set before close(), which waits for the box. Return presses the default button, the one
        // that keeps the window, so both keys must end alike.
        answerer.press_key(key);
        EXPECT_FALSE(root().close());
        ASSERT_EQ(answerer.boxes().size(), 1u);
        EXPECT_EQ(answerer.boxes()[0].text, ui::CLOSE_UNSAVED_TEXT);
        EXPECT_EQ(answerer.boxes()[0].default_button, ui::DONT_CLOSE_BUTTON_TEXT);
        EXPECT_TRUE(root().isVisible());
        EXPECT_EQ(name->text(), QStringLiteral("書きかけ"));
    }
    BoxAnswerer answerer;
    // Named by its text, because the default button would keep the window open.
    answerer.press(ui::CLOSE_BUTTON_TEXT);
    EXPECT_TRUE(root().close());
    EXPECT_FALSE(root().isVisible());
}

}  // namespace
