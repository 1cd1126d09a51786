#pragma once
#include "vyn/DeviceInfo.h"

#include <functional>

namespace app::Plugin {

class PluginContext;

// One camera's state inside a plug-in. Created by PluginBase::getWorkspace on first use; the plug-in's map and
// whoever obtained it share its ownership.
class IWorkspace {
public:
    IWorkspace(PluginContext* context, vyn::DeviceInfo device);

    virtual ~IWorkspace();
    // Derived workspaces extend it to load their per-camera settings.
    virtual void setDevice(const vyn::DeviceInfo& info);

    const vyn::DeviceInfo& getDevice() const { return device; }

    vyn::DeviceInfo device;
    PluginContext* context;
    // Called by the workspace itself, with itself, when its content changed; the owning plug-in's requestUpdate.
    std::function<void(IWorkspace*)> changedCallback;
};

} // namespace app::Plugin
