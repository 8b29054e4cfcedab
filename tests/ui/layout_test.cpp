/*
 * Checks the texts, fonts and geometry of the main window once it is on screen. The fixture makes
 * sure the data file exists, shows the window, waits until it is exposed and then collects the
 * visible labels, inputs and buttons. The tests walk that collection, or look widgets up by object
 * name, and compare positions mapped into the main window's coordinates, so widgets nested in the
 * form can be measured against the window's edges. The order of collection matters too, because
 * the label checks go by it.
 */
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "ui/main_window.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::find;

// Where each widget sits, in the main window's coordinates.
std::map<std::string, QRect> placement(const QWidget& root, const std::vector<QWidget*>& widgets)
{
    std::map<std::string, QRect> rects;
    // The object name is the key, or the text for a widget without a name, such as a label. Keys
    // have to differ: a second widget with the same key would replace the first one's rectangle
    // and drop it from the comparisons.
    for (const QWidget* w : widgets)
        rects[w->objectName().isEmpty() ? w->property("text").toString().toStdString() : w->objectName().toStdString()] =
            QRect(w->mapTo(&root, QPoint(0, 0)), w->size());
    return rects;
}

// Shows a fresh window for each test. The members are destroyed in reverse order, so the window
// goes before dir_, which was there first.
class LayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::ensure_data_file();
        window_ = std::make_unique<ui::MainWindow>();
        root().show();
        // Layouts give widgets their final geometry when the window is shown, so nothing is
        // measured before this. A failure here ends SetUp, and the test body is then not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root()));
        // The search is recursive and its order is kept in visible_; later checks take the labels
        // by position.
        for (QWidget* w : root().findChildren<QWidget*>()) {
            if (w->isHidden())
                continue;
            // An editable combo box contains a line edit of its own. Counting it as well would add
            // an input to the total and report it as overlapping its own combo box.
            if (qobject_cast<QLabel*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QRadioButton*>(w) ||
                qobject_cast<QPushButton*>(w) || (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget())))
                visible_.push_back(w);
        }
    }

    QWidget& root() { return window_->root; }
    QRect rect_of(const char* name) { const QWidget* w = find<QWidget>(root(), name); return {w->mapTo(&root(), QPoint(0, 0)), w->size()}; }

    test_support::InTempDir dir_;
    std::unique_ptr<ui::MainWindow> window_;
    std::vector<QWidget*> visible_;  // every label, input and button
};

TEST_F(LayoutTest, WindowHasItsTitleSizeAndOneFontEverywhere)
{
    EXPECT_EQ(root().windowTitle(), ui::WINDOW_TITLE);
    EXPECT_EQ(root().size(), QSize(450, 400));
    // Twenty widgets. The six are five line edits (date, ID, name, city, phone) and the prefecture
    // combo box.
    EXPECT_EQ(visible_.size(), 7u + 6u + 2u + 5u);  // labels, entries and combo box, radio buttons, buttons

    auto* combo = find<QComboBox>(root(), "prefecture_combo");
    std::vector<QWidget*> with_font = visible_;
    // The drop-down list is none of the kinds collected in SetUp, so its font is checked by adding
    // it to a copy; visible_ stays as it was.
    with_font.push_back(combo->view());
    for (const QWidget* w : with_font) {
        SCOPED_TRACE(w->objectName().toStdString() + " " + w->property("text").toString().toStdString());
        EXPECT_EQ(w->font().family(), QStringLiteral("Helvetica"));
        EXPECT_EQ(w->font().pointSize(), 14);
    }
    std::vector<QString> labels;
    for (const QWidget* w : visible_)
        if (auto* label = qobject_cast<const QLabel*>(w))
            labels.push_back(label->text());
    std::vector<QString> titles;
    for (const auto& title : store::HEADER_ROW)
        titles.push_back(QString::fromStdString(title));
    // Equal vectors mean the same texts, the same number and the same order, so a new column in
    // HEADER_ROW needs a label at the matching place.
    EXPECT_EQ(labels, titles);
}

TEST_F(LayoutTest, FormEndsAboveTheButtonsWithNothingClippedOrOverlapping)
{
    const QRect form = rect_of("form");
    RecordProperty("form_bottom", form.y() + form.height());
    // QFontInfo names the font really used, which can differ from the one asked for when that is
    // not installed. Recorded in the test report, it helps explain sizes that differ between
    // machines.
    RecordProperty("resolved_font", QFontInfo(root().font()).family().toStdString());
    // 280 is the y of the upper button row, so the form may touch that line but not cross it.
    EXPECT_LE(form.y() + form.height(), 280) << "the form must end above the buttons";
    EXPECT_LE(form.x() + form.width(), 450);

    const std::map<std::string, QRect> rects = placement(root(), visible_);
    for (const QWidget* w : visible_) {
        SCOPED_TRACE(w->objectName().toStdString() + " " + w->property("text").toString().toStdString());
        // A widget smaller than its size hint would cut off its text.
        EXPECT_GE(w->width(), w->sizeHint().width());
        EXPECT_GE(w->height(), w->sizeHint().height());
        EXPECT_TRUE(QRect(0, 0, 450, 400).contains(QRect(w->mapTo(&root(), QPoint(0, 0)), w->size())));
    }
    // Starting b after a compares each pair once and no widget with itself. Rectangles that merely
    // touch do not intersect: one at x 50 with width 100 covers 50 to 149, and a neighbour may
    // start at 150.
    for (auto a = rects.begin(); a != rects.end(); ++a)
        for (auto b = std::next(a); b != rects.end(); ++b)
            EXPECT_FALSE(a->second.intersects(b->second)) << a->first << " overlaps " << b->first;
}

TEST_F(LayoutTest, ButtonsSitAtTheirCoordinatesInTheirNaturalSize)
{
    const struct {
        const char* name;
        QString text;
        QPoint top_left;
    } buttons[] = {
        {"register_button", ui::REGISTER_BUTTON_TEXT, {50, 280}}, {"search_button", ui::SEARCH_BUTTON_TEXT, {150, 280}},
        {"update_button", ui::UPDATE_BUTTON_TEXT, {250, 280}},    {"list_button", ui::LIST_BUTTON_TEXT, {350, 280}},
        {"clear_button", ui::CLEAR_BUTTON_TEXT, {180, 340}},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        const auto* button = find<QPushButton>(root(), b.name);
        EXPECT_EQ(button->text(), b.text);
        EXPECT_EQ(button->pos(), b.top_left);
        // The size comes from the text and font, not from a fixed number, so a longer caption
        // widens the button towards its neighbour 100 px to the right.
        EXPECT_EQ(button->size(), button->sizeHint());
    }
}

TEST_F(LayoutTest, FormKeepsItsPaddingsAndAlignment)
{
    std::vector<const QLabel*> labels;
    for (const QWidget* w : visible_)
        if (auto* label = qobject_cast<const QLabel*>(w))
            labels.push_back(label);
    // Labels centred in the first column; the prefecture label has 15 px either side, the widest.
    const QRect prefecture_label(labels[3]->mapTo(&root(), QPoint(0, 0)), labels[3]->size());
    EXPECT_EQ(prefecture_label.x(), 15);
    // QRect::center() works in whole pixels and rounds down, hence the added 0.5. With x 15 and
    // width 101 it gives 65, and the true centre is 65.5. With width 100 it gives 64 against a
    // true 65, which the tolerance of 1 absorbs.
    for (const QLabel* label : labels)
        EXPECT_NEAR(label->mapTo(&root(), QPoint(0, 0)).x() + label->width() / 2.0, prefecture_label.center().x() + 0.5, 1.0)
            << label->text().toStdString();

    // Inputs centred in the second column, which starts right of the label column.
    const int column_1 = prefecture_label.right() + 1 + 15;
    const QRect male = rect_of("male_radio");
    const QRect female = rect_of("female_radio");
    // right() is the last pixel inside the label, so the column starts one pixel further plus the
    // 15 px padding: a label covering 15 to 115 puts it at 131.
    EXPECT_EQ(male.x(), column_1);
    EXPECT_EQ(female.x() - male.x(), 70);
    EXPECT_EQ(male.center().y(), female.center().y());
    const QRect form = rect_of("form");
    // The column reaches to the form's right edge, so its centre lies halfway between the two:
    // from 131 to 431 it would be 281.
    const double column_1_centre = (column_1 + form.x() + form.width()) / 2.0;
    for (const char* input : {"date_entry", "id_entry", "name_entry", "prefecture_combo", "city_entry", "phone_entry"}) {
        const QRect r = rect_of(input);
        EXPECT_NEAR(r.x() + r.width() / 2.0, column_1_centre, 1) << input;
    }
    EXPECT_EQ(rect_of("date_entry").y(), 5);
}

TEST_F(LayoutTest, GrowingTheWindowMovesAndStretchesNothing)
{
    const auto before = placement(root(), visible_);
    root().resize(900, 700);
    // Delivers layout requests still waiting in the event queue; without this the comparison could
    // run before a widget had moved.
    QCoreApplication::sendPostedEvents();
    // Proves that the window really grew. Had the resize been refused, the placements would match
    // for the wrong reason.
    EXPECT_EQ(root().size(), QSize(900, 700));
    EXPECT_EQ(placement(root(), visible_), before);
}

}  // namespace
