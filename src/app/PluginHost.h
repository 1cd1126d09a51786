#pragma once
#include "plugin_framework/PluginBase.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace app {

// The process-wide list of plug-ins and the walk that hands one event to each of them. Dispatches walk an
// immutable snapshot of the list, so registering or unloading never changes a list that another thread (the
// frame thread) or a re-entrant dispatch is walking; a plug-in that throws is logged and skipped, and the
// plug-ins after it still get the event.
class PluginHost {
public:
    using PluginList = std::vector<std::shared_ptr<Plugin::PluginBase>>;

    static void registerPlugin(std::shared_ptr<Plugin::PluginBase> plugin);
    // The current list; cheap (one reference count), no copy of the vector.
    static std::shared_ptr<const PluginList> snapshot();
    // Empties the list; plug-ins that nobody else holds are destroyed here.
    static void clear();
    // Drops the plug-ins made with that context (it is about to be deleted, so they could no longer reach the
    // host); the others stay.
    static void removeWithContext(const Plugin::PluginContext* context);

    // Calls call(plugin) for every plug-in in registration order. operation names the dispatcher in the log.
    template <typename F> static void dispatch(const char* operation, F&& call)
    {
        const auto plugins = snapshot();
        for (const auto& plugin : *plugins) {
            try {
                call(*plugin);
            } catch (const std::exception& e) {
                logFailure(operation, *plugin, e.what());
            } catch (...) {
                logFailure(operation, *plugin, "unknown exception");
            }
        }
    }

private:
    static void logFailure(const char* operation, const Plugin::PluginBase& plugin, const char* what);
};

} // namespace app
