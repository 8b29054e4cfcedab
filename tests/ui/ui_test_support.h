#pragma once

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "ui/main_window.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace ui {
class RadioText;
}

// Shows a QString in failure messages as its text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace ui_test {

// The widget called `name` under `root`; fails the test when there is none.
template <class T>
T* find(const QWidget& root, const char* name)
{
    T* widget = root.findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        ADD_FAILURE() << "no " << name;
    return widget;
}

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    std::vector<QString> buttons;  // their texts, in the order they were added
    QString default_button;
    QString escape_button;
};

// Answers every modal message box opened while it lives, as a user would: notes the box, runs
// `while_open` (to look at the window and the file before the box is closed) and presses the
// box's only button. A box with more buttons is answered as press() or press_key() said.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::function<void()> while_open = {});
    const std::vector<ShownBox>& boxes() const { return boxes_; }

    // Clicks the button with this text.
    void press(const QString& button_text) { button_text_ = button_text; }
    // Types this key (Qt::Key_Return, Qt::Key_Escape) into the box.
    void press_key(int key) { key_ = key; }

private:
    void answer();

    std::function<void()> while_open_;
    std::vector<ShownBox> boxes_;
    QTimer timer_;
    QString button_text_;
    int key_ = 0;
};

// Expects exactly one box, the error box: `what_failed`, the folder, then the cause (see
// expect_failure_text); the same text went to standard error (captured as `error_output`).
void expect_error_box(const BoxAnswerer& answerer, const std::string& error_output, const QString& what_failed);
// A failure's text: `what_failed`, then the line naming the data file's folder (the working
// directory) in full, then a cause in Japanese only.
// `folder` is the line's folder where it is not the working directory.
void expect_failure_text(const QString& text, const QString& what_failed, QString folder = {});
// No Latin letters but those of the few names a Japanese text uses as they are.
void expect_japanese_only(const QString& text);

// The bytes of the file at `path`; empty when it is not a regular file.
std::string file_bytes(const char* path);

// The header row as RecordStore::list_all renders it.
std::string header_line();

// The data file as RecordStore::list_all renders it.
std::string listed_data_file();

// A workbook as a spreadsheet program may leave it: a header row, then records with a duplicate
// ID (101, rows 2 and 3), an ID stored as text (205), a gender that is neither value, empty texts
// (7), and a row of a date, a truth value, a fraction and cells without a value (300).
std::string records_workbook();
// The sheet XML of row 1 holding the header row, for a sheet that is a register.
std::string header_row_xml();
// records_workbook() as RecordStore::list_all renders it.
std::string records_listing();

// The form's seven values in column order: date, ID, name, prefecture, city, gender, phone.
using FormTexts = std::array<QString, 7>;

// The form of the main window `root`, read and typed into as WindowTest's form() and set_form().
FormTexts form_of(const QWidget& root);
void set_form(const QWidget& root, const FormTexts& texts);

// The real main window, shown, over a data file holding the header row in a fresh working
// directory, with the form's inputs found by name.
class WindowTest : public testing::Test {
protected:
    void SetUp() override;

    QWidget& root() { return window_->root; }
    // Gives `widget` the keyboard focus in the active main window.
    void focus(QWidget* widget);
    void click(const char* button);

    FormTexts form() const;
    // Types into every input; the gender is set as a search would set it.
    void set_form(const FormTexts& texts);

    test_support::InTempDir dir_;
    std::unique_ptr<ui::MainWindow> window_;
    QLineEdit* date = nullptr;
    QLineEdit* id = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* prefecture = nullptr;
    QLineEdit* city = nullptr;
    ui::RadioText* gender = nullptr;
    QRadioButton* male = nullptr;
    QRadioButton* female = nullptr;
    QLineEdit* phone = nullptr;
};

#ifndef _WIN32
// Makes every write that would grow a file fail, as on a full disk, while it lives (through the
// file-size limit, which Windows does not have).
class NoRoomToWrite {
public:
    NoRoomToWrite();
    ~NoRoomToWrite();

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};
#endif

}  // namespace ui_test
