#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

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
};

// Answers every modal message box opened while it lives, as a user would: notes the box, runs
// `while_open` (to look at the window and the file before the box is closed) and presses the
// box's only button.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::function<void()> while_open = {});
    const std::vector<ShownBox>& boxes() const { return boxes_; }

private:
    void answer();

    std::function<void()> while_open_;
    std::vector<ShownBox> boxes_;
    QTimer timer_;
};

// The bytes of the file at `path`; empty when it is not a regular file.
std::string file_bytes(const char* path);

// The header row as store::list_all renders it.
std::string header_line();

// The data file as store::list_all renders it.
std::string listed_data_file();

}  // namespace ui_test
