#include "ui/list_window.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QtMath>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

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
// classic text views open, so that a record of a typical register fits on one line.
class ListView : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Columns are as wide as the digit zero, the usual measure of a text view's width.
        const int margin = 2 * (frameWidth() + qCeil(document()->documentMargin()));
        return {LIST_COLUMNS * metrics.horizontalAdvance(QLatin1Char('0')) + cursorWidth() + margin,
                LIST_LINES * metrics.lineSpacing() + margin};
    }
};

}  // namespace

QWidget* open_list_window(QWidget& owner, const QString& all_data)
{
    // A window of its own that `owner` deletes; a window does not take its parent's font, so
    // the view keeps the default one.
    auto* top = new QWidget(&owner, Qt::Window);
    top->setObjectName(QStringLiteral("top"));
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
    auto* layout = new QVBoxLayout(top);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);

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
