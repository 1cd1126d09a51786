#pragma once
#include "view_interfaces/IViewBase.h"

namespace app {

// What ribbon and title-bar buttons of both kinds share.
class IMenuButtonBase : public IViewBase {
public:
    virtual void setCheckable(bool checkable) = 0;
    virtual void setChecked(bool checked) = 0;
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace app
