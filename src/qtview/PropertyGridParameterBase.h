#pragma once
#include "view_interfaces/IViewBase.h"

#include <QEvent>
#include <QWidget>

#include <utility>

namespace app::QtView {

// The base of every row widget of the property grid and of its labels: a Qt widget that reports when it, or a
// direct child of it, gets the keyboard focus or the pointer. Rows are not views: they pass a null sender.
template <typename T> class PropertyGridParameterBase : public T {
public:
    template <typename... Args> explicit PropertyGridParameterBase(Args&&... args) : T(std::forward<Args>(args)...) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::Enter) {
            fireEvent(eventFocusOrHover, nullptr);
        }
        return QObject::eventFilter(watched, event);
    }

    // Watches the row itself and each of its direct child widgets that exist now.
    void installEventFilters()
    {
        this->removeEventFilter(this);
        this->installEventFilter(this);
        for (QObject* child : this->children()) {
            if (child->isWidgetType()) {
                child->removeEventFilter(this);
                child->installEventFilter(this);
            }
        }
    }

    std::vector<std::function<void(IViewBase*)>> eventFocusOrHover;
};

} // namespace app::QtView
