/*
 * Shows the program's messages, questions and errors in one modal dialog and reports which answer
 * was picked. The public functions, apart from the folder lookup, go through ask(), which builds a
 * MessageDialog on the stack, adds its buttons, names the default and escape ones, and blocks in
 * exec(). Showing the dialog measures the text against the screen, so buttons and details have to
 * be in place before exec(). A button click or reject() records the answer in clicked_, and ask()
 * turns that pointer back into an index.
 */
#include "ui/message_box.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "store/record_store.h"
#include "ui/cause_texts.h"
#include "ui/texts.h"

namespace ui::message_box {

namespace {

// The text wraps at this width, or narrower on a narrow screen.
constexpr int TEXT_WIDTH = 520;  // pixels
// Kept free around the box on the screen, for its frame and the task bar.
constexpr int SCREEN_MARGIN = 80;  // pixels

// Information and a box with no icon both end in the default case.
QStyle::StandardPixmap pixmap_of(QMessageBox::Icon icon)
{
    switch (icon) {
    case QMessageBox::Warning:
        return QStyle::SP_MessageBoxWarning;
    case QMessageBox::Critical:
        return QStyle::SP_MessageBoxCritical;
    case QMessageBox::Question:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

// The area leaves out task bars and the like. With no screen at all, a fixed 1024 by 768 area
// keeps the arithmetic in fit_to_screen() going.
QRect screen_area(const QWidget* widget)
{
    const QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// Builds the box without any answer buttons: until the caller adds them and sets the default and
// escape ones, Escape records a null button.
MessageDialog::MessageDialog(QMessageBox::Icon icon, const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), text_(text), icon_(icon)
{
    setObjectName(QStringLiteral("message_box"));
    setWindowTitle(title);
    setModal(true);
    // The form's font is for the form; a message reads in the desktop's font.
    setFont(QFont());
    setAccessibleName(title);
    setAccessibleDescription(text);

    auto* icon_label = new QLabel(this);
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_label->setPixmap(style()->standardIcon(pixmap_of(icon), nullptr, this).pixmap(icon_size, icon_size));
    icon_label->setAlignment(Qt::AlignTop);
    icon_label->setAccessibleName(title);

    // Made without a parent, because the scroll area takes ownership in setWidget().
    label_ = new QLabel(text);
    label_->setObjectName(QStringLiteral("message_text"));
    label_->setWordWrap(true);
    // Names, paths and system messages may hold characters such as < or &, which must show as they
    // are and not be read as markup.
    label_->setTextFormat(Qt::PlainText);
    // Selecting by mouse alone lets the user copy the text without making the label a Tab stop.
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("message_scroll"));
    scroll->setWidget(label_);
    // The label follows the viewport's width, which is what makes it wrap there.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setAccessibleName(title);

    auto* top = new QHBoxLayout;
    top->addWidget(icon_label, 0, Qt::AlignTop);
    top->addWidget(scroll, 1);

    button_row_ = new QWidget(this);
    auto* buttons = new QHBoxLayout(button_row_);
    buttons->setContentsMargins(0, 0, 0, 0);
    // The stretch comes first, so buttons added after it sit at the right.
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(button_row_);
}

QPushButton* MessageDialog::add_button(const QString& text)
{
    auto* button = new QPushButton(text, button_row_);
    // Numbered from the count before this button joins the list: the first is message_button_0.
    button->setObjectName(QStringLiteral("message_button_%1").arg(buttons_.size()));
    button->setAutoDefault(true);
    button_row_->layout()->addWidget(button);
    buttons_.push_back(button);
    connect(button, &QPushButton::clicked, this, [this, button] {
        // Recorded before accept(), which ends exec() and lets ask() read it.
        clicked_ = button;
        accept();
    });
    return button;
}

void MessageDialog::set_default_button(QPushButton* button)
{
    // The focus goes with the default mark, because an auto-default button that has the focus
    // takes over Return.
    default_ = button;
    button->setDefault(true);
    button->setFocus(Qt::OtherFocusReason);
}

// The toggle is not added to buttons_, and pressing it neither sets clicked_ nor closes the box.
void MessageDialog::set_details(const QString& details)
{
    auto* toggle = new QPushButton(DETAILS_BUTTON_TEXT, button_row_);
    toggle->setObjectName(QStringLiteral("details_button"));
    toggle->setCheckable(true);
    // Return on this button still goes to the dialog's default button; Space opens the details.
    toggle->setAutoDefault(false);
    // Index 0 is before the stretch, so the toggle stands at the left, apart from the answers.
    static_cast<QHBoxLayout*>(button_row_->layout())->insertWidget(0, toggle);
    details_ = new QPlainTextEdit(details, this);
    details_->setObjectName(QStringLiteral("details_text"));
    details_->setReadOnly(true);
    details_->setAccessibleName(DETAILS_BUTTON_TEXT);
    details_->setMaximumHeight(fontMetrics().lineSpacing() * 6);
    // A hidden widget takes no room in the layout, so the box is first measured without the
    // details.
    details_->hide();
    layout()->addWidget(details_);
    connect(toggle, &QPushButton::toggled, details_, &QWidget::setVisible);
}

void MessageDialog::reject()
{
    // Escape and the window's close button: what the escape button says, which changes nothing.
    clicked_ = escape_;
    QDialog::reject();
}

void MessageDialog::showEvent(QShowEvent* event)
{
    fit_to_screen();
    QDialog::showEvent(event);
}

// Sizes the text first, then the scroll area around it, then the dialog, and last its position;
// each step uses the result of the one before.
void MessageDialog::fit_to_screen()
{
    const QRect area = screen_area(this);
    // A screen 1024 wide gives min(520, 864) = 520, one 600 wide gives 440, and one 300 wide gives
    // 140, which the next line raises to 200.
    const int width = std::min(TEXT_WIDTH, area.width() - 2 * SCREEN_MARGIN);
    label_->setMinimumWidth(std::max(width, 200));
    auto* scroll = findChild<QScrollArea*>(QStringLiteral("message_scroll"));
    const int text_height = label_->heightForWidth(label_->minimumWidth());
    // Everything but the text: the buttons, the margins and the window's frame.
    const int rest = layout()->sizeHint().height() - scroll->sizeHint().height() + SCREEN_MARGIN;
    // With an area 768 high and a rest of 180, the room is 588: a text of 300 gets 300, one of 700
    // gets 588 and scrolls. On a very low screen three lines remain.
    const int room = std::max(area.height() - rest, fontMetrics().lineSpacing() * 3);
    const bool scrolls = text_height > room;
    // As tall as the text, up to the room there is; as wide as the text, and its scroll bar where
    // it scrolls, so that no line is cut at the right.
    scroll->setMinimumHeight(std::min(text_height, room));
    scroll->setMaximumHeight(std::min(text_height, room));
    scroll->setMinimumWidth(label_->minimumWidth() + (scrolls ? scroll->verticalScrollBar()->sizeHint().width() : 0));
    if (scrolls) {
        // The text scrolls: it takes the focus, so that the keys scroll it.
        scroll->setFocusPolicy(Qt::StrongFocus);
    }
    adjustSize();
    resize(size().boundedTo(area.size()));
    // Centred over its window, inside the screen.
    QRect frame(QPoint(0, 0), frameGeometry().size());
    // The parent may be a widget inside a window, so its whole window is the reference. Without a
    // visible parent, as when start-up fails, the box goes to the middle of the screen.
    frame.moveCenter(parentWidget() && parentWidget()->isVisible() ? parentWidget()->window()->frameGeometry().center()
                                                                    : area.center());
    // std::clamp needs its lower bound not above its upper one. For an area from 0 to 1023 and a
    // frame 1200 wide, the upper bound would be -177; std::max makes it 0, and the left edge stays
    // in view.
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width())));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height())));
    move(frame.topLeft());
}

namespace {

// Returns the index in button_texts of the answer. Both indexes must lie within the list, as at()
// throws otherwise; a negative escape_index means the default. The buttons die with the box, so
// only the index leaves.
int ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
        const QStringList& button_texts, int default_index, const QString& details = {}, int escape_index = -1)
{
    if (escape_index < 0)
        escape_index = default_index;
    MessageDialog box(icon, title, text, parent);
    std::vector<QPushButton*> buttons;
    for (const QString& button_text : button_texts)
        buttons.push_back(box.add_button(button_text));
    if (!details.isEmpty())
        box.set_details(details);
    box.set_default_button(buttons.at(static_cast<std::size_t>(default_index)));
    box.set_escape_button(buttons.at(static_cast<std::size_t>(escape_index)));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    // A box that ended with no button recorded counts as the escape answer.
    return escape_index;
}

}  // namespace

void information(QWidget* parent, const QString& title, const QString& text)
{
    ask(parent, QMessageBox::Information, title, text, {OK_BUTTON_TEXT}, 0);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    ask(parent, QMessageBox::Warning, title, text, {OK_BUTTON_TEXT}, 0);
}

bool question(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
              const QString& no_text)
{
    // yes_text is index 0. The default is index 1, and with no escape index given Escape falls
    // back to it too.
    return ask(parent, QMessageBox::Question, title, text, {yes_text, no_text}, 1) == 0;
}

int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& button_texts,
           int default_index, int escape_index)
{
    return ask(parent, QMessageBox::Question, title, text, button_texts, default_index, {}, escape_index);
}

// The result is for display: where the folder is unknown it is a sentence, not a path.
QString data_file_folder()
{
    const std::string folder = store::RecordStore().data_file_folder();
    const QString path = QString::fromStdString(folder);
    // The working directory was removed, or its path cannot be read.
    if (!QDir::isAbsolutePath(path))
        return FOLDER_UNKNOWN_TEXT;
    return path;
}

void error(QWidget* parent, const QString& what_failed, const std::exception& cause)
{
    // The user reads the cause in Japanese; the technical detail, often the system's or a
    // library's English text, goes to the log and behind the details button.
    QString user_cause = UNEXPECTED_ERROR_TEXT;
    // The pointer form of the cast gives null for other exceptions, which keep the general text.
    if (const auto* store_error = dynamic_cast<const store::StoreError*>(&cause))
        user_cause = cause_text(*store_error);
    // The full stop is added here, so cause texts come without one.
    const QString text = what_failed + QLatin1Char('\n') + folder_line(data_file_folder()) + QLatin1Char('\n') +
                         user_cause + QStringLiteral("。");
    // Logged and flushed before the box opens, so the log has the failure while the box still
    // waits for the user.
    std::fprintf(stderr, "%s\n（%s）\n", text.toUtf8().constData(), cause.what());
    std::fflush(stderr);
    // An empty what() leaves out the details button.
    ask(parent, QMessageBox::Critical, ERROR_TITLE, text, {OK_BUTTON_TEXT}, 0, QString::fromUtf8(cause.what()));
}

}  // namespace ui::message_box
