#pragma once
#include "view_interfaces/IViewBase.h"

#include <QFocusEvent>

#include <functional>
#include <utility>
#include <vector>

namespace app {

// An input widget that tells its handlers when it receives keyboard focus, before its own focus handling, so that
// the property tree learns which feature the user works on.
template <typename W> class CaptureFocus : public W, public IViewBase {
public:
    template <typename... Args> explicit CaptureFocus(Args&&... args) : W(std::forward<Args>(args)...) {}

    std::vector<std::function<void(IViewBase*)>> focusInHandlers;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        for (const auto& handler : focusInHandlers)
            handler(this);
        W::focusInEvent(event);
    }
};

} // namespace app
