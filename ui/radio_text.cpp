/*
 * Keeps one text and a set of radio buttons in step. Clicks, arrow keys and callers all go through
 * set_text(), and show_text() then derives the checks, the Tab stop and the label's buddy from
 * text_ alone.
 */
#include "ui/radio_text.h"

#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

namespace ui {

RadioText::RadioText(const QString& text, QObject* parent) : QObject(parent), text_(text) {}

void RadioText::add_button(QRadioButton* button, const QString& value)
{
    // Exclusive buttons refuse to be unchecked, but a text matching no value must uncheck all.
    button->setAutoExclusive(false);
    button->installEventFilter(this);
    buttons_.emplace_back(button, value);
    // clicked comes from the user, not from setChecked(), so show_text() does not call back here.
    // Clicking a checked button unchecks it, as it is not exclusive; set_text() checks it again.
    connect(button, &QRadioButton::clicked, this, [this, value] { set_text(value); });
    show_text();
}

void RadioText::set_label(QLabel* label)
{
    label_ = label;
    show_text();
}

void RadioText::set_text(const QString& text)
{
    text_ = text;
    show_text();
}

void RadioText::show_text()
{
    QRadioButton* tab_stop = buttons_.empty() ? nullptr : buttons_.front().first;
    for (const auto& [button, value] : buttons_) {
        button->setChecked(value == text_);
        if (value == text_)
            tab_stop = button;
    }
    // ClickFocus takes the others out of the Tab order, yet they still accept clicks and
    // setFocus().
    for (const auto& entry : buttons_)
        entry.first->setFocusPolicy(entry.first == tab_stop ? Qt::StrongFocus : Qt::ClickFocus);
    if (label_)
        label_->setBuddy(tab_stop);
}

bool RadioText::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    int step = 0;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    default:
        return false;
    }
    const int count = static_cast<int>(buttons_.size());
    for (int i = 0; i < count; ++i) {
        if (buttons_[i].first != watched)
            continue;
        // Adding count avoids a negative remainder: of three buttons, left from index 0 gives (0 -
        // 1 + 3) % 3 = 2, the last.
        const auto& [next, value] = buttons_[(i + step + count) % count];
        set_text(value);
        next->setFocus(Qt::OtherFocusReason);
        // Consumes the key, so the button's own arrow handling does not move the focus again.
        return true;
    }
    return false;
}

}  // namespace ui
