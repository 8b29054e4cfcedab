#include "ui/accessibility.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QVariant>

namespace ui {

namespace {

constexpr const char* FRAME_PROPERTY = "meibo_accessible_frame";
constexpr const char* RADIO_LABEL_PROPERTY = "meibo_accessible_radio_label";

class RadioButtonInterface : public QAccessibleWidget {
public:
    explicit RadioButtonInterface(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QString text(QAccessible::Text t) const override
    {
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
        auto* label = qobject_cast<QLabel*>(widget()->property(RADIO_LABEL_PROPERTY).value<QObject*>());
        if (!label || !(match & QAccessible::Label))
            return found;
        QAccessibleInterface* label_interface = QAccessible::queryAccessibleInterface(label);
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
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* make_interface(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(FRAME_PROPERTY).toBool())
        return new QAccessibleWidget(widget, QAccessible::Window);
    if (auto* button = qobject_cast<QAbstractButton*>(widget); button && widget->property(RADIO_LABEL_PROPERTY).isValid())
        return new RadioButtonInterface(button);
    return nullptr;
}

void install_factory()
{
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

void expose_as_radio_button(QAbstractButton* button, QLabel* label)
{
    install_factory();
    button->setProperty(RADIO_LABEL_PROPERTY, QVariant::fromValue<QObject*>(label));
}

}  // namespace ui
