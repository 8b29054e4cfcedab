#include "ui/main_window.h"

#include <cstddef>
#include <cstdint>
#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "ui/accessibility.h"
#include "ui/conflict_copies_question.h"
#include "ui/event_hook.h"
#include "ui/list_window.h"
#include "ui/lock_wait.h"
#include "ui/message_box.h"
#include "ui/radio_text.h"
#include "ui/texts.h"
#include "ui/update_base.h"
#include "ui/worker.h"

namespace ui {

namespace {

constexpr int WINDOW_WIDTH = 450;   // pixels
constexpr int WINDOW_HEIGHT = 400;  // pixels
constexpr int FONT_POINT_SIZE = 14;

// Work that ends sooner shows no sign of being busy but its disabled buttons.
constexpr std::chrono::milliseconds BUSY_SHOWN_AFTER{300};
// The line under the buttons that says the window is busy.
constexpr QRect STATUS_LINE{10, 372, 430, 26};  // pixels

std::string text_of(const QLineEdit* entry)
{
    return entry->text().toStdString();
}

// The sentence shown above the cause when a change failed at `step`: nothing was saved then.
QString change_failed_text(store::Step step, const QString& refused, const QString& not_saved)
{
    switch (step) {
    case store::Step::read:
        return LOAD_FAILED_TEXT;
    case store::Step::change:
        return refused;
    default:
        return not_saved;
    }
}

// Closes the wait window when an action ends, however it ends.
struct ActionEnd {
    WindowQuestions& questions;
    ~ActionEnd() { questions.change_ended(); }
};

}  // namespace

MainWindow::MainWindow(store::FileSystem& file_system) : questions(&root), store(file_system, &questions)
{
    questions.set_store(&store);
    // The user is told a change is saved once its file is in place; the lock is let go of after.
    store.let_go_after_result(true);
    // Before anything asks how the window presents itself, which Qt remembers.
    expose_as_frame(&root);
    root.resize(WINDOW_WIDTH, WINDOW_HEIGHT);
    root.setWindowTitle(WINDOW_TITLE);

    font = QFont(QStringLiteral("Helvetica"), FONT_POINT_SIZE);
    root.setFont(font);

    build_form();
    create_buttons();

    status_label = new QLabel(&root);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setGeometry(STATUS_LINE);
    status_label->setWordWrap(true);
    status_label->hide();
    busy_timer = new QTimer(&root);
    busy_timer->setSingleShot(true);
    busy_timer->setInterval(BUSY_SHOWN_AFTER);
    QObject::connect(busy_timer, &QTimer::timeout, &root, [this] {
        // Not over a question the work waits on: looked at again a moment later.
        if (QApplication::activeModalWidget()) {
            busy_timer->start();
            return;
        }
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busy_cursor_shown_ = true;
        if (!close_requested_) {
            status_label->setText(BUSY_TEXT);
            status_label->show();
        }
    });

    // A close the guard refuses is not passed on, so that the list windows stay open too.
    close_guard_ = new EventHook(&root, [this](QObject*, QEvent* event) {
        if (event->type() != QEvent::Close || may_close())
            return false;
        event->ignore();
        return true;
    });
    root.installEventFilter(close_guard_);
    note_form_saved();
}

template <class Work>
auto MainWindow::in_background(Work&& work)
{
    begin_busy();
    struct End {
        MainWindow& window;
        ~End() { window.end_busy(); }
    } end{*this};
    return in_worker(std::forward<Work>(work), [this] { store.finish_change(); });
}

MainWindow::~MainWindow()
{
    // The store lets go of the lock of the last change before the program ends.
    wait_for_worker();
}

void MainWindow::begin_busy()
{
    if (busy_depth_++ > 0)
        return;
    focus_before_busy_ = root.focusWidget();
    for (QPushButton* button : {register_button, search_button, update_button, list_button, clear_button})
        button->setEnabled(false);
    set_form_editable(false);
    busy_timer->start();
}

// While an action works, the form takes no typing: what a registration or a search then puts into
// the form (or clears) would drop it. The fields stay readable, and the focus stays where it is.
void MainWindow::set_form_editable(bool editable)
{
    for (QLineEdit* entry : {date_entry, id_entry, name_entry, city_entry, phone_entry})
        entry->setReadOnly(!editable);
    for (QWidget* choice : std::initializer_list<QWidget*>{prefecture_combo, male_radio_, female_radio_})
        choice->setEnabled(editable);
}

void MainWindow::end_busy()
{
    if (--busy_depth_ > 0)
        return;
    busy_timer->stop();
    if (busy_cursor_shown_)
        QApplication::restoreOverrideCursor();
    busy_cursor_shown_ = false;
    if (!close_requested_)
        status_label->hide();
    for (QPushButton* button : {register_button, search_button, update_button, list_button, clear_button})
        button->setEnabled(true);
    set_form_editable(true);
    // A disabled button loses the focus; it gets it back.
    if (focus_before_busy_)
        focus_before_busy_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::run_action(const std::function<void()>& action)
{
    if (acting_)
        return;
    acting_ = true;
    action();
    acting_ = false;
    if (close_requested_) {
        close_requested_ = false;
        status_label->hide();
        root.close();
    }
}

bool MainWindow::may_close()
{
    if (busy() || acting_) {
        // Never left half-way: the window closes once the action has ended.
        close_requested_ = true;
        status_label->setText(CLOSING_AFTER_SAVE_TEXT);
        status_label->show();
        return false;
    }
    if (form_contents() == saved_form_)
        return true;
    return message_box::question(&root, CONFIRM_TITLE, CLOSE_UNSAVED_TEXT, CLOSE_BUTTON_TEXT, DONT_CLOSE_BUTTON_TEXT);
}

std::pair<std::string, store::record> MainWindow::form_contents() const
{
    return {text_of(id_entry), read_form()};
}

void MainWindow::return_pressed_in(QWidget* field)
{
    if (field == id_entry && !id_entry->text().isEmpty()) {
        run_action([this] { search(); });
        return;
    }
    const auto at = std::find(return_order_.begin(), return_order_.end(), field);
    if (at == return_order_.end())
        return;
    if (std::next(at) == return_order_.end()) {
        register_button->setFocus(Qt::TabFocusReason);
        return;
    }
    QWidget* next = *std::next(at);
    // The gender pair is entered at the button selected, as Tab enters it.
    if (next == male_radio_ && female_radio_->isChecked())
        next = female_radio_;
    next->setFocus(Qt::TabFocusReason);
}

void MainWindow::fill_form(const store::found_record& found)
{
    // A cell without a value leaves its field empty.
    auto text_at = [&found](std::size_t column) { return QString::fromStdString(found[column].value_or(std::string())); };
    date_entry->setText(text_at(0));
    name_entry->setText(text_at(2));
    const QString prefecture = text_at(3);
    prefecture_combo->setCurrentIndex(prefecture_combo->findText(prefecture));
    prefecture_combo->setEditText(prefecture);
    city_entry->setText(text_at(4));
    gender_var->set_text(text_at(5));
    phone_entry->setText(text_at(6));
    // A long value shows its start, not its end.
    for (QLineEdit* entry : {date_entry, name_entry, prefecture_combo->lineEdit(), city_entry, phone_entry})
        entry->setCursorPosition(0);
}

store::record MainWindow::read_form() const
{
    return {text_of(date_entry),
            std::string(),
            text_of(name_entry),
            prefecture_combo->currentText().toStdString(),
            text_of(city_entry),
            gender_var->text().toStdString(),
            text_of(phone_entry)};
}

void MainWindow::merge_at_start()
{
    run_action([this] { merge_conflict_copies(); });
}

void MainWindow::merge_conflict_copies()
{
    const ActionEnd end{questions};
    begin_busy();
    ui::merge_conflict_copies(&root, store, questions.merge_asked(), questions.declined_copies);
    end_busy();
}

void MainWindow::register_record()
{
    merge_conflict_copies();
    if (!may_change_data_file())
        return;
    std::optional<int> id_no;
    bool below_table = false;
    try {
        const ActionEnd end{questions};
        id_no = in_background(
            [this, fields = read_form(), &below_table] { return store.register_record(fields, &below_table); });
    } catch (const store::StoreError& e) {
        // The user stopped waiting: nothing was saved, as the waiting window said.
        if (e.step() == store::Step::cancelled)
            return;
        if (e.step() == store::Step::no_free_id)
            message_box::warning(&root, REGISTER_FAILED_TITLE, NO_FREE_ID_TEXT);
        else
            message_box::error(&root, change_failed_text(e.step(), REGISTER_REFUSED_TEXT, REGISTER_SAVE_FAILED_TEXT), e);
        return;
    } catch (const std::exception& e) {
        message_box::error(&root, REGISTER_SAVE_FAILED_TEXT, e);
        return;
    }

    // Not saved at the user's word: the form stays as it is.
    if (!id_no)
        return;
    message_box::information(&root, REGISTERED_TITLE, REGISTERED_TEXT + QString::number(*id_no) +
                                                          (below_table ? REGISTERED_BELOW_TABLE_TEXT : QString()));
    clear_fields();
}

void MainWindow::open_record(const QString& id_text)
{
    if (acting_)
        return;
    id_entry->setText(id_text);
    root.activateWindow();
    root.raise();
    run_action([this] { search(); });
}

void MainWindow::search()
{
    const std::string search_id = text_of(id_entry);
    if (!store::is_id_text(search_id)) {
        message_box::warning(&root, INPUT_ERROR_TITLE, INVALID_ID_TEXT);
        return;
    }

    merge_conflict_copies();
    std::optional<store::found_row> found;
    try {
        found = in_background([this, &search_id] { return store.search_record(search_id); });
    } catch (const std::exception& e) {
        message_box::error(&root, LOAD_FAILED_TEXT, e);
        return;
    }
    if (!found) {
        message_box::information(&root, SEARCH_RESULT_TITLE, ID_NOT_FOUND_TEXT);
        return;
    }
    fill_form(found->cells);
    base = base_of(search_id, *found);
    note_form_saved();
    // The focus moving to the found name is what a screen reader announces.
    name_entry->setFocus(Qt::OtherFocusReason);
}

void MainWindow::update()
{
    const std::string search_id = text_of(id_entry);
    if (!store::is_id_text(search_id)) {
        message_box::warning(&root, INPUT_ERROR_TITLE, INVALID_ID_TEXT);
        return;
    }

    merge_conflict_copies();
    if (!may_change_data_file())
        return;
    const store::record fields = read_form();
    store::UpdateResult result = store::UpdateResult::not_saved;
    std::uint32_t row = 0;
    try {
        const ActionEnd end{questions};
        result = in_background([&] { return store.update_record(search_id, fields, base, &row); });
    } catch (const store::StoreError& e) {
        if (e.step() == store::Step::cancelled)
            return;
        message_box::error(&root, change_failed_text(e.step(), UPDATE_REFUSED_TEXT, UPDATE_SAVE_FAILED_TEXT), e);
        return;
    } catch (const std::exception& e) {
        message_box::error(&root, UPDATE_SAVE_FAILED_TEXT, e);
        return;
    }
    if (result == store::UpdateResult::not_saved)
        return;
    if (result == store::UpdateResult::no_match) {
        message_box::information(&root, UPDATE_FAILED_TITLE, ID_NOT_FOUND_TEXT);
        return;
    }
    // The record now reads as the form, but for fields left as the base showed them.
    base = store::update_base{search_id, fields, row};
    note_form_saved();
    message_box::information(&root, UPDATED_TITLE, UPDATED_TEXT);
}

bool MainWindow::may_change_data_file()
{
    if (data_file_is_register)
        return true;
    store::data_sheet sheet;
    try {
        sheet = in_background([this] { return store.find_data_sheet(); });
    } catch (const std::exception&) {
        // Not readable now: the change itself will say why.
        return true;
    }
    data_file_is_register = sheet.starts_with_header;
    if (data_file_is_register)
        return true;
    data_file_is_register = message_box::question(
        &root, CONFIRM_TITLE, not_a_register_text(message_box::data_file_folder(), QString::fromStdString(sheet.name)),
        SAVE_BUTTON_TEXT, DONT_SAVE_BUTTON_TEXT);
    return data_file_is_register;
}

void MainWindow::show_all()
{
    merge_conflict_copies();
    std::string all_data;
    try {
        all_data = in_background([this] { return store.list_all(); });
    } catch (const std::exception& e) {
        message_box::error(&root, LOAD_FAILED_TEXT, e);
        return;
    }
    open_list_window(root, QString::fromStdString(all_data), [this](const QString& id_text) { open_record(id_text); });
    // The guard sees a close before the list window does, the filter installed last being asked first.
    root.removeEventFilter(close_guard_);
    root.installEventFilter(close_guard_);
}

void MainWindow::clear_fields()
{
    date_entry->clear();
    id_entry->clear();
    name_entry->clear();
    prefecture_combo->setCurrentIndex(-1);
    prefecture_combo->setEditText(QString());
    city_entry->clear();
    gender_var->set_text(MALE);
    phone_entry->clear();
    base.reset();
    note_form_saved();
    date_entry->setFocus(Qt::OtherFocusReason);
}

}  // namespace ui
