#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace ui {

// Opens a new window, `top`, that shows `all_data` in an editable text view `text` and closes
// when `owner` closes. Not modal; nothing typed into it is saved. Returns the shown window,
// which deletes itself once closed. Ctrl+F opens a find bar `find_bar` at its foot (`find_entry`,
// and `find_count` telling the match of how many); Escape and Ctrl+W close the window. Return or a
// double-click on a record's line calls `open_record` with its ID, where one is given. The window
// opens beside `owner`, not over it, where the screen has room.
QWidget* open_list_window(QWidget& owner, const QString& all_data,
                          const std::function<void(const QString& id_text)>& open_record = {});

}  // namespace ui
