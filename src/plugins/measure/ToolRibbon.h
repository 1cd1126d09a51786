#pragma once
#include "plugins/measure/Tool.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {
class IMenuButton;
class IMenuListButton;
class IViewBase;
namespace Plugin {
class PluginContext;
}
} // namespace app

namespace Measure {

// The "Measure" ribbon tab: the buttons of the docks and file commands, and the tools (one checkable button each,
// the circles in one list), with the tool the live view's pointer goes to. GUI thread.
class ToolRibbon {
public:
    // What the buttons do; the plug-in runs them.
    struct Hooks {
        std::function<void()> microscope, appearance, save, load, exportCsv;
        // A tool's button was clicked (sender) or a tool of the circle list toggled (the tool); the plug-in
        // chooses the tool under its state lock.
        std::function<void(app::IViewBase* sender)> toolButtonClicked;
        std::function<void(std::shared_ptr<Tool> tool)> toolEntryToggled;
    };
    ToolRibbon(app::Plugin::PluginContext* context, Hooks hooks);

    // Adds the buttons and tools to the tab and chooses the select tool.
    void build();
    // Enables what the selected device (device) and its objects (hasObjects) allow.
    void update(bool device, bool hasObjects);
    // The tool the button that sent a click stands for; the current tool when none does.
    std::shared_ptr<Tool> toolOfButton(app::IViewBase* sender) const;
    // Makes tool the current one and checks its button (or list) alone.
    void check(const std::shared_ptr<Tool>& tool);
    // Makes the tool of that kind the current one and checks its button alone.
    void selectType(int type);

    // The tool the live view's pointer goes to; empty before the ribbon is built.
    const std::shared_ptr<Tool>& currentTool() const { return activeTool; }
    void setCurrentTool(std::shared_ptr<Tool> tool) { activeTool = std::move(tool); }
    const std::vector<std::shared_ptr<Tool>>& toolList() const { return tools; }

private:
    struct ToolButtonEntry {
        app::IMenuButton* button = nullptr;
        app::IMenuListButton* list = nullptr;
        std::shared_ptr<Tool> tool;
    };
    template <typename T> app::IMenuButton* CreateToolButton(const std::wstring& text, const std::wstring& icon);
    template <typename T> void addToolToCategory(app::IMenuListButton* list, const std::wstring& text);

    app::Plugin::PluginContext* context;
    Hooks hooks;
    std::vector<std::shared_ptr<Tool>> tools;
    std::vector<ToolButtonEntry> toolButtons;
    std::shared_ptr<Tool> activeTool;
    app::IMenuButton* microscopeButton = nullptr;
    app::IMenuButton* appearanceButton = nullptr;
    app::IMenuButton* saveButton = nullptr;
    app::IMenuButton* loadButton = nullptr;
    app::IMenuButton* exportCsvButton = nullptr;
    app::IMenuListButton* circleList = nullptr;
};

} // namespace Measure
