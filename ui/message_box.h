#pragma once

#include <exception>

#include <QString>
#include <QStringList>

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

// Asks a question with the buttons `button_texts`, in order; returns the index of the one chosen.
// `default_index` is the default: Return and Escape choose it.
int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& button_texts,
           int default_index);

// A failure that ended an action, titled ERROR_TITLE: `what_failed` (a sentence), the data
// file's folder, then the cause in Japanese (StoreError::cause(); a cause the store did not name
// is shown as unexpected). The same text goes to standard error, followed by what() for the log.
void error(QWidget* parent, const QString& what_failed, const std::exception& cause);

// The folder that holds the data file, in full (where a link at the data file leads).
QString data_file_folder();

}  // namespace ui::message_box
