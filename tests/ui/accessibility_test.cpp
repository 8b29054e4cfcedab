/*
 * Checks what Qt reports to assistive technology about the main window, its list window and the
 * message dialogs. The window tests read names, labels, roles and states through each widget's
 * QAccessibleInterface and send the events an input method would. The message test shows each
 * dialog by itself and inspects it from a timer. Whatever is to answer a dialog is set up before
 * it opens, because the call that shows it returns only once it is closed.
 */
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <initializer_list>
#include <iterator>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "store/record_store.h"
#include "ui/message_box.h"
#include "ui/radio_text.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::find;

class AccessibilityTest : public ui_test::WindowTest {};

// A widget without an interface gives an empty string, the same as one without a name, so either
// fails a comparison with a title.
QString accessible_name(QWidget* widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The texts of the labels that assistive technology reports as naming `widget`.
QStringList labelled_by(QWidget* widget)
{
    QStringList texts;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface)
        return texts;
    // Each pair holds a related interface and the kind of relation; asked for Label, these are the
    // interfaces that label the widget.
    for (const auto& [label, relation] : iface->relations(QAccessible::Label))
        texts << label->text(QAccessible::Name);
    return texts;
}

TEST_F(AccessibilityTest, EveryInputIsNamedByItsLabelAndEveryButtonByItsText)
{
    // Kept in the order of HEADER_ROW, since one row number indexes both: city is inputs[4] and
    // its title HEADER_ROW[4]. The gender row is represented by male, the buddy its label must
    // have.
    const QWidget* inputs[] = {date, id, name, prefecture, city, male, phone};
    for (std::size_t row = 0; row < store::HEADER_ROW.size(); ++row) {
        const QString title = QString::fromStdString(store::HEADER_ROW[row]);
        SCOPED_TRACE(title.toStdString());
        const QLabel* label = nullptr;
        for (const QLabel* l : root().findChildren<QLabel*>())
            if (l->text() == title)
                label = l;
        // Ends the test before buddy() would be called on a null label.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), inputs[row]);
    }

    // The radio buttons are left out because their own text is their name, not the title of their
    // row.
    for (QWidget* entry : std::initializer_list<QWidget*>{date, id, name, prefecture, city, phone}) {
        const int row = int(std::find(std::begin(inputs), std::end(inputs), entry) - std::begin(inputs));
        const QString title = QString::fromStdString(store::HEADER_ROW[row]);
        EXPECT_EQ(accessible_name(entry), title);
        EXPECT_EQ(labelled_by(entry), QStringList{title});
    }

    // Each radio button says its value, and both are labelled by 性別, selected or not.
    EXPECT_EQ(accessible_name(male), ui::MALE);
    EXPECT_EQ(accessible_name(female), ui::FEMALE);
    for (const bool female_selected : {false, true}) {
        if (female_selected)
            female->click();
        for (QRadioButton* button : {male, female}) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_EQ(labelled_by(button), QStringList{QStringLiteral("性別")});
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->role(), QAccessible::RadioButton);
            EXPECT_TRUE(iface->state().checkable);
            EXPECT_EQ(bool(iface->state().checked), button->isChecked());
        }
    }
    // Pressed through assistive technology, a radio button selects its value.
    QAccessible::queryAccessibleInterface(male)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The loop above left female clicked, so MALE here can only come from the press action.
    EXPECT_EQ(gender->text(), ui::MALE);

    // The field inside the prefecture box is named too, whatever the box shows.
    prefecture->setCurrentIndex(12);
    // An editable combo box holds a line edit with an interface of its own, so the two names are
    // checked apart. With an entry chosen, both must still give the title and not the chosen
    // value.
    EXPECT_EQ(accessible_name(prefecture->lineEdit()), QStringLiteral("都道府県"));
    EXPECT_EQ(accessible_name(prefecture), QStringLiteral("都道府県"));
    EXPECT_EQ(labelled_by(prefecture), QStringList{QStringLiteral("都道府県")});

    for (const char* button : {"register_button", "search_button", "update_button", "list_button", "clear_button"})
        EXPECT_EQ(accessible_name(find<QPushButton>(root(), button)), find<QPushButton>(root(), button)->text()) << button;

    BoxAnswerer answerer;
    click("list_button");
    auto* top = root().findChild<QWidget*>(QStringLiteral("top"), Qt::FindDirectChildrenOnly);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(accessible_name(find<QPlainTextEdit>(*top, "text")), ui::LIST_VIEW_NAME);

    // Both windows are frames, named by their titles.
    for (QWidget* window : {&root(), top}) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), QAccessible::Window);
        EXPECT_EQ(iface->text(QAccessible::Name), window->windowTitle());
    }
}

TEST_F(AccessibilityTest, JapaneseFromAnInputMethodReachesTheRecord)
{
    // The line edit stands for the prefecture box because it is the widget that takes the text.
    for (QWidget* input : std::initializer_list<QWidget*>{date, id, name, prefecture->lineEdit(), city, phone}) {
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QApplication::sendEvent(input, &query);
        EXPECT_TRUE(query.value(Qt::ImEnabled).toBool()) << input->objectName().toStdString();
    }

    focus(name);
    QInputMethodEvent composing(QStringLiteral("やまだ"), {});
    QApplication::sendEvent(name, &composing);
    EXPECT_EQ(name->text(), QString()) << "text still being composed is not yet typed";
    // A new event has an empty preedit string, so it ends the composition as its commit string
    // goes in: the field holds 山田, with no やまだ left beside it.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("山田"));
    QApplication::sendEvent(name, &committed);
    EXPECT_EQ(name->text(), QStringLiteral("山田"));

    BoxAnswerer answerer;
    click("register_button");
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_EQ(answerer.boxes()[0].title, ui::REGISTERED_TITLE);
    const std::string listing = ui_test::listed_data_file();
    // The tabs on both sides make this match a whole cell, not part of a longer name.
    EXPECT_NE(listing.find("\t山田\t"), std::string::npos) << listing;
}

}  // namespace

// Every stop of a message's focus chain is named: a message that only tells, a question, and a
// failure with the system's words behind its details button.
TEST(MessageAccessibility, EveryStopInAMessagesFocusChainIsNamed)
{
    const std::function<void()> shows[] = {
        [] { ui::message_box::information(nullptr, ui::REGISTERED_TITLE, ui::REGISTERED_TEXT + QStringLiteral("101")); },
        [] { ui::message_box::question(nullptr, ui::CONFIRM_TITLE, ui::CLOSE_UNSAVED_TEXT, ui::CLOSE_BUTTON_TEXT,
                                       ui::DONT_CLOSE_BUTTON_TEXT); },
        [] { ui::message_box::error(nullptr, ui::LOAD_FAILED_TEXT, std::runtime_error("Operation not permitted (errno 1)")); },
    };
    for (const auto& show : shows) {
        int stops = 0;
        // Queued before show(), which blocks, so it fires inside the dialog's own event loop. The
        // captured stops is still alive then, as show() has not returned.
        QTimer::singleShot(0, [&] {
            auto* box = dynamic_cast<ui::message_box::MessageDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QWidget* w : box->findChildren<QWidget*>()) {
                // A widget that takes no focus, is hidden or is disabled is no stop, so it needs
                // no name here.
                if (w->focusPolicy() == Qt::NoFocus || w->isHidden() || !w->isEnabled())
                    continue;
                ++stops;
                EXPECT_FALSE(accessible_name(w).isEmpty()) << w->metaObject()->className();
            }
            // Closes the dialog, which lets show() return and the loop go on.
            box->reject();
        });
        testing::internal::CaptureStderr();
        show();
        testing::internal::GetCapturedStderr();
        // With no stop found, the name check above would not have run at all, so zero must fail.
        EXPECT_GT(stops, 0);
    }
}
