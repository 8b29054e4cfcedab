// The list window on the keyboard: Ctrl+F finds in the listing, Escape and Ctrl+W close it, and
// Tab leaves the view.
#include <string>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QtTest/QTest>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::find;

// Types `text` character by character, Japanese included.
void type(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

class ListFindTest : public ui_test::WindowTest {
protected:
    // Clicks "一覧" and returns the window it opened, shown and active.
    QWidget* open_list()
    {
        BoxAnswerer answerer;
        click("list_button");
        EXPECT_TRUE(answerer.boxes().empty());
        auto* top = root().findChild<QWidget*>(QStringLiteral("top"), Qt::FindDirectChildrenOnly);
        if (!top) {
            ADD_FAILURE() << "no list window";
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(top));
        top->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(top));
        return top;
    }

    // Where the view's selection starts, and the line it is on.
    static int selected_at(QPlainTextEdit* view) { return view->textCursor().selectionStart(); }
};

}  // namespace

TEST_F(ListFindTest, CtrlFFindsForwardAndBackWithTheMatchCountAndEscapeClosesBarThenWindow)
{
    test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
    QPointer<QWidget> top = open_list();
    ASSERT_NE(top, nullptr);
    auto* view = find<QPlainTextEdit>(*top, "text");
    auto* bar = find<QWidget>(*top, "find_bar");
    auto* entry = find<QLineEdit>(*top, "find_entry");
    auto* count = find<QLabel>(*top, "find_count");
    ASSERT_TRUE(view && bar && entry && count);
    EXPECT_FALSE(bar->isVisible()) << "the plain view as it opens";
    const QString listing = view->toPlainText();

    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible() && entry->hasFocus(); }));

    type(entry, QStringLiteral("山田"));
    const int first = listing.indexOf(QStringLiteral("山田"));
    const int second = listing.indexOf(QStringLiteral("山田"), first + 1);
    EXPECT_EQ(selected_at(view), first);
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("山田"));
    EXPECT_EQ(count->text(), ui::find_count_text(1, 2));

    struct Step {
        Qt::KeyboardModifiers modifiers;
        int at;
        int current;
    };
    for (const Step step : {Step{Qt::NoModifier, second, 2}, Step{Qt::NoModifier, first, 1},  // wraps
                            Step{Qt::ShiftModifier, second, 2}, Step{Qt::ShiftModifier, first, 1}}) {
        QTest::keyClick(entry, Qt::Key_Return, step.modifiers);
        EXPECT_EQ(selected_at(view), step.at);
        EXPECT_EQ(count->text(), ui::find_count_text(step.current, 2));
    }
    type(entry, QStringLiteral("花子"));
    EXPECT_EQ(count->text(), ui::FIND_NOT_FOUND_TEXT);
    EXPECT_EQ(view->toPlainText(), listing) << "finding changes no text";

    // Escape: first the bar, back to the view; then the window.
    QTest::keyClick(entry, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->isVisible() && view->hasFocus(); }));
    ASSERT_FALSE(top.isNull());
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return top.isNull(); })) << "closed and deleted";
    EXPECT_TRUE(root().isVisible());
}

TEST_F(ListFindTest, CtrlWClosesAndTabLeavesTheViewWithoutTypingATab)
{
    QPointer<QWidget> top = open_list();
    ASSERT_NE(top, nullptr);
    auto* view = find<QPlainTextEdit>(*top, "text");
    ASSERT_NE(view, nullptr);
    const QString listing = view->toPlainText();
    auto* entry = find<QLineEdit>(*top, "find_entry");
    ASSERT_NE(entry, nullptr);
    // With the find bar open, Tab goes from the view to it; with nothing else to go to, Tab
    // does nothing. Neither types a tab.
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->hasFocus(); }));
    view->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return entry->hasFocus(); }));
    QTest::keyClick(entry, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab})
        QTest::keyClick(view, key);
    EXPECT_EQ(view->toPlainText(), listing);
    ASSERT_FALSE(top.isNull());

    QTest::keyClick(top, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return top.isNull(); }));
}

// 900 records: a record far below the first screen is found and scrolled into view.
TEST_F(ListFindTest, AFoundRecordBelowTheScreenIsScrolledIntoView)
{
    for (int i = 0; i < 900; ++i)
        test_support::register_record({"", "", "名前" + std::to_string(i), "東京都", "", "男性", ""});
    QPointer<QWidget> top = open_list();
    ASSERT_NE(top, nullptr);
    auto* view = find<QPlainTextEdit>(*top, "text");
    auto* entry = find<QLineEdit>(*top, "find_entry");
    ASSERT_TRUE(view && entry);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->hasFocus(); }));
    type(entry, QStringLiteral("名前899"));
    EXPECT_EQ(view->textCursor().selectedText(), QStringLiteral("名前899"));
    EXPECT_GT(view->textCursor().blockNumber(), 800);
    EXPECT_TRUE(view->viewport()->rect().contains(view->cursorRect())) << "scrolled to the match";
}

// A line found in 一覧 opens in the form with Return or a double-click, as 検索 of its ID: the
// record shows, and a 変更 of it is measured against what was opened (no question about a slip).
TEST_F(ListFindTest, ReturnOrDoubleClickOnALineOpensItsRecordInTheForm)
{
    test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
    for (const bool by_mouse : {false, true}) {
        SCOPED_TRACE(by_mouse ? "double-click" : "Return");
        click("clear_button");
        QPointer<QWidget> top = open_list();
        ASSERT_NE(top, nullptr);
        auto* view = find<QPlainTextEdit>(*top, "text");
        const QString listing = view->toPlainText();
        QTextCursor at(view->document()->findBlockByNumber(3));  // 鈴木, ID 205
        view->setTextCursor(at);
        BoxAnswerer answerer;
        if (by_mouse)
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(at).center());
        else
            QTest::keyClick(view, Qt::Key_Return);
        EXPECT_TRUE(answerer.boxes().empty());
        EXPECT_EQ(id->text(), QStringLiteral("205"));
        EXPECT_EQ(name->text(), QStringLiteral("鈴木"));
        EXPECT_EQ(view->toPlainText(), listing) << "nothing typed into the listing";
        top->close();
        EXPECT_TRUE(QTest::qWaitFor([&] { return top.isNull(); }));
    }
    // The header line names no record: Return there does nothing to the form.
    QPointer<QWidget> top = open_list();
    ASSERT_NE(top, nullptr);
    auto* view = find<QPlainTextEdit>(*top, "text");
    view->moveCursor(QTextCursor::Start);
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(id->text(), QStringLiteral("205"));
    top->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return top.isNull(); }));

    name->setText(QStringLiteral("鈴木 次郎"));
    BoxAnswerer answerer;
    click("update_button");
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::UPDATED_TITLE);
}
