#pragma once
#include "view_interfaces/ICanvasDisplay.h"
#include "view_interfaces/IPropertyViewAbsParameter.h"
#include "view_interfaces/IPropertyViewColorParameter.h"
#include "view_interfaces/IPropertyViewDynListParameter.h"
#include "view_interfaces/IPropertyViewExposureParameter.h"
#include "view_interfaces/IPropertyViewFilenameParameter.h"
#include "view_interfaces/IPropertyViewInfoParamater.h"
#include "view_interfaces/IPropertyViewListParameter.h"
#include "view_interfaces/IPropertyViewPushParamater.h"
#include "view_interfaces/IPropertyViewRangeParameter.h"
#include "view_interfaces/IPropertyViewStringParameter.h"
#include "view_interfaces/IPropertyViewSwitchParamater.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace helper {
class Parameter;
}

namespace app::QtView {
class PropertyGrid;
}

namespace app {

// One button of a property dock's button row.
struct ButtonDesc {
    std::string text; // UTF-8, already translated
    std::function<void()> handler;
    // The button that setButtonEnabled switches.
    bool flag = false;
};

// A dock of parameter rows on collapsible category pages. Every add operation returns the new row; in a grouped
// panel rows go to the page titled category under a header for group, in a flat one to the page titled group.
class IPropertyView : public IViewBase {
public:
    virtual void closeView() = 0;
    // Removes the content of the first page with that title that has any.
    virtual void clearCategory(const std::wstring& title) = 0;
    // Removes every page.
    virtual void clearView() = 0;
    // Appends a page unless one has exactly that title.
    virtual void addCategory(const std::wstring& title) = 0;
    // The grid that takes the rows of category and group; created when missing.
    virtual QtView::PropertyGrid* getPropertyGrid(const std::wstring& category, const std::wstring& group) = 0;
    virtual void refreshLayout() = 0;
    // Title of the first expanded page, or empty.
    virtual std::wstring getExpandedCategory() = 0;
    // Expands the first page with that title (empty: the first page).
    virtual void setExpandedCategory(const std::wstring& title) = 0;
    // One row per parameter on the page titled category; user changes are stored in the parameters and
    // reported to onParameterChanged with the row's label.
    virtual void addParameters(const std::wstring& category,
                               std::vector<std::shared_ptr<helper::Parameter>> params) = 0;
    virtual std::shared_ptr<ICanvasDisplay> addCanvasDisplay(const std::wstring& title) = 0;
    virtual std::shared_ptr<IPropertyViewPushParamater>
    addPushParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label) = 0;
    virtual std::shared_ptr<IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                             const std::wstring& group,
                                                                             const std::wstring& label, bool value,
                                                                             bool locked, bool readOnly) = 0;
    virtual std::shared_ptr<IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                             const std::wstring& group,
                                                                             const std::wstring& label, bool value) = 0;
    virtual std::shared_ptr<IPropertyViewRangeParameter>
    addRangeParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                      std::int64_t value, std::int64_t minimum, std::int64_t maximum, std::int64_t increment,
                      std::vector<std::int64_t> validValues, int representation, bool locked, bool readOnly) = 0;
    virtual std::shared_ptr<IPropertyViewRangeParameter>
    addRangeParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                      std::int64_t value, std::int64_t minimum, std::int64_t maximum) = 0;
    // color: 0xAARRGGBB.
    virtual std::shared_ptr<IPropertyViewColorParameter> addColorParameter(const std::wstring& category,
                                                                           const std::wstring& group,
                                                                           const std::wstring& label, int color) = 0;
    virtual std::shared_ptr<IPropertyViewAbsParameter>
    addAbsParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                    std::vector<double> validValues, int representation, bool locked, bool readOnly, double value,
                    double minimum, double maximum, double increment) = 0;
    virtual std::shared_ptr<IPropertyViewAbsParameter> addAbsParameter(const std::wstring& category,
                                                                       const std::wstring& group,
                                                                       const std::wstring& label, double value,
                                                                       double minimum, double maximum) = 0;
    virtual std::shared_ptr<IPropertyViewExposureParameter>
    addExposureParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                         bool locked, bool readOnly, double value, double minimum, double maximum,
                         double increment) = 0;
    virtual std::shared_ptr<IPropertyViewListParameter>
    addListParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                     std::vector<std::wstring> entries, std::wstring current, bool locked, bool readOnly) = 0;
    virtual std::shared_ptr<IPropertyViewListParameter>
    addListParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                     std::vector<std::wstring> entries, std::wstring current) = 0;
    virtual std::shared_ptr<IPropertyViewDynListParameter>
    addDynListParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                        std::vector<std::wstring> items, std::wstring text) = 0;
    virtual std::shared_ptr<IPropertyViewStringParameter> addStringParameter(const std::wstring& category,
                                                                             const std::wstring& group,
                                                                             const std::wstring& label,
                                                                             std::wstring text) = 0;
    virtual std::shared_ptr<IPropertyViewFilenameParameter> addFilenameParameter(const std::wstring& /*category*/,
                                                                                 const std::wstring& /*group*/,
                                                                                 const std::wstring& /*label*/,
                                                                                 std::wstring /*path*/)
    {
        throw std::runtime_error("addFilenameParameter: not implemented!");
    }
    virtual std::shared_ptr<IPropertyViewInfoParamater> addInfoParameter(const std::wstring& category,
                                                                         const std::wstring& group,
                                                                         const std::wstring& label,
                                                                         std::wstring text) = 0;
    // Remembers which pages are expanded.
    virtual void saveCategoryStates() = 0;
    // Later on the GUI thread: re-applies the remembered states when the pages are still the same number.
    virtual void restoreCategoryStates() = 0;
    virtual void raiseView() = 0;
    virtual void suspendUpdates() {}
    virtual void resumeUpdates() {}
    // Runs the work at once on the calling thread.
    virtual void invoke(std::function<void()> work)
    {
        if (work) {
            work();
        }
    }
    virtual void expandAll() = 0;
    // Title and description of the description area (UTF-8); ignored without one.
    virtual void setDescription(std::string title, std::string text) = 0;
    // Enables the flagged dock button, when there is one.
    virtual void setButtonEnabled(bool enabled) = 0;
    // Enables the rows of every page; the page headers stay usable.
    virtual void setViewEnabled(bool enabled) = 0;
    virtual void collapse(std::wstring /*title*/) { throw std::runtime_error("collapse: not implemented!"); }
    virtual void expand(std::wstring /*title*/) { throw std::runtime_error("expand: not implemented!"); }

    // Kept for the interface's layout; nothing fires them.
    std::vector<std::function<void(IViewBase*)>> spareHandlers1;
    std::vector<std::function<void(IViewBase*)>> spareHandlers2;
    // A row made by addParameters was changed by the user; the text is the row's label.
    std::vector<std::function<void(IViewBase*, std::wstring)>> onParameterChanged;
};

} // namespace app
