#pragma once
#include "view_interfaces/IPropertyViewParameter.h"

namespace app {

// A colour row: a button showing the colour that opens a colour dialog.
class IPropertyViewColorParameter : public IPropertyViewParameter {
public:
    // 0xAARRGGBB.
    virtual void setColor(int color) = 0;

    // Kept for the interface's layout; nothing fires it.
    std::vector<std::function<void(IViewBase*)>> spareHandlers;
    // The user chose a colour (0xAARRGGBB).
    std::vector<std::function<void(IViewBase*, int)>> onColorChanged;
};

} // namespace app
