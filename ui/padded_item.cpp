/*
 * Wraps a widget's own layout item and adds margins to what it reports, so the layout reserves the
 * extra space. Size queries go to inner_ and grow by margins_; setGeometry() goes the other way,
 * choosing this item's rectangle in the cell and handing the widget what is left inside the
 * margins.
 */
#include "ui/padded_item.h"

#include <algorithm>

#include <QWidget>

namespace ui {

PaddedItem::PaddedItem(QWidget* widget, QMargins margins) : inner_(widget), margins_(margins) {}

QSize PaddedItem::sizeHint() const
{
    return inner_.sizeHint().grownBy(margins_);
}

QSize PaddedItem::minimumSize() const
{
    return inner_.minimumSize().grownBy(margins_);
}

QSize PaddedItem::maximumSize() const
{
    // Capped after adding the margins, so a widget without a limit does not exceed the layout's
    // largest size.
    const QSize inner = inner_.maximumSize();
    return {std::min(inner.width() + margins_.left() + margins_.right(), QLAYOUTSIZE_MAX),
            std::min(inner.height() + margins_.top() + margins_.bottom(), QLAYOUTSIZE_MAX)};
}

// An aligned direction does not expand, since setGeometry() holds it to the preferred size.
Qt::Orientations PaddedItem::expandingDirections() const
{
    Qt::Orientations directions = inner_.expandingDirections();
    if (alignment() & Qt::AlignHorizontal_Mask)
        directions &= ~Qt::Horizontal;
    if (alignment() & Qt::AlignVertical_Mask)
        directions &= ~Qt::Vertical;
    return directions;
}

bool PaddedItem::isEmpty() const
{
    return inner_.isEmpty();
}

QRect PaddedItem::geometry() const
{
    return geometry_;
}

void PaddedItem::setGeometry(const QRect& rect)
{
    // Placed in the cell as an aligned widget of this item's size would be.
    QSize size = rect.size().boundedTo(maximumSize());
    const QSize preferred = sizeHint();
    if (alignment() & Qt::AlignHorizontal_Mask)
        size.setWidth(std::min(size.width(), preferred.width()));
    if (alignment() & Qt::AlignVertical_Mask)
        size.setHeight(std::min(size.height(), preferred.height()));
    // In a cell at x 10, 300 wide, an item 100 wide starts at 10 aligned left, 210 aligned right,
    // and 110 otherwise.
    int x = rect.x();
    int y = rect.y();
    if (alignment() & Qt::AlignRight)
        x += rect.width() - size.width();
    else if (!(alignment() & Qt::AlignLeft))
        x += (rect.width() - size.width()) / 2;
    if (alignment() & Qt::AlignBottom)
        y += rect.height() - size.height();
    else if (!(alignment() & Qt::AlignTop))
        y += (rect.height() - size.height()) / 2;
    geometry_ = QRect(QPoint(x, y), size);
    inner_.setGeometry(geometry_.marginsRemoved(margins_));
}

QWidget* PaddedItem::widget() const
{
    // Lets the layout find this item by its widget.
    return inner_.widget();
}

void PaddedItem::invalidate()
{
    inner_.invalidate();
}

}  // namespace ui
