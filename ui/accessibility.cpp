/*
 * Lets chosen widgets appear to assistive technology as something other than Qt's default. The
 * expose functions only make sure the factory is installed and leave a property on the widget.
 * When Qt first needs an accessible interface for an object it asks make_interface, which reads
 * those properties and returns a matching interface, or nullptr to leave the object to Qt. A
 * property set after that comes too late, because Qt keeps the interface it has.
 */
#include "ui/accessibility.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QVariant>

namespace ui {

namespace {

// The widget classes declare no properties of these names, so setProperty stores them as dynamic
// ones on the object itself, and they go when it goes.
constexpr const char* FRAME_PROPERTY = "meibo_accessible_frame";
constexpr const char* RADIO_LABEL_PROPERTY = "meibo_accessible_radio_label";
constexpr const char* NAMED_COMBO_PROPERTY = "meibo_accessible_named_combo";

// An editable combo box named by its accessible name, its text its value (Qt on Linux gives it
// its text as its name, so a screen reader announced the prefecture instead of the field).
class NamedComboBoxInterface : public QAccessibleWidget {
public:
    explicit NamedComboBoxInterface(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->currentText();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override { return QStringList{showMenuAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            combo()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    // The cast holds because the constructor takes nothing but a QComboBox.
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

// Presents a checkable button as a radio button: it adds the checked state, the label and the
// press and toggle actions to what QAccessibleWidget reports.
class RadioButtonInterface : public QAccessibleWidget {
public:
    explicit RadioButtonInterface(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins; the button's own text is the fallback.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation match = QAccessible::AllRelations) const override
    {
        auto found = QAccessibleWidget::relations(match);
        // A null label gives no relation here, but the button is still shown as a radio button.
        auto* label = qobject_cast<QLabel*>(widget()->property(RADIO_LABEL_PROPERTY).value<QObject*>());
        if (!label || !(match & QAccessible::Label))
            return found;
        QAccessibleInterface* label_interface = QAccessible::queryAccessibleInterface(label);
        // The base class already reports a label whose buddy is this button, so the label is added
        // only if it is not in the list, or it would be listed twice.
        const bool known = std::any_of(found.begin(), found.end(), [&](const auto& relation) {
            return relation.first == label_interface && (relation.second & QAccessible::Label);
        });
        if (label_interface && !known)
            found.append({label_interface, QAccessible::Label});
        return found;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        // Both actions go through click(), so the button's usual signals are sent and a disabled
        // button does nothing.
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// The class name Qt passes is ignored, as the choice depends on the properties alone. The first
// match wins, with the frame tested before the others. Qt takes over the returned object and
// deletes it.
QAccessibleInterface* make_interface(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(FRAME_PROPERTY).toBool())
        return new QAccessibleWidget(widget, QAccessible::Window);
    // This property holds a pointer and not a flag, so the test is whether it was set at all.
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && widget->property(RADIO_LABEL_PROPERTY).isValid())
        return new RadioButtonInterface(button);
    if (auto* combo = qobject_cast<QComboBox*>(widget); combo && widget->property(NAMED_COMBO_PROPERTY).toBool())
        return new NamedComboBoxInterface(combo);
    return nullptr;
}

void install_factory()
{
    // The static is initialised once, so the factory is installed at the first call however many
    // widgets are exposed.
    static const bool installed = [] {
        QAccessible::installFactory(make_interface);
        return true;
    }();
    (void)installed;
}

}  // namespace

void expose_as_frame(QWidget* window)
{
    install_factory();
    window->setProperty(FRAME_PROPERTY, true);
}

// The label is stored as a plain pointer and looked up at each request for relations, so it must
// live as long as the button.
void expose_as_radio_button(QAbstractButton* button, QLabel* label)
{
    install_factory();
    button->setProperty(RADIO_LABEL_PROPERTY, QVariant::fromValue<QObject*>(label));
}

void expose_as_named_combo_box(QComboBox* combo)
{
    install_factory();
    combo->setProperty(NAMED_COMBO_PROPERTY, true);
}

}  // namespace ui
