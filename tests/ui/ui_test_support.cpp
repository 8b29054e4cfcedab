#include "ui_test_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QAbstractButton>
#include <QApplication>

#include "store/record_store.h"

namespace ui_test {

BoxAnswerer::BoxAnswerer(std::function<void()> while_open) : while_open_(std::move(while_open))
{
    // Fires inside the box's own event loop, once the box is up.
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start(0);
}

void BoxAnswerer::answer()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
    if (while_open_)
        while_open_();
    const auto buttons = box->buttons();
    EXPECT_EQ(buttons.size(), 1) << "a message box has a single confirming button";
    buttons.front()->click();
}

std::string file_bytes(const char* path)
{
    if (!std::filesystem::is_regular_file(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string header_line()
{
    std::string line;
    for (const auto& title : store::HEADER_ROW)
        line += (line.empty() ? "" : "\t") + title;
    return line + "\n";
}

std::string listed_data_file()
{
    return store::list_all(store::load());
}

}  // namespace ui_test
