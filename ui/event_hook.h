#pragma once

#include <functional>
#include <utility>

#include <QEvent>
#include <QObject>

namespace ui {

// Hands key and close events of the widgets it watches to `handle`, which says whether it took them.
class EventHook : public QObject {
public:
    EventHook(QObject* parent, std::function<bool(QObject*, QEvent*)> handle)
        : QObject(parent), handle_(std::move(handle))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override { return handle_(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> handle_;
};

}  // namespace ui
