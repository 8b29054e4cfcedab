#pragma once

#include <QLayoutItem>
#include <QMargins>
#include <QWidgetItem>

class QWidget;

namespace ui {

// A layout item that keeps space free around one widget. Unlike a holder widget with a margin,
// it leaves the widget a direct child of the layout's widget, so a label there can name it to
// assistive technology as its buddy. Aligned in its cell, it takes the widget's preferred size
// plus the margins, as a holder would.
class PaddedItem : public QLayoutItem {
public:
    PaddedItem(QWidget* widget, QMargins margins);

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    bool isEmpty() const override;
    QRect geometry() const override;
    void setGeometry(const QRect& rect) override;
    QWidget* widget() const override;
    void invalidate() override;

private:
    QWidgetItem inner_;
    QMargins margins_;
    QRect geometry_;
};

}  // namespace ui
