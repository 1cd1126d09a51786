#pragma once
#include "qtview/interfaces/IViewBase.h"

namespace app {

// The LUT editor dock. The main window only creates, docks and closes it; the editor's own operations come
// with the editor.
class ILutView : public IViewBase {};

} // namespace app
