#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>

#include <QFont>
#include <QWidget>

#include "store/record_store.h"
#include "ui/window_questions.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {

class RadioText;

// The program's one window, `root`: a form of seven inputs, five buttons, and the actions the
// buttons run. Every widget is made once here and lives as long as `root`.
class MainWindow {
public:
    // Every action works on the data file through `file_system`.
    explicit MainWindow(store::FileSystem& file_system = store::system_file_system());
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Stores the form as a new record under a free ID, tells the ID, then empties the form.
    void register_record();
    // Fills the form from the first record carrying the typed ID; the ID field keeps its text.
    void search();
    // Overwrites the first record carrying the typed ID with the form and saves; the form stays.
    void update();
    // Opens another window listing every row of the sheet as tab-separated text.
    void show_all();
    // Empties every input and sets the gender back to MALE, and forgets what 検索 showed; shows
    // nothing, writes nothing.
    void clear_fields();
    // Merges the conflict copies that a sync client left beside the data file, asking first;
    // run at start and before each action that reads or changes the file, in any folder.
    void merge_conflict_copies();

    QWidget root;

private:
    void build_form();
    // The prefecture's input: a list of the 47 prefectures that completes what is typed.
    QComboBox* make_prefecture_combo();
    // The two gender buttons in `row` of `grid`, named by `label`, behind gender_var.
    std::pair<QRadioButton*, QRadioButton*> add_gender_radios(QGridLayout* grid, int row, QLabel* label);
    void create_buttons();
    // Before the first change of a run: when row 1 of the data file is not the header, it may
    // be some other workbook; asks once whether to write into it all the same.
    bool may_change_data_file();
    QPushButton* place_button(const QString& text, const char* name, QPoint top_left, void (MainWindow::*action)());
    // Puts a found record's cells, except the ID, into the form.
    void fill_form(const store::found_record& found);
    // The form's contents in column order; the ID is left empty.
    store::record read_form() const;

    WindowQuestions questions;
    store::RecordStore store;
    // What the last 検索 showed, or the last 変更 saved: the base of the next 変更 of that ID.
    std::optional<store::update_base> base;
    QFont font;
    // The data file has the header row, or the user agreed to change it all the same.
    bool data_file_is_register = false;
    QLineEdit* date_entry = nullptr;
    QLineEdit* id_entry = nullptr;
    QLineEdit* name_entry = nullptr;
    QComboBox* prefecture_combo = nullptr;
    QLineEdit* city_entry = nullptr;
    RadioText* gender_var = nullptr;
    QLineEdit* phone_entry = nullptr;
    QPushButton* register_button = nullptr;
    QPushButton* search_button = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* list_button = nullptr;
    QPushButton* clear_button = nullptr;
};

}  // namespace ui
