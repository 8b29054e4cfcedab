#include "ui/list_window.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include "ui/texts.h"

namespace ui {

namespace {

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

    auto* text = new QPlainTextEdit(top);
    text->setObjectName(QStringLiteral("text"));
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

    top->show();
    return top;
}

}  // namespace ui
