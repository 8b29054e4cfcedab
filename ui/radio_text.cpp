#include "ui/radio_text.h"

#include <QRadioButton>

namespace ui {

RadioText::RadioText(const QString& text, QObject* parent) : QObject(parent), text_(text) {}

void RadioText::add_button(QRadioButton* button, const QString& value)
{
    // Exclusive buttons refuse to be unchecked, but a text matching no value must uncheck all.
    button->setAutoExclusive(false);
    buttons_.emplace_back(button, value);
    connect(button, &QRadioButton::clicked, this, [this, value] { set_text(value); });
    show_text();
}

void RadioText::set_text(const QString& text)
{
    text_ = text;
    show_text();
}

void RadioText::show_text()
{
    for (const auto& [button, value] : buttons_)
        button->setChecked(value == text_);
}

}  // namespace ui
