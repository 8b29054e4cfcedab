#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QFont>
#include <QPointer>
#include <QWidget>

#include "store/record_store.h"
#include "ui/window_questions.h"

class QComboBox;
class QGridLayout;
class QLabel;
class QTimer;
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
    // Waits for the worker to let go of the lock of the last change.
    ~MainWindow();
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
    // nothing, writes nothing. The focus goes to the date, where the next entry starts.
    void clear_fields();
    // Opens the record with `id_text` in the form as 検索 of that ID does.
    void open_record(const QString& id_text);
    // Whether an action's work is running in the worker.
    bool busy() const { return busy_depth_ > 0; }
    // Merges the conflict copies that a sync client left beside the data file, asking first;
    // run at start and before each action that reads or changes the file, in any folder.
    void merge_conflict_copies();
    // The merge run at start, as an action of its own.
    void merge_at_start();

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
    // Runs `action` unless another is running; a close asked for meanwhile follows it.
    void run_action(const std::function<void()>& action);
    // Runs `work` in the worker, the form's buttons disabled and, after a moment, the window
    // showing that it is busy; the lock a change kept is let go of there once its result is back.
    template <class Work>
    auto in_background(Work&& work);
    void begin_busy();
    void end_busy();
    void set_form_editable(bool editable);
    // Return in a form field moves on, as Tab does; in the ID field with an ID typed, it searches.
    void return_pressed_in(QWidget* field);
    // Whether the window may close now: not while a change is saved (it closes after), and with
    // typed input that no action saved only when the user says so.
    bool may_close();
    // The form's contents, the ID included, as the last action left them.
    std::pair<std::string, store::record> form_contents() const;
    void note_form_saved() { saved_form_ = form_contents(); }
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
    // Says that the window is busy, or that it closes once the save has ended.
    QLabel* status_label = nullptr;
    QTimer* busy_timer = nullptr;
    bool busy_cursor_shown_ = false;
    QPointer<QWidget> focus_before_busy_;
    QObject* close_guard_ = nullptr;
    // The form's fields in the order Return moves through them.
    std::vector<QWidget*> return_order_;
    QRadioButton* male_radio_ = nullptr;
    QRadioButton* female_radio_ = nullptr;
    int busy_depth_ = 0;
    bool acting_ = false;
    bool close_requested_ = false;
    std::pair<std::string, store::record> saved_form_;
};

}  // namespace ui
