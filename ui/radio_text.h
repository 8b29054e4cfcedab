#pragma once

#include <utility>
#include <vector>

#include <QObject>
#include <QString>

class QLabel;
class QRadioButton;

namespace ui {

// A text shown by radio buttons that each stand for one value. A button is checked exactly
// when the text equals its value, so any other text leaves every button unchecked; clicking
// a button sets the text to its value.
// The buttons behave as one radio group on the keyboard: they are one stop in the Tab order, at
// the checked button (the first when none is), and the arrow keys move along them, setting the
// text as they go.
class RadioText : public QObject {
    Q_OBJECT

public:
    RadioText(const QString& text, QObject* parent);

    void add_button(QRadioButton* button, const QString& value);
    // Keeps `label` the buddy of the button that takes the focus, so it names the group there.
    void set_label(QLabel* label);

    const QString& text() const { return text_; }
    void set_text(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_text();

    QString text_;
    std::vector<std::pair<QRadioButton*, QString>> buttons_;
    QLabel* label_ = nullptr;
};

}  // namespace ui
