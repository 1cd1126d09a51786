#pragma once
#include <functional>
#include <memory>

namespace app {

// Runs work on the thread of the Qt application object, after the current event has been handled; from any
// thread. Without an application object (nothing can run later) the work runs at once. Work that names an owner
// runs only while the owner's token is alive, checked on the GUI thread right before it runs.
void postToGuiThread(std::function<void()> work);
void postToGuiThread(std::weak_ptr<void> owner, std::function<void()> work);

} // namespace app
