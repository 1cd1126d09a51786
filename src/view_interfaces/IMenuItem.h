#pragma once
#include "view_interfaces/IViewBase.h"

namespace app {

class IMenuListButton;

// One checkable entry of a list button. Not to be used after the list button's clear.
class IMenuItem : public IViewBase {
public:
    virtual bool isChecked() = 0;
    virtual void setChecked(bool checked) = 0;
    virtual IMenuListButton* owner() = 0;

    // The entry was chosen; the argument is its check state after the choice.
    std::vector<std::function<void(IViewBase*, bool)>> onToggled;
};

} // namespace app
