/*
 * Builds a dock with two parts: the parameters of the selected object and a table of settings
 * rows. Each settings row starts from the value in Settings and writes its changes back there;
 * some then reset the objects or mark the labels of every workspace. The selected-object part is
 * refilled by updateSelectedObject, which also installs the handler that spreads an edit over the
 * whole selection. Both parts depend on the dock pointer, which is null while the dock is closed,
 * and reach the workspaces through the hooks at the moment of use.
 */
#include "plugins/measure/AppearanceDock.h"

#include "plugins/measure/Settings.h"

#include "helper/Localization.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PropertyRows.h"
#include "view_interfaces/IPropertyView.h"

namespace Measure {
namespace {

using app::IViewBase;
using app::Plugin::PropertyRow;
using app::Plugin::RowKind;

std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

// The choices of a list setting; empty when there is no such list.
std::vector<std::wstring> listValues(helper::ParameterContainer& settings, const std::wstring& name)
{
    // A setting with the right name but of another type ends the search with an empty result.
    for (const auto& p : settings.getParameters()) {
        if (p->getName() == name) {
            const auto list = std::dynamic_pointer_cast<helper::listParameter>(p);
            return list ? list->getValues() : std::vector<std::wstring>{};
        }
    }
    return {};
}

} // namespace

AppearanceDock::AppearanceDock(app::Plugin::PluginContext* context, Hooks hooks)
    : context(context), hooks(std::move(hooks))
{
}

void AppearanceDock::show()
{
    if (dock) {
        dock->raiseView();
        return;
    }
    // The assignment leaves dock null when no view could be added, so a later call tries again.
    if (!context || !(dock = context->addDockView(tr("Measure/Appearance")))) {
        return;
    }
    // Forgetting the pointer on closing makes the next show build a new dock, and turns
    // updateSelectedObject into a no-op until then.
    dock->onClosed.push_back([this](IViewBase*) {
        dock = nullptr;
        rows.clear();
    });
    // Adds the category empty, ahead of the configuration rows; updateSelectedObject then clears
    // and refills it by this name.
    dock->addParameters(L"Selected Object", {});
    updateSelectedObject();

    auto& settings = Settings::instance();
    const std::wstring misc = tr("Measure/Miscellaneous"), objects = tr("Measure/Objects"),
                       annotation = tr("Measure/Annotation"), measurands = tr("Measure/Measurands");
    // The builders below capture locals by reference and are used only within this call. The
    // handlers they create outlive it, so those capture the key, a pointer to a string literal,
    // and fetch Settings anew.
    auto flag = [&](const std::wstring& group, const char* label, const wchar_t* key, const char* tooltip) {
        return PropertyRow{.kind = RowKind::Switch,
                           .group = group,
                           .label = tr(label),
                           .toolTip = tr(tooltip),
                           .on = settings.getBool(key),
                           .onSwitch = [key](IViewBase*, bool on) { Settings::instance().setBool(key, on); }};
    };
    // Line width and vertex size reach every object, replacing colours set on single objects.
    auto resetObjects = [this] {
        for (const auto& workspace : hooks.allWorkspaces()) {
            for (const auto& object : workspace->objectList()) {
                object->resetAppearance();
            }
        }
    };
    // Sets a flag on each workspace and leaves the labels themselves untouched here.
    auto restyleLabels = [this] {
        for (const auto& workspace : hooks.allWorkspaces()) {
            workspace->labelStyleChanged = true;
        }
    };
    auto number = [&](const std::wstring& group, const char* label, const wchar_t* key, std::int64_t min,
                      std::int64_t max, const char* tooltip, std::function<void()> after) {
        return PropertyRow{.kind = RowKind::Range,
                           .group = group,
                           .label = tr(label),
                           .toolTip = tr(tooltip),
                           .value = settings.getInt(key),
                           .minimum = min,
                           .maximum = max,
                           .onRange = [key, after](IViewBase*, std::int64_t value) {
                               // The new value is stored before the follow-up runs, so whatever
                               // that resets or marks can already find it in Settings. A line
                               // width of 4, for example, is saved first and then every object's
                               // appearance is reset.
                               Settings::instance().setInt(key, value);
                               after();
                           }};
    };
    // Colours pass through the row as int and are stored with setInt32. Each change also marks the
    // labels for restyling, as these rows all belong to the annotation group.
    auto color = [&](const char* label, const wchar_t* key, const char* tooltip) {
        return PropertyRow{.kind = RowKind::Color,
                           .group = annotation,
                           .label = tr(label),
                           .toolTip = tr(tooltip),
                           .color = static_cast<int>(settings.colorOf(key)),
                           .onColor = [key, restyleLabels](IViewBase*, int value) {
                               Settings::instance().setInt32(key, value);
                               restyleLabels();
                           }};
    };
    // The rows take their starting values here, once per opening. The limits given with them are
    // what the editors get; the handlers store the reported value without checking it again.
    const auto made = app::Plugin::buildPropertyRows(
        *dock, tr("Measure/Configuration"),
        {flag(misc, "Measure/ShowOverlay", L"ShowOverlay", "Tooltip/measure-ShowOverlay"),
         flag(misc, "Measure/ShowScaleBar", L"ShowScaleBar", "Tooltip/measure-ShowScalebar"),
         {.kind = RowKind::List,
          .group = misc,
          .label = L"Scale Bar Alignment",
          .toolTip = tr("Tooltip/measure-ScalebarAlign"),
          .entries = listValues(settings, L"ScaleBarAlignment"),
          .text = settings.getList(L"ScaleBarAlignment"),
          .onText = [](IViewBase*, std::wstring text) { Settings::instance().setList(L"ScaleBarAlignment", text); }},
         {.kind = RowKind::Number,
          .group = misc,
          .label = tr("Measure/ScalebarWidth"),
          .toolTip = tr("Tooltip/measure-ScalebarWidth"),
          .number = settings.getFloat(L"ScalebarSize"),
          .lowest = 0.5,
          .highest = 5.0,
          .onNumber = [](IViewBase*, double value) { Settings::instance().setFloat(L"ScalebarSize", value); }},
         number(objects, "Measure/LineWidth", L"LineWidth", 1, 10, "Tooltip/measure-LineWidth", resetObjects),
         number(objects, "Measure/VertexSize", L"EdgeSize", 5, 10, "Tooltip/measure-EdgeSize", resetObjects),
         color("Measure/TextColor", L"AnnotationTextColor", "Tooltip/measure-TextColor"),
         color("Measure/BorderColor", L"AnnotationBorderColor", "Tooltip/measure-BorderColor"),
         color("Measure/BackgroundColor", L"AnnotationBackColor", "Tooltip/measure-BackgroundColor"),
         number(annotation, "Measure/FontSize", L"FontSize", 12, 30, "Tooltip/measure-fontSize", restyleLabels),
         flag(measurands, "Measure/ShowArea", L"ShowAreaMeasurand", "Tooltip/measure-ShowAreaMeasurand"),
         flag(measurands, "Measure/ShowArcAngle", L"ShowArcAngle", "Tooltip/measure-ShowArcAngle"),
         flag(measurands, "Measure/ShowRect", L"ShowRectMeasurand", "Tooltip/measure-ShowRectMeasurand"),
         flag(measurands, "Measure/ShowPerimeter", L"ShowPerimeterMeasurand", "Tooltip/measure-ShowPerimeterMeasurand"),
         flag(measurands, "Measure/ShowDiameter", L"ShowDiameterMeasurand", "Tooltip/measure-ShowDiameterMeasurand"),
         flag(measurands, "Measure/ShowRadius", L"ShowRadiusMeasurand", "Tooltip/measure-ShowRadiusMeasurand"),
         flag(measurands, "Measure/ShowLength", L"ShowLengthMeasurand", "Tooltip/measure-ShowLengthMeasurand")});
    for (const auto& row : made) {
        // Null entries are skipped, so rows holds only rows that exist.
        if (row) {
            rows.push_back(row);
        }
    }
    dock->expandAll();
    dock->raiseView();
}

void AppearanceDock::updateSelectedObject()
{
    if (!dock) {
        return;
    }
    // Cleared before the selection is tested, so that deselecting everything empties the category
    // instead of leaving the previous object's parameters.
    dock->clearCategory(L"Selected Object");
    const auto ws = hooks.activeWorkspace();
    const auto selection = ws ? ws->selectedObjects() : std::vector<std::shared_ptr<IMeasureObject>>{};
    if (selection.empty()) {
        return;
    }
    dock->addParameters(L"Selected Object", selection.front()->appearance.getParameters());
    // This method runs repeatedly on the same dock; without the clearing, each run would add one
    // more handler and an edit would be copied several times. It also removes any other handler of
    // this event on the dock.
    dock->onParameterChanged.clear();
    dock->onParameterChanged.push_back([this](IViewBase*, std::wstring) {
        // Asks for the workspace and selection again at the time of the edit, as both may differ
        // from those the page was filled with.
        const auto workspace = hooks.activeWorkspace();
        const auto objects = workspace ? workspace->selectedObjects() : std::vector<std::shared_ptr<IMeasureObject>>{};
        // With a single object there is nothing to spread: the page shows that object's own
        // parameters.
        if (objects.size() < 2) {
            return;
        }
        // Copies the first object's whole appearance, not just the parameter that changed. With
        // three objects selected, one edit gives the other two all of the first one's values,
        // including those in which they differed before.
        const std::string text = objects.front()->appearance.toJson();
        for (const auto& object : objects) {
            object->appearance.fromJson(text);
        }
    });
}

} // namespace Measure
