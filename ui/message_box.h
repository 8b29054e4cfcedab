#pragma once

#include <exception>

#include <QString>

class QWidget;

// Every message the program shows goes through here. Each box is modal with a single
// confirming button and returns once the user has closed it.
namespace ui::message_box {

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);

// A failure that ended an action: `what_failed` (a sentence) above the cause, titled
// ERROR_TITLE; the same text also goes to standard error.
void error(QWidget* parent, const QString& what_failed, const std::exception& cause);

}  // namespace ui::message_box
