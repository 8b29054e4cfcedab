#pragma once

#include <exception>

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// Every message the program shows goes through here. Each box is modal and returns once the
// user has closed it; all but the questions have a single confirming button.
namespace ui::message_box {

// A message or a question that fits the screen: a long text wraps and, past the screen's height,
// scrolls inside the box, with the buttons always in view. Escape and the window's close button
// choose the escape button; Return the button with the focus, at first the default one. Only the
// buttons (and a text that scrolls, named by the title) take the focus.
class MessageDialog : public QDialog {
public:
    MessageDialog(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent);

    QPushButton* add_button(const QString& text);
    void set_default_button(QPushButton* button);
    void set_escape_button(QPushButton* button) { escape_ = button; }
    // Text for support (the system's own words), hidden behind a button until asked for.
    void set_details(const QString& details);

    // Named as QMessageBox names them, so that one helper reads either.
    QString text() const { return text_; }
    QMessageBox::Icon icon() const { return icon_; }
    QList<QAbstractButton*> buttons() const { return buttons_; }
    QPushButton* defaultButton() const { return default_; }
    QPushButton* escapeButton() const { return escape_; }
    QAbstractButton* clickedButton() const { return clicked_; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fit_to_screen();

    QString text_;
    QMessageBox::Icon icon_;
    QLabel* label_ = nullptr;
    QWidget* button_row_ = nullptr;
    QList<QAbstractButton*> buttons_;
    QPushButton* default_ = nullptr;
    QPushButton* escape_ = nullptr;
    QAbstractButton* clicked_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
};

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);

// Asks a question with two buttons; true when the user chose `yes_text`. `no_text` is the
// default: Return and Escape choose it.
bool question(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
              const QString& no_text);

// Asks a question with the buttons `button_texts`, in order; returns the index of the one chosen.
// `default_index` is the default, which Return chooses; Escape and the window's close button
// choose `escape_index` (the default where it is -1), the answer that changes nothing.
int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& button_texts,
           int default_index, int escape_index = -1);

// A failure that ended an action, titled ERROR_TITLE: `what_failed` (a sentence), the data
// file's folder, then the cause in Japanese (StoreError::cause(); a cause the store did not name
// is shown as unexpected). The same text goes to standard error, followed by what() for the log;
// what() is also in the box's details, for support.
void error(QWidget* parent, const QString& what_failed, const std::exception& cause);

// The folder that holds the data file, in full (where a link at the data file leads).
QString data_file_folder();

}  // namespace ui::message_box
