#pragma once

#include <utility>
#include <vector>

#include <QObject>
#include <QString>

class QRadioButton;

namespace ui {

// A text shown by radio buttons that each stand for one value. A button is checked exactly
// when the text equals its value, so any other text leaves every button unchecked; clicking
// a button sets the text to its value.
class RadioText : public QObject {
    Q_OBJECT

public:
    RadioText(const QString& text, QObject* parent);

    void add_button(QRadioButton* button, const QString& value);

    const QString& text() const { return text_; }
    void set_text(const QString& text);

private:
    void show_text();

    QString text_;
    std::vector<std::pair<QRadioButton*, QString>> buttons_;
};

}  // namespace ui
