/*
 * Gives plug-in code a context whose device list is empty and whose add calls return null, with no
 * state kept between calls.
 */
#pragma once
#include "plugin_framework/PluginContext.h"

#include <memory>
#include <string>
#include <vector>

// A context that offers nothing; the plug-ins under test do not use it.
class NullContext : public app::Plugin::PluginContext {
public:
    std::vector<std::shared_ptr<app::IPluginDevice>> openDevices() override { return {}; }
    app::IPropertyView* addDockView(const std::wstring&) override { return nullptr; }
    // Accepts a button that was never added, since the add calls record nothing that a removal
    // could look up.
    void removeMenuButton(const std::wstring&, const std::wstring&, const std::wstring&) override {}
    app::IMenuButton* addMenuButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    app::IMenuButton* addTitleBarButton(const std::wstring&, const std::wstring&) override { return nullptr; }
    app::IMenuListButton* addMenuListButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
};
