/*
 * Builds the ribbon's buttons, keeps the tool that belongs to each, and reports clicks through the
 * hooks. The toolButtons table joins a tool to its own button or to the list it shares with
 * others, and the remaining methods work from that table, so build must run before them. A click
 * on a tool button only calls a hook with the sender; toolOfButton finds the tool for a sender,
 * and check makes a tool current and marks its button. Without a context the tools still exist,
 * but have no buttons.
 */
#include "plugins/measure/ToolRibbon.h"

#include "helper/Localization.h"
#include "plugin_framework/PluginContext.h"
#include "view_interfaces/IMenuButton.h"
#include "view_interfaces/IMenuItem.h"
#include "view_interfaces/IMenuListButton.h"

#include <algorithm>

namespace Measure {
namespace {

using app::IViewBase;

std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

} // namespace

ToolRibbon::ToolRibbon(app::Plugin::PluginContext* context, Hooks hooks) : context(context), hooks(std::move(hooks)) {}

template <typename T> app::IMenuButton* ToolRibbon::CreateToolButton(const std::wstring& text, const std::wstring& icon)
{
    app::IMenuButton* button = context ? context->addMenuButton(tr("Measure/Measure"), L"Tools", text) : nullptr;
    auto tool = std::make_shared<T>();
    tools.push_back(tool);
    // Entered even when there is no button, so that the tool can still be found by its kind. Code
    // that walks the table must therefore test the button for null.
    toolButtons.push_back({button, nullptr, tool});
    if (button) {
        button->setIcon(icon);
        button->setCheckable(true);
        // The handler holds this and reads the hooks at the time of the click, so the ribbon must
        // stay alive, at the same address, for as long as the button can fire.
        button->onClicked.push_back([this](IViewBase* sender) { hooks.toolButtonClicked(sender); });
    }
    return button;
}

template <typename T> void ToolRibbon::addToolToCategory(app::IMenuListButton* list, const std::wstring& text)
{
    auto tool = std::make_shared<T>();
    tools.push_back(tool);
    // Tools of one category repeat the same list pointer and have no button, so a list can occur
    // in several rows of the table.
    toolButtons.push_back({nullptr, list, tool});
    if (!list) {
        return;
    }
    if (auto entry = list->addEntry(text)) {
        // The new state is ignored, so the hook is called for an entry switched off as well as for
        // one switched on. The handler shares ownership of the tool.
        entry->onToggled.push_back([this, tool](IViewBase*, bool) { hooks.toolEntryToggled(tool); });
    }
}

// Meant for a single call: each call makes new tools and appends them to those already in the
// table.
void ToolRibbon::build()
{
    const std::wstring tab = tr("Measure/Measure");
    auto button = [&](const wchar_t* group, const char* text, const wchar_t* icon, const char* tooltip,
                      std::function<void()> command) -> app::IMenuButton* {
        app::IMenuButton* b = context ? context->addMenuButton(tab, group, tr(text)) : nullptr;
        if (b) {
            b->setIcon(icon);
            b->setToolTip(tr(tooltip));
            // The command is copied into the handler, so replacing a hook after build does not
            // change what these buttons run, unlike the tool buttons, which go through this.
            b->onClicked.push_back([command](IViewBase*) { command(); });
        }
        return b;
    };
    microscopeButton =
        button(L"dialogs", "Measure/Microscope", L"microscope.png", "Tooltip/MeasureSettings", hooks.microscope);
    appearanceButton =
        button(L"dialogs", "Measure/Appearance", L"appearance.png", "Tooltip/MeasureMicroscope", hooks.appearance);
    saveButton = button(L"test", "Measure/Save", L"save.png", "Tooltip/MeasureSave", hooks.save);
    loadButton = button(L"test", "Measure/Load", L"load.png", "Tooltip/MeasureLoad", hooks.load);
    exportCsvButton = button(L"test", "Measure/ExportCSV", L"csv.png", "Tooltip/MeasureExport", hooks.exportCsv);

    auto tip = [](app::IMenuButton* b, const char* key) {
        if (b) {
            b->setToolTip(tr(key));
        }
    };
    tip(CreateToolButton<SelectTool>(tr("Measure/Select"), L"select.png"), "Tooltip/MeasureToolSelect");
    tip(CreateToolButton<LineTool>(tr("Measure/Line"), L"ruler1.png"), "Tooltip/MeasureToolLine");
    tip(CreateToolButton<MultilineTool>(tr("Measure/Multiline"), L"kruler.png"), "Tooltip/MeasureToolMultiline");
    tip(CreateToolButton<PolygonTool>(tr("Measure/Polygon"), L"polygon.png"), "Tooltip/MeasureToolPolygon");
    tip(CreateToolButton<RectangleTool>(tr("Measure/Rectangle"), L"rectangle.png"), "Tooltip/MeasureToolRectangle");
    circleList = context ? context->addMenuListButton(tab, L"Tools", tr("Measure/Circle")) : nullptr;
    if (circleList) {
        circleList->setIcon(L"circle.png");
        circleList->setMultiSelect(false);
    }
    addToolToCategory<CircleTool>(circleList, tr("Measure/Circle"));
    addToolToCategory<Circle2PointTool>(circleList, tr("Measure/Circle-2-Point"));
    addToolToCategory<Circle3PointTool>(circleList, tr("Measure/Circle-3-Point"));
    tip(CreateToolButton<AngleTool>(tr("Measure/Angle"), L"angle.png"), "Tooltip/MeasureToolAngle");
    tip(CreateToolButton<AnnotationTool>(L"Annotation", L"annotation.png"), "Tooltip/MeasureToolAnnotation");
    tip(CreateToolButton<EraserTool>(tr("Measure/Eraser"), L"eraser.png"), "Tooltip/MeasureToolEraser");
    // Has to come last, since it searches the table filled above; on an empty table it would leave
    // no tool current.
    selectType(SelectType);
}

// Saving and exporting depend on the objects alone: update(false, true) leaves both enabled while
// the tools, loading and the two dialogs are disabled. The current tool and the check marks are
// not touched.
void ToolRibbon::update(bool device, bool hasObjects)
{
    for (app::IMenuButton* b : {microscopeButton, appearanceButton, loadButton}) {
        if (b) {
            b->setEnabled(device);
        }
    }
    for (const auto& entry : toolButtons) {
        if (entry.button) {
            entry.button->setEnabled(device);
        }
    }
    // The loop above passes over the circle tools, whose rows have no button, so their list is
    // switched here.
    if (circleList) {
        circleList->setEnabled(device);
    }
    for (app::IMenuButton* b : {saveButton, exportCsvButton}) {
        if (b) {
            b->setEnabled(hasObjects);
        }
    }
}

std::shared_ptr<Tool> ToolRibbon::toolOfButton(IViewBase* sender) const
{
    // A sender that is not a tool button gives the current tool. The null test in the loop keeps a
    // null sender from matching the rows that have only a list.
    auto chosen = activeTool;
    for (const auto& entry : toolButtons) {
        if (entry.button && static_cast<IViewBase*>(entry.button) == sender) {
            chosen = entry.tool;
            break;
        }
    }
    return chosen;
}

// Tools are compared by identity, not by kind, so the tool must be one from the table; any other
// becomes current with nothing checked.
void ToolRibbon::check(const std::shared_ptr<Tool>& tool)
{
    activeTool = tool;
    std::vector<app::IMenuButtonBase*> checked;
    for (const auto& entry : toolButtons) {
        app::IMenuButtonBase* b = entry.button ? static_cast<app::IMenuButtonBase*>(entry.button) : entry.list;
        if (!b) {
            continue;
        }
        if (entry.tool == tool) {
            b->setChecked(true);
            // Remembers what was checked, because rows can share a list. With the first circle
            // tool chosen, the rows of the other two meet the same list and would uncheck it
            // again; with the third, the list is unchecked twice and then checked.
            checked.push_back(b);
        } else if (std::find(checked.begin(), checked.end(), b) == checked.end()) {
            b->setChecked(false);
        }
    }
}

void ToolRibbon::selectType(int type)
{
    for (const auto& entry : toolButtons) {
        app::IMenuButtonBase* b = entry.button ? static_cast<app::IMenuButtonBase*>(entry.button) : entry.list;
        const bool match = entry.tool->kind() == type;
        // Set before the button is tested, so that a tool becomes current without a ribbon too. If
        // no row has the kind, the current tool stays as it was.
        if (match) {
            activeTool = entry.tool;
        }
        if (b) {
            b->setChecked(match);
        }
    }
}

} // namespace Measure
