/*
 * Clicks the main window's list button and checks the window that opens: its text, font, size, tab
 * stops, scrolling and lifetime. A test first puts rows into the data file, by writing a workbook
 * to store::EXCEL_FILE or by registering through the form. It then calls open_list(), which finds
 * the new window by comparing the window lists before and after the click, and reads the text view
 * inside. A list shows the data as it was at the click, so rows have to be in place before
 * open_list().
 */
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QWheelEvent>
#include <QtMath>
#include <QtTest/QTest>

#include "store/record_store.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;
using ui_test::find;
using ui_test::FormTexts;

class ShowAllTest : public ui_test::WindowTest {
protected:
    QList<QWidget*> list_windows()
    {
        // List windows share the object name "top", so the name finds them but cannot tell one
        // from another.
        return root().findChildren<QWidget*>(QStringLiteral("top"), Qt::FindDirectChildrenOnly);
    }

    // Clicks "一覧" and returns the one window it opened.
    QWidget* open_list()
    {
        // Taken before the click because windows from earlier calls may still be open under the
        // same name.
        const QList<QWidget*> before = list_windows();
        // In place before the click: an error box would block click() in its own event loop, and
        // the answerer records and closes it, so the test reports a failure instead of hanging.
        BoxAnswerer answerer;
        click("list_button");
        EXPECT_TRUE(answerer.boxes().empty());
        const QList<QWidget*> after = list_windows();
        EXPECT_EQ(after.size(), before.size() + 1);
        for (QWidget* window : after) {
            if (!before.contains(window))
                return window;
        }
        ADD_FAILURE() << "no new list window";
        return nullptr;
    }

    static QPlainTextEdit* view_of(QWidget* top) { return top ? find<QPlainTextEdit>(*top, "text") : nullptr; }

    // Registers `typed` through the form and returns the new ID.
    QString register_form(const FormTexts& typed)
    {
        set_form(typed);
        BoxAnswerer answerer;
        click("register_button");
        EXPECT_EQ(answerer.boxes().size(), 1u);
        // The box text is REGISTERED_TEXT followed by the ID, so cutting off the length of that
        // prefix leaves the ID. Without a box the result is an empty string.
        return answerer.boxes().empty() ? QString() : answerer.boxes()[0].text.mid(ui::REGISTERED_TEXT.size());
    }
};

std::string copy_fixture(const char* name)
{
    test_support::write_file(store::EXCEL_FILE, test_support::read_file(test_support::fixture(name)));
    // An empty result lets a case copy the fixture and build its expected listing in one
    // expression.
    return {};
}

std::string repeated(const std::string& line, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

TEST_F(ShowAllTest, ViewHoldsEveryRowAsTabSeparatedLines)
{
    struct ListingCase {
        const char* what;
        std::function<std::string()> prepare;  // writes the data file, returns the expected listing
    };
    // The cases run in this order against one window and one data file. The first two need the
    // file to hold just its header at the start, so a case that replaces the file has to come
    // after them.
    const ListingCase cases[] = {
        {"only the header", [] { return ui_test::header_line(); }},
        {"written by this program, empty texts included",
         [this] {
             // The texts are date, ID, name, prefecture, city, gender and phone. The ID is left
             // blank and comes back from the registration; the spaces around the name must reach
             // the listing unchanged.
             const QString first = register_form({"2026/12/24", "", " 山田 太郎 ", "東京都", "千代田区", ui::FEMALE, "012-3456"});
             const QString second = register_form({"", "", "", "", "", ui::MALE, ""});
             return ui_test::header_line() + "2026/12/24\t" + first.toStdString() +
                    "\t 山田 太郎 \t東京都\t千代田区\t女性\t012-3456\n"
                    "\t" + second.toStdString() + "\t\t\t\t男性\t\n";
         }},
        {"dates, truth values, fractions and cells without a value",
         [] {
             test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
             return ui_test::records_listing();
         }},
        {"a column added and a blank row inside the used range",
         [] {
             // The cells present are A1, H1, B3 and H3, so the listing covers A1 to H3: the absent
             // row 2 gives eight "None", and row 3 has "None" around 101.
             test_support::write_file(
                 store::EXCEL_FILE,
                 test_support::workbook_with_sheet(test_support::sheet(
                     R"(<row r="1"><c r="A1" t="inlineStr"><is><t>日付</t></is></c><c r="H1" t="inlineStr"><is><t>備考</t></is></c></row>)"
                     R"(<row r="3"><c r="B3"><v>101</v></c><c r="H3" t="inlineStr"><is><t>メモ</t></is></c></row>)")));
             return "日付\tNone\tNone\tNone\tNone\tNone\tNone\t備考\n" + std::string("None\tNone\tNone\tNone\tNone\tNone\tNone\tNone\n") +
                    "None\t101\tNone\tNone\tNone\tNone\tNone\tメモ\n";
         }},
        // Empty rows with a height between the values: each lists as "None".
        {"lxw_default_row05.xlsx",
         [] { return copy_fixture("lxw_default_row05.xlsx") + "Foo\n" + repeated("None\n", 8) + "Bar\n" + repeated("None\n", 9) + "Baz\n"; }},
        // Styled empty cells count for nothing: column F and rows 5 to 7 hold only those.
        {"rxl_style-only-cells.xlsx",
         [] {
             return copy_fixture("rxl_style-only-cells.xlsx") +
                    "var1\tvar2\tvar3\tNone\tvar5\n"
                    "val1,1\tNone\taa\tNone\t1\n"
                    "val2,1\tNone\tbb\tNone\t2\n"
                    "val3,1\tNone\tcc\tNone\t3\n";
         }},
    };
    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs before the two snapshots below because it may rewrite the data file and fill in the
        // form.
        const std::string expected = c.prepare();
        const std::string file_before = file_bytes(store::EXCEL_FILE);
        const FormTexts form_before = form();

        QPlainTextEdit* text = view_of(open_list());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->toPlainText().toStdString(), expected);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), file_before);
        EXPECT_EQ(form(), form_before);
    }
}

// Adds nothing to the fixture; it gives the window tests a suite name of their own.
class ListWindowTest : public ShowAllTest {};

TEST_F(ListWindowTest, IsANonModalWindowOfOneUnwrappedViewInTheListFontThatFillsIt)
{
    QWidget* top = open_list();
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    EXPECT_TRUE(top->isWindow());
    EXPECT_EQ(top->windowTitle(), ui::LIST_WINDOW_TITLE);
    EXPECT_EQ(top->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(top->findChildren<QAbstractButton*>().isEmpty());
    ASSERT_EQ(top->findChildren<QPlainTextEdit*>().size(), 1);

    QPlainTextEdit* text = view_of(top);
    EXPECT_FALSE(text->isReadOnly());
    EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(text->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // With equal fonts, a view that inherited the main window's font could not be told from one
    // that uses the application's font for its class.
    ASSERT_NE(root().font(), QApplication::font(text)) << "the main window's font must differ for this check";
#ifdef _WIN32
    // Windows' own font is proportional: the listing is in a monospaced Japanese font of its
    // size, each half-width character as wide as the digit zero and each full-width one twice that.
    const QFontMetricsF metrics(text->font());
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    RecordProperty("list_font", QFontInfo(text->font()).family().toStdString());
    EXPECT_EQ(text->font().pointSizeF(), QApplication::font(text).pointSizeF());
    // Fourteen half-width characters. The narrow i and the wide W would give a proportional font
    // away.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("2026/12/24 iW-")), 14 * zero);
    // Four full-width characters at two cells plus one space: 4 * 2 + 1 = 9.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("山田 太郎")), 9 * zero);
    // Three half-width kana and two full-width digits: 3 + 2 * 2 = 7.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("ｱｲｳ１２")), 7 * zero);
#else
    EXPECT_EQ(text->font(), QApplication::font(text));
#endif

    for (const QSize size : {top->size(), QSize(700, 500), QSize(180, 90)}) {
        top->resize(size);
        EXPECT_TRUE(QTest::qWaitFor([&] { return top->size() == size && text->geometry() == top->rect(); }))
            << size.width() << "x" << size.height() << ": view " << text->width() << "x" << text->height();
    }

    // The main window takes input while the list is open.
    id->setText(QStringLiteral("abc"));
    BoxAnswerer answerer;
    click("search_button");
    EXPECT_EQ(answerer.boxes().size(), 1u);
}

TEST_F(ListWindowTest, OpensEightyColumnsByTwentyFourLinesSoATypicalRecordFitsOnOneLine)
{
    register_form({"2026/12/24", "", "山田 太郎", "神奈川県", "横浜市港北区", ui::FEMALE, "090-1234-5678"});
    QWidget* top = open_list();
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    QPlainTextEdit* text = view_of(top);
    EXPECT_EQ(top->size(), top->sizeHint());

    const QFontMetrics metrics(text->font());
    const QSize view = text->viewport()->size();
    EXPECT_GE(view.width(), 80 * metrics.horizontalAdvance(QLatin1Char('0')));
    EXPECT_GE(view.height(), 24 * metrics.lineSpacing());
    // The header and the record as the view lays them out, with the page's margins.
    EXPECT_TRUE(QTest::qWaitFor([&] { return text->document()->pageCount() > 0; }));
    // The margin lies on both sides of a line, so 4 pixels on each would take 8 from the width.
    // Rounding up keeps the fit check on the strict side.
    const int margins = qCeil(2 * text->document()->documentMargin());
    ASSERT_EQ(text->document()->blockCount(), 3);  // and the empty line after the last line feed
    for (QTextBlock line = text->document()->firstBlock(); line.isValid(); line = line.next()) {
        // lineAt(0) needs a laid-out line. Without wrapping, that first line is the whole block.
        ASSERT_GT(line.layout()->lineCount(), 0);
        EXPECT_LE(qCeil(line.layout()->lineAt(0).naturalTextWidth()) + margins, view.width()) << line.text().toStdString();
    }
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0) << "nothing runs past the right edge";
}

// Each column starts at one place on every line, however long its cells: its tab stop lies past
// its widest cell. Only a cell longer than the cap pushes the rest of its own line along.
TEST_F(ListWindowTest, ColumnsStayUnderTheirHeaders)
{
    register_form({"2026/12/24", "", "山田 太郎", "東京都", "千代田区丸の内一丁目二番三号", ui::MALE, "03-1234-5678"});
    register_form({"2026/12/25", "", "鈴木", "北海道", "札幌市", ui::FEMALE, "011-000-0000"});
    // Sixty full-width characters take this city past the column cap, so the fields after it move
    // along.
    register_form({"2026/12/26", "", "佐藤", "大阪府", QString(60, QChar(u'長')), ui::MALE, "06"});
    QWidget* top = open_list();
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    QPlainTextEdit* text = view_of(top);
    // Where each field of line `number` begins in the view.
    auto field_starts = [&](int number) {
        const QTextBlock line = text->document()->findBlockByNumber(number);
        std::vector<int> starts;
        int at = 0;
        for (const QString& field : line.text().split(u'\t')) {
            QTextCursor cursor(line);
            cursor.setPosition(line.position() + at);
            // x is relative to the viewport, so starts can be compared between lines while the
            // view is not scrolled sideways in between.
            starts.push_back(text->cursorRect(cursor).x());
            // Steps over the field and its tab: after the ten characters of "2026/12/24" the next
            // field starts at 11.
            at += static_cast<int>(field.size()) + 1;
        }
        return starts;
    };
    const std::vector<int> header = field_starts(0);
    ASSERT_EQ(header.size(), 7u);
    EXPECT_EQ(field_starts(1), header);
    EXPECT_EQ(field_starts(2), header);
    const std::vector<int> long_cell = field_starts(3);
    // Fields 0 to 4 run from date to city and start before the long text ends; field 5, the
    // gender, is the first one it pushes.
    EXPECT_EQ(std::vector<int>(long_cell.begin(), long_cell.begin() + 5), std::vector<int>(header.begin(), header.begin() + 5));
    EXPECT_GT(long_cell[5], header[5]);
}

TEST_F(ListWindowTest, WheelAndKeysScrollTheViewWithoutBars)
{
    std::string rows;
    for (int r = 2; r <= 200; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"C" + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" +
                std::string(300, 'x') + "</t></is></c></row>";
    test_support::write_file(store::EXCEL_FILE, test_support::workbook_with_sheet(test_support::sheet(rows)));
    QWidget* top = open_list();
    ASSERT_NE(top, nullptr);
    top->resize(300, 200);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    QPlainTextEdit* text = view_of(top);
    QScrollBar* vertical = text->verticalScrollBar();
    QScrollBar* horizontal = text->horizontalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vertical->maximum() > 0 && horizontal->maximum() > 0; }));
    // Hidden bars still hold a range and a value, which is how the test follows the scrolling.
    EXPECT_FALSE(vertical->isVisible());
    EXPECT_FALSE(horizontal->isVisible());
    EXPECT_EQ(vertical->value(), 0) << "opens at the header";
    EXPECT_EQ(text->textCursor().position(), 0);

    const QPoint centre = text->viewport()->rect().center();
    // An angle delta of -120 is one notch towards the user; the pixel delta is left null.
    QWheelEvent wheel(centre, text->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(text->viewport(), &wheel);
    EXPECT_GT(vertical->value(), 0) << "the wheel scrolls";

    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    EXPECT_GT(text->cursorForPosition(QPoint(0, 0)).blockNumber(), 150) << "the last rows are in view";
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(vertical->value(), 0);
    QTest::keyClick(text, Qt::Key_Down);
    QTest::keyClick(text, Qt::Key_End);
    EXPECT_GT(horizontal->value(), 0) << "a long line scrolls sideways";
}

TEST_F(ListWindowTest, EveryClickOpensAnotherWindowAndAllCloseWithTheMainWindow)
{
    // QPointer turns null when its widget is deleted, which lets the waits below see the deletion
    // without touching a dead object.
    QPointer<QWidget> first = open_list();
    // Registered between the two lists, so the row belongs in the second alone.
    const QString id_no = register_form({"", "", "新規", "", "", ui::MALE, ""});
    QPointer<QWidget> second = open_list();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    // An open list is not refreshed; the new one shows the new row.
    EXPECT_EQ(view_of(first)->toPlainText().toStdString(), ui_test::header_line());
    EXPECT_EQ(view_of(second)->toPlainText().toStdString(),
              ui_test::header_line() + "\t" + id_no.toStdString() + "\t新規\t\t\t男性\t\n");

    QPointer<QWidget> third = open_list();
    first->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); })) << "a closed list window is deleted";
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(root().isVisible());

    root().close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.isNull() && third.isNull(); }));
}

}  // namespace
