#include "ui/list_window.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTextDocument>
#include <QScreen>
#include <QtMath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QApplication>
#include <QWidget>

#include "ui/accessibility.h"
#include "ui/texts.h"

namespace ui {

namespace {

constexpr int LIST_COLUMNS = 80;
constexpr int LIST_LINES = 24;

// Closes `window` when the widget it watches receives a close event.
class CloseWithOwner : public QObject {
public:
    explicit CloseWithOwner(QWidget* window) : QObject(window), window_(window) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            window_->close();
        return false;
    }

private:
    QWidget* window_;
};

// A text view whose natural size is LIST_COLUMNS by LIST_LINES characters of its font, as
// classic text views open, and wider where one of the lines that show at first needs it: a tab
// is as wide in every font, so in a small one (Windows' own) a typical record is wider than
// LIST_COLUMNS characters.
class ListView : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Columns are as wide as the digit zero, the usual measure of a text view's width.
        int width = LIST_COLUMNS * metrics.horizontalAdvance(QLatin1Char('0'));
        const int tab = qRound(tabStopDistance());
        for (QTextBlock line = document()->firstBlock(); line.isValid() && line.blockNumber() < LIST_LINES;
             line = line.next())
            width = qMax(width, metrics.size(Qt::TextExpandTabs, line.text(), tab).width());
        const int margin = 2 * (frameWidth() + qCeil(document()->documentMargin()));
        return {width + cursorWidth() + margin, LIST_LINES * metrics.lineSpacing() + margin};
    }

protected:
    // Tab never types into the listing: it moves on where there is another control to go to
    // (setTabChangesFocus), and does nothing where there is none.
    void keyPressEvent(QKeyEvent* event) override
    {
        if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            event->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

// The bar at the foot of the list window that finds a text in the view: typing finds from the
// current match on, Return the next match, Shift+Return the one before (both wrap around), and
// the bar tells which match is selected of how many. Escape hides it again.
class FindBar : public QWidget {
public:
    FindBar(QPlainTextEdit* view, QWidget* parent) : QWidget(parent), view_(view)
    {
        setObjectName(QStringLiteral("find_bar"));
        auto* label = new QLabel(FIND_LABEL_TEXT, this);
        entry_ = new QLineEdit(this);
        entry_->setObjectName(QStringLiteral("find_entry"));
        entry_->setAccessibleName(FIND_ENTRY_NAME);
        label->setBuddy(entry_);
        count_ = new QLabel(this);
        count_->setObjectName(QStringLiteral("find_count"));
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(label);
        layout->addWidget(entry_, 1);
        layout->addWidget(count_);
        entry_->installEventFilter(this);
        connect(entry_, &QLineEdit::textEdited, this, [this] { find(Direction::from_here); });
        hide();
    }

    void open()
    {
        show();
        entry_->setFocus(Qt::ShortcutFocusReason);
        entry_->selectAll();
    }

    void close_bar()
    {
        hide();
        view_->setFocus(Qt::OtherFocusReason);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        find(key->modifiers() & Qt::ShiftModifier ? Direction::previous : Direction::next);
        return true;
    }

private:
    enum class Direction { from_here, next, previous };

    void find(Direction direction)
    {
        const QString wanted = entry_->text();
        if (wanted.isEmpty()) {
            count_->clear();
            return;
        }
        QTextDocument* document = view_->document();
        QTextCursor from = view_->textCursor();
        QTextDocument::FindFlags flags;
        if (direction == Direction::from_here)
            from.setPosition(from.selectionStart());
        if (direction == Direction::previous) {
            flags |= QTextDocument::FindBackward;
            from.setPosition(from.selectionStart());
        }
        QTextCursor found = document->find(wanted, from, flags);
        if (found.isNull()) {
            QTextCursor wrapped(document);
            if (direction == Direction::previous)
                wrapped.movePosition(QTextCursor::End);
            found = document->find(wanted, wrapped, flags);
        }
        if (found.isNull()) {
            count_->setText(FIND_NOT_FOUND_TEXT);
            return;
        }
        view_->setTextCursor(found);
        view_->ensureCursorVisible();
        int count = 0;
        int current = 0;
        for (QTextCursor match = document->find(wanted, 0); !match.isNull(); match = document->find(wanted, match)) {
            ++count;
            if (match.selectionStart() == found.selectionStart())
                current = count;
        }
        count_->setText(find_count_text(current, count));
    }

    QPlainTextEdit* view_;
    QLineEdit* entry_ = nullptr;
    QLabel* count_ = nullptr;
};

}  // namespace

QWidget* open_list_window(QWidget& owner, const QString& all_data)
{
    // A window of its own that `owner` deletes; a window does not take its parent's font, so
    // the view keeps the default one.
    auto* top = new QWidget(&owner, Qt::Window);
    top->setObjectName(QStringLiteral("top"));
    expose_as_frame(top);
    top->setAttribute(Qt::WA_DeleteOnClose);
    top->setWindowTitle(LIST_WINDOW_TITLE);
    owner.installEventFilter(new CloseWithOwner(top));

    auto* text = new ListView(top);
    text->setObjectName(QStringLiteral("text"));
    text->setAccessibleName(LIST_VIEW_NAME);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // No bars: the wheel and the keys still scroll.
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next control rather than typing a tab into the listing.
    text->setTabChangesFocus(true);
    auto* find_bar = new FindBar(text, top);
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(text);
    layout->addWidget(find_bar);

    // Ctrl+F finds; Escape hides the find bar when it has the focus and closes the window
    // otherwise; Ctrl+W closes the window.
    QObject::connect(new QShortcut(QKeySequence::Find, top), &QShortcut::activated, find_bar, &FindBar::open);
    QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), top), &QShortcut::activated, top,
                     &QWidget::close);
    QObject::connect(new QShortcut(QKeySequence(Qt::Key_Escape), top), &QShortcut::activated, top, [top, find_bar] {
        if (find_bar->isVisible() && find_bar->isAncestorOf(QApplication::focusWidget()))
            find_bar->close_bar();
        else
            top->close();
    });

    text->moveCursor(QTextCursor::End);
    text->insertPlainText(all_data);
    // The view opens with the cursor at the header, not past the last row.
    text->moveCursor(QTextCursor::Start);
    // Undo starts from the listing, not from an empty view.
    text->document()->clearUndoRedoStacks();

    // At the view's natural size even where Qt would keep a new window to two thirds of the
    // screen; never larger than the screen.
    top->resize(top->sizeHint().boundedTo(owner.screen()->availableSize()));
    top->show();
    return top;
}

}  // namespace ui
