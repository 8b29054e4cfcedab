#include "ui/list_window.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

#include <QEvent>
#include <QHash>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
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

#include "store/record.h"
#include "ui/accessibility.h"
#include "ui/texts.h"

namespace ui {

namespace {

constexpr int LIST_COLUMNS = 80;
constexpr int LIST_LINES = 24;
// A column is as wide as its widest cell, up to this many digit-zero widths; a longer cell pushes
// the rest of its own line along, and only that line.
constexpr int LIST_COLUMN_CAP = 40;
// Digit-zero widths between a column's widest cell and the next column.
constexpr int LIST_COLUMN_GAP = 2;
// The most columns a listing may have for its columns to get tab stops of their own. Qt looks up
// each tab's stop among all the stops and lays out whole lines, so a line of thousands of columns
// with stops took minutes to show; a wider listing keeps the view's default stops.
constexpr int LIST_ALIGNED_COLUMNS = 64;

// Where the columns of the listing start, so that each stays under its header: every column as
// wide as its widest cell within the cap; none for a listing of more than LIST_ALIGNED_COLUMNS. One pass over the text, a character's width looked up
// once: linear in the listing's size. `first_lines` receives the widths of the cells of the
// lines that show at first, for the window's width.
QList<qreal> column_tab_stops(const QString& all_data, const QFontMetricsF& metrics,
                              std::vector<std::vector<qreal>>& first_lines)
{
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    std::vector<qreal> widest;
    QHash<char16_t, qreal> advance;
    std::size_t column = 0, columns = 0;
    int line = 0;
    qreal width = 0;
    auto end_cell = [&] {
        columns = std::max(columns, column + 1);
        if (column < static_cast<std::size_t>(LIST_ALIGNED_COLUMNS)) {
            if (widest.size() <= column)
                widest.resize(column + 1, 0);
            widest[column] = std::max(widest[column], width);
        }
        if (line < LIST_LINES) {
            if (first_lines.size() <= static_cast<std::size_t>(line))
                first_lines.resize(static_cast<std::size_t>(line) + 1);
            first_lines[static_cast<std::size_t>(line)].push_back(width);
        }
        width = 0;
    };
    const QChar* text = all_data.constData();
    for (qsizetype i = 0; i < all_data.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\t') {
            end_cell();
            ++column;
        } else if (c == u'\n') {
            end_cell();
            column = 0;
            ++line;
        } else if (QChar::isHighSurrogate(c) && i + 1 < all_data.size()) {
            width += metrics.horizontalAdvance(all_data.mid(i, 2));
            ++i;
        } else {
            auto known = advance.constFind(c);
            if (known == advance.constEnd())
                known = advance.insert(c, metrics.horizontalAdvance(QChar(c)));
            width += *known;
        }
    }
    QList<qreal> stops;
    if (columns > static_cast<std::size_t>(LIST_ALIGNED_COLUMNS))
        return stops;
    qreal x = 0;
    for (std::size_t i = 0; i + 1 < widest.size(); ++i) {
        x += std::min(widest[i], LIST_COLUMN_CAP * zero) + LIST_COLUMN_GAP * zero;
        stops.append(x);
    }
    return stops;
}

// How wide a line of cells `widths` runs, its tabs stopping at `stops`, then every `tab_distance`.
qreal line_width(const std::vector<qreal>& widths, const QList<qreal>& stops, qreal tab_distance)
{
    qreal x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0) {
            auto next = std::upper_bound(stops.begin(), stops.end(), x);
            x = next != stops.end() ? *next : (std::floor(x / tab_distance) + 1) * tab_distance;
        }
        x += widths[i];
    }
    return x;
}

#ifdef Q_OS_WIN
// The listing's font on Windows, whose UI fonts (Segoe UI, Yu Gothic UI, MS UI Gothic) are
// proportional: the default font's size in a monospaced Japanese family, so that every
// half-width character takes one column and every full-width one two, as in a text editor.
// BIZ UDGothic (Japanese Windows since 10 1809) or MS Gothic (every Japanese Windows), by their
// English or Japanese names, else the system's fixed font.
QFont list_font(const QWidget& view)
{
    QFont font = QApplication::font(&view);
    for (const QString& family : {QStringLiteral("BIZ UDGothic"), QStringLiteral("BIZ UDゴシック"),
                                  QStringLiteral("MS Gothic"), QStringLiteral("ＭＳ ゴシック")}) {
        if (QFontDatabase::hasFamily(family)) {
            font.setFamilies({family});
            return font;
        }
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font.pointSizeF());
    return fixed;
}
#endif

// Puts `top` beside `owner` where the screen has room, else as far from its buttons as it can:
// the main window stays in view to take a record opened from the listing.
void place_beside(QWidget* top, const QWidget& owner)
{
    const QRect area = owner.screen()->availableGeometry();
    const QRect beside_of = owner.frameGeometry();
    const int frame = owner.frameGeometry().width() - owner.width();
    const int width = top->width() + frame;
    int x = beside_of.right() + 1;
    if (x + width > area.right() + 1)
        x = beside_of.left() - width >= area.left() ? beside_of.left() - width : area.right() + 1 - width;
    top->move(std::max(x, area.left()), std::max(beside_of.top(), area.top()));
}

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

    // Return or a double-click on a record's line hands its ID to this.
    std::function<void(const QString& id_text)> open_record;

    // Puts `all_data` into the view, its columns under their headers.
    void show_listing(const QString& all_data)
    {
        const QFontMetricsF metrics(font());
        std::vector<std::vector<qreal>> first_lines;
        const QList<qreal> stops = column_tab_stops(all_data, metrics, first_lines);
        QTextOption option = document()->defaultTextOption();
        option.setTabArray(stops);
        document()->setDefaultTextOption(option);
        first_lines_width_ = 0;
        for (const auto& line : first_lines)
            first_lines_width_ = std::max(first_lines_width_, line_width(line, stops, tabStopDistance()));
        moveCursor(QTextCursor::End);
        insertPlainText(all_data);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // Columns are as wide as the digit zero, the usual measure of a text view's width.
        const int width = qMax(LIST_COLUMNS * metrics.horizontalAdvance(QLatin1Char('0')), qCeil(first_lines_width_));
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
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && open_line(textCursor().block())) {
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (!open_line(cursorForPosition(event->position().toPoint()).block()))
            QPlainTextEdit::mouseDoubleClickEvent(event);
    }

private:
    // Opens the record on `line` (its ID in the second field); false where the line holds no ID.
    bool open_line(const QTextBlock& line)
    {
        if (!open_record)
            return false;
        const QStringList fields = line.text().split(QLatin1Char('\t'));
        if (fields.size() < 2 || !store::is_id_text(fields[1].toStdString()))
            return false;
        open_record(fields[1]);
        return true;
    }

    qreal first_lines_width_ = 0;  // of the lines that show at first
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

QWidget* open_list_window(QWidget& owner, const QString& all_data,
                          const std::function<void(const QString& id_text)>& open_record)
{
    // A window of its own that `owner` deletes; a window does not take its parent's font, so
    // the view keeps the default one (on Windows, its size in a monospaced family).
    auto* top = new QWidget(&owner, Qt::Window);
    top->setObjectName(QStringLiteral("top"));
    expose_as_frame(top);
    top->setAttribute(Qt::WA_DeleteOnClose);
    top->setWindowTitle(LIST_WINDOW_TITLE);
    owner.installEventFilter(new CloseWithOwner(top));

    auto* text = new ListView(top);
    text->setObjectName(QStringLiteral("text"));
    text->open_record = open_record;
#ifdef Q_OS_WIN
    text->setFont(list_font(*text));
#endif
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

    text->show_listing(all_data);
    // The view opens with the cursor at the header, not past the last row.
    text->moveCursor(QTextCursor::Start);
    // Undo starts from the listing, not from an empty view.
    text->document()->clearUndoRedoStacks();

    // At the view's natural size even where Qt would keep a new window to two thirds of the
    // screen; never larger than the screen.
    top->resize(top->sizeHint().boundedTo(owner.screen()->availableSize()));
    place_beside(top, owner);
    top->show();
    return top;
}

}  // namespace ui
