#pragma once
#include "orvix/Transform.h"

#include <deque>
#include <set>

namespace orvix {
class Graphics;
}
namespace LuaContext {
class IAppInterface;
}

namespace app {

class LuaScript;

// What a script's functions see while one of its callbacks runs. The script manager is one and passes itself;
// the script object sets the fields around each callback. Used under the manager's lock only.
struct ScriptState {
    enum Phase : int { Idle = 0, Rendering = 1, InitializeOrClose = 2 };

    int phase = Idle;
    // The target of the render under way; null outside onRender (a finished pass's graphics may be gone).
    orvix::Graphics* graphics = nullptr;
    // Set by the owner of the manager after construction; not owned.
    LuaContext::IAppInterface* appInterface = nullptr;
    LuaScript* script = nullptr;
    bool relativeCoordinates = false;
    bool overlayEnabled = true;
    // True while drawing into the live view's window; false for a saved or recorded frame.
    bool liveViewTarget = true;
    orvix::Transform savedTransform{};
    std::deque<orvix::Transform> savedTransformStack;
    // The font sizes the scripts of this manager asked for; each size is a font in the graphics' cache.
    std::set<int> fontSizes;
};

} // namespace app
