// The main window's form: its labels and fields in a grid, the gender pair, the buttons, and
// Return moving from field to field.
#include "ui/main_window.h"

#include <limits>

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>

#include "ui/accessibility.h"
#include "ui/event_hook.h"
#include "ui/padded_item.h"
#include "ui/radio_text.h"
#include "ui/texts.h"

namespace ui {

namespace {

constexpr int PREFECTURE_ROW = 3;

// Space kept free around grid items, in pixels.
constexpr int LABEL_PAD_X = 10;
constexpr int PREFECTURE_LABEL_PAD_X = 15;
constexpr int INPUT_PAD_X = 10;
constexpr int PAD_Y = 5;
constexpr int FEMALE_PAD_X = 70;

// Puts `widget` into `grid`'s cell with `pad_x` pixels free left and right and `pad_y` above and
// below, as a child of the grid's widget.
void add_padded(QGridLayout* grid, QWidget* widget, int pad_x, int pad_y, int row, int column, Qt::Alignment alignment)
{
    widget->setParent(grid->parentWidget());
    grid->addItem(new PaddedItem(widget, QMargins(pad_x, pad_y, pad_x, pad_y)), row, column, 1, 1, alignment);
}

// A field holds any text a cell holds, longer than the line edit's usual limit too.
void lift_length_limit(QLineEdit* entry)
{
    entry->setMaxLength(std::numeric_limits<int>::max());
}

QLineEdit* make_entry(const char* name)
{
    auto* entry = new QLineEdit;
    entry->setObjectName(QString::fromLatin1(name));
    lift_length_limit(entry);
    return entry;
}

}  // namespace

void MainWindow::build_form()
{
    // The form keeps its natural size at the top left whatever the window's size.
    auto* form = new QWidget(&root);
    form->setObjectName(QStringLiteral("form"));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // Each label is its input's buddy, so assistive technology names the input by it.
    std::vector<QLabel*> labels;
    for (int row = 0; row < static_cast<int>(store::HEADER_ROW.size()); ++row) {
        auto* label = new QLabel(QString::fromStdString(store::HEADER_ROW[row]));
        label->setAlignment(Qt::AlignCenter);
        const int pad_x = row == PREFECTURE_ROW ? PREFECTURE_LABEL_PAD_X : LABEL_PAD_X;
        add_padded(grid, label, pad_x, PAD_Y, row, 0, Qt::AlignCenter);
        labels.push_back(label);
    }
    auto add_input = [grid, &labels](QWidget* input, int row) {
        add_padded(grid, input, INPUT_PAD_X, PAD_Y, row, 1, Qt::AlignCenter);
        labels[row]->setBuddy(input);
    };

    date_entry = make_entry("date_entry");
    add_input(date_entry, 0);
    id_entry = make_entry("id_entry");
    add_input(id_entry, 1);
    name_entry = make_entry("name_entry");
    add_input(name_entry, 2);

    prefecture_combo = make_prefecture_combo();
    add_input(prefecture_combo, PREFECTURE_ROW);

    city_entry = make_entry("city_entry");
    add_input(city_entry, 4);

    const auto [male_radio, female_radio] = add_gender_radios(grid, 5, labels[5]);

    phone_entry = make_entry("phone_entry");
    add_input(phone_entry, 6);

    QWidget* const tab_order[] = {date_entry, id_entry,   name_entry,   prefecture_combo,
                                  city_entry, male_radio, female_radio, phone_entry};
    for (std::size_t i = 1; i < std::size(tab_order); ++i)
        QWidget::setTabOrder(tab_order[i - 1], tab_order[i]);

    // Return moves on through the form, as in a paper form's order; the gender pair is one stop.
    male_radio_ = male_radio;
    female_radio_ = female_radio;
    return_order_ = {date_entry, id_entry, name_entry, prefecture_combo, city_entry, male_radio, phone_entry};
    auto* hook = new EventHook(&root, [this](QObject* watched, QEvent* event) {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* field = qobject_cast<QWidget*>(watched);
        if (field == prefecture_combo->lineEdit()) {
            // A choice in the open list is taken first.
            if (prefecture_combo->view()->isVisible())
                return false;
            field = prefecture_combo;
        }
        if (field == female_radio_)
            field = male_radio_;
        return_pressed_in(field);
        return true;
    });
    for (QWidget* field : return_order_)
        field->installEventFilter(hook);
    female_radio_->installEventFilter(hook);
    prefecture_combo->lineEdit()->installEventFilter(hook);
}

QComboBox* MainWindow::make_prefecture_combo()
{
    auto* combo = new QComboBox;
    expose_as_named_combo_box(combo);
    combo->setObjectName(QStringLiteral("prefecture_combo"));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Typing completes a prefecture in place, from its start ("東京" -> "東京都"); what the
    // completion adds stays selected, so typing on replaces it.
    auto* completer = new QCompleter(PREFECTURES, combo);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    combo->setCompleter(completer);
    // The field inside the box has no name of its own.
    combo->lineEdit()->setAccessibleName(QString::fromStdString(store::HEADER_ROW[PREFECTURE_ROW]));
    // Named by its label, not by the prefecture it shows, which is its value.
    combo->setAccessibleName(QString::fromStdString(store::HEADER_ROW[PREFECTURE_ROW]));
    combo->lineEdit()->setAlignment(Qt::AlignCenter);
    lift_length_limit(combo->lineEdit());
    // The style's menu-like list ignores item alignment; a plain delegate honours it.
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    // The list opens in a window of its own; it is given the font rather than left to inherit it.
    combo->view()->setFont(font);
    combo->addItems(PREFECTURES);
    for (int i = 0; i < combo->count(); ++i)
        combo->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
    combo->setCurrentIndex(-1);
    return combo;
}

std::pair<QRadioButton*, QRadioButton*> MainWindow::add_gender_radios(QGridLayout* grid, int row, QLabel* label)
{
    gender_var = new RadioText(MALE, &root);
    gender_var->setObjectName(QStringLiteral("gender_var"));
    // Marked before their texts are set: setting one makes Qt make and keep their view for
    // assistive technology.
    auto* male_radio = new QRadioButton;
    expose_as_radio_button(male_radio, label);
    male_radio->setText(MALE);
    male_radio->setObjectName(QStringLiteral("male_radio"));
    auto* female_radio = new QRadioButton;
    expose_as_radio_button(female_radio, label);
    female_radio->setText(FEMALE);
    female_radio->setObjectName(QStringLiteral("female_radio"));
    gender_var->add_button(male_radio, MALE);
    gender_var->add_button(female_radio, FEMALE);
    // Both in one cell at its left edge: "女性" starts FEMALE_PAD_X pixels right of "男性".
    grid->addWidget(male_radio, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    add_padded(grid, female_radio, FEMALE_PAD_X, 0, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    gender_var->set_label(label);
    return {male_radio, female_radio};
}

void MainWindow::create_buttons()
{
    register_button = place_button(REGISTER_BUTTON_TEXT, "register_button", {50, 280}, &MainWindow::register_record);
    search_button = place_button(SEARCH_BUTTON_TEXT, "search_button", {150, 280}, &MainWindow::search);
    update_button = place_button(UPDATE_BUTTON_TEXT, "update_button", {250, 280}, &MainWindow::update);
    list_button = place_button(LIST_BUTTON_TEXT, "list_button", {350, 280}, &MainWindow::show_all);
    clear_button = place_button(CLEAR_BUTTON_TEXT, "clear_button", {180, 340}, &MainWindow::clear_fields);

    // After the form, left to right and then down.
    QWidget* const tab_order[] = {phone_entry, register_button, search_button, update_button, list_button, clear_button};
    for (std::size_t i = 1; i < std::size(tab_order); ++i)
        QWidget::setTabOrder(tab_order[i - 1], tab_order[i]);
}

QPushButton* MainWindow::place_button(const QString& text, const char* name, QPoint top_left,
                                      void (MainWindow::*action)())
{
    auto* button = new QPushButton(text, &root);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(true);
    button->resize(button->sizeHint());
    button->move(top_left);
    QObject::connect(button, &QPushButton::clicked, &root, [this, action] { run_action([this, action] { (this->*action)(); }); });
    return button;
}

}  // namespace ui
