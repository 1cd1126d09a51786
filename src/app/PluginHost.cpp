#include "app/PluginHost.h"

#include <spdlog/spdlog.h>

namespace app {
namespace {

std::mutex& listMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const PluginHost::PluginList>& list()
{
    static std::shared_ptr<const PluginHost::PluginList> plugins = std::make_shared<const PluginHost::PluginList>();
    return plugins;
}

} // namespace

void PluginHost::registerPlugin(std::shared_ptr<Plugin::PluginBase> plugin)
{
    if (!plugin) {
        return;
    }
    std::lock_guard lock(listMutex());
    auto grown = std::make_shared<PluginList>(*list());
    grown->push_back(std::move(plugin));
    list() = std::move(grown);
}

std::shared_ptr<const PluginHost::PluginList> PluginHost::snapshot()
{
    std::lock_guard lock(listMutex());
    return list();
}

void PluginHost::clear()
{
    std::shared_ptr<const PluginList> old;
    {
        std::lock_guard lock(listMutex());
        old = std::move(list());
        list() = std::make_shared<const PluginList>();
    }
    // Released outside the lock: a plug-in's destructor may dispatch or ask for the list.
}

void PluginHost::removeWithContext(const Plugin::PluginContext* context)
{
    std::shared_ptr<const PluginList> old;
    {
        std::lock_guard lock(listMutex());
        auto kept = std::make_shared<PluginList>();
        for (const auto& plugin : *list()) {
            if (plugin->getContext() != context) {
                kept->push_back(plugin);
            }
        }
        old = std::move(list());
        list() = std::move(kept);
    }
}

void PluginHost::logFailure(const char* operation, const Plugin::PluginBase& plugin, const char* what)
{
    spdlog::error("MainModel::{}() failed in plugin '{}': {}", operation, plugin.identifier(), what);
}

} // namespace app
