#pragma once

#include <exception>

#include <QString>

class QWidget;

// Every message the program shows goes through here. Each box is modal and returns once the
// user has closed it; all but the question have a single confirming button.
namespace ui::message_box {

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);

// Asks a question with two buttons; true when the user chose `yes_text`. `no_text` is the
// default: Return and Escape choose it.
bool question(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
              const QString& no_text);

// A failure that ended an action: `what_failed` (a sentence) above the cause, titled
// ERROR_TITLE; the same text also goes to standard error.
void error(QWidget* parent, const QString& what_failed, const std::exception& cause);

}  // namespace ui::message_box
