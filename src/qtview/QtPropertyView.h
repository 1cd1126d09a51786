/*
 * Declares the parameter panel, a Qt dock that implements IPropertyView over an accordion. A
 * caller names a category and a group, and each typed add call hands back a shared interface to
 * one row, through which the row is later updated and its events heard. The grids, pages and
 * labels are held here as raw pointers, while the rows are shared with the caller. The layout
 * members work together: the height of the canvas page depends on the dock and on the other pages,
 * so it has to be worked out anew when either changes.
 */
#pragma once
#include "view_interfaces/IPropertyView.h"

#include <QDockWidget>

#include <map>

// This header uses these types only through pointers, so declarations are enough. A source that
// calls their methods needs the full Qt headers.
class QFrame;
class QLabel;
class QPushButton;

namespace app::QtView {

class QtAccordion;
class QtAccordionPage;

// The property panel: a dock of parameter rows on accordion pages. Grouped (the device dock): a page per
// category with a header and a grid per group; flat (plug-in pages): a page and a grid per group.
class QtPropertyView : public QDockWidget, public IPropertyView {
    Q_OBJECT
public:
    // Must set accordion_ and grouped_, the two members without a default value. There is no
    // setter for grouped, so a panel keeps its layout kind for life.
    QtPropertyView(const std::wstring& title, QWidget* parent, bool withDescription, bool grouped, bool multiOpen,
                   std::vector<ButtonDesc> buttons);
    ~QtPropertyView() override;

    void closeView() override;
    // A row handed out earlier can outlive its widgets. The rows in QtPropertyViewRows.h watch
    // theirs through QPointer, so after the widgets are destroyed their setters do nothing and
    // their value() returns false or an empty string.
    void clearCategory(const std::wstring& title) override;
    void clearView() override;
    void addCategory(const std::wstring& title) override;
    // Returns a raw pointer that carries no ownership. Ask for it again after clearing instead of
    // keeping it, since nothing resets a caller's copy when the grid is destroyed.
    PropertyGrid* getPropertyGrid(const std::wstring& category, const std::wstring& group) override;
    void refreshLayout() override;
    std::wstring getExpandedCategory() override;
    void setExpandedCategory(const std::wstring& title) override;
    void addParameters(const std::wstring& category, std::vector<std::shared_ptr<helper::Parameter>> params) override;
    // Keep the returned pointer as long as the drawing is wanted: once the last reference to a
    // QtCanvasDisplay goes, its picture box no longer reports paint or mouse events.
    std::shared_ptr<ICanvasDisplay> addCanvasDisplay(const std::wstring& title) override;
    // As with the other add calls, the row's event lists live in the returned object. Once it is
    // destroyed the widgets stay usable, but their events reach no handler.
    std::shared_ptr<IPropertyViewPushParamater>
    addPushParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label) override;
    std::shared_ptr<IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                     const std::wstring& group,
                                                                     const std::wstring& label, bool value, bool locked,
                                                                     bool readOnly) override;
    std::shared_ptr<IPropertyViewSwitchParamater> addSwitchParameter(const std::wstring& category,
                                                                     const std::wstring& group,
                                                                     const std::wstring& label, bool value) override;
    // Here value comes before minimum and maximum, while setState on the row takes minimum,
    // maximum, value. All are 64-bit integers, so a mix-up compiles without complaint.
    std::shared_ptr<IPropertyViewRangeParameter>
    addRangeParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                      std::int64_t value, std::int64_t minimum, std::int64_t maximum, std::int64_t increment,
                      std::vector<std::int64_t> validValues, int representation, bool locked, bool readOnly) override;
    std::shared_ptr<IPropertyViewRangeParameter> addRangeParameter(const std::wstring& category,
                                                                   const std::wstring& group, const std::wstring& label,
                                                                   std::int64_t value, std::int64_t minimum,
                                                                   std::int64_t maximum) override;
    // The row reads the int as a QRgb, 0xAARRGGBB. Opaque red, 0xFFFF0000, is therefore the
    // negative number -65536, and a negative colour is normal.
    std::shared_ptr<IPropertyViewColorParameter> addColorParameter(const std::wstring& category,
                                                                   const std::wstring& group, const std::wstring& label,
                                                                   int color) override;
    // The two flags stand before the numbers here, unlike in addRangeParameter where they come
    // last. Bool and double convert into each other silently, so check the order at each call.
    std::shared_ptr<IPropertyViewAbsParameter> addAbsParameter(const std::wstring& category, const std::wstring& group,
                                                               const std::wstring& label,
                                                               std::vector<double> validValues, int representation,
                                                               bool locked, bool readOnly, double value, double minimum,
                                                               double maximum, double increment) override;
    std::shared_ptr<IPropertyViewAbsParameter> addAbsParameter(const std::wstring& category, const std::wstring& group,
                                                               const std::wstring& label, double value, double minimum,
                                                               double maximum) override;
    std::shared_ptr<IPropertyViewExposureParameter> addExposureParameter(const std::wstring& category,
                                                                         const std::wstring& group,
                                                                         const std::wstring& label, bool locked,
                                                                         bool readOnly, double value, double minimum,
                                                                         double maximum, double increment) override;
    // Entries come first and the current one second, the reverse of setEntriesAndSelection on the
    // row.
    std::shared_ptr<IPropertyViewListParameter>
    addListParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                     std::vector<std::wstring> entries, std::wstring current, bool locked, bool readOnly) override;
    std::shared_ptr<IPropertyViewListParameter> addListParameter(const std::wstring& category,
                                                                 const std::wstring& group, const std::wstring& label,
                                                                 std::vector<std::wstring> entries,
                                                                 std::wstring current) override;
    std::shared_ptr<IPropertyViewDynListParameter>
    addDynListParameter(const std::wstring& category, const std::wstring& group, const std::wstring& label,
                        std::vector<std::wstring> items, std::wstring text) override;
    std::shared_ptr<IPropertyViewStringParameter> addStringParameter(const std::wstring& category,
                                                                     const std::wstring& group,
                                                                     const std::wstring& label,
                                                                     std::wstring text) override;
    std::shared_ptr<IPropertyViewFilenameParameter> addFilenameParameter(const std::wstring& category,
                                                                         const std::wstring& group,
                                                                         const std::wstring& label,
                                                                         std::wstring path) override;
    std::shared_ptr<IPropertyViewInfoParamater> addInfoParameter(const std::wstring& category,
                                                                 const std::wstring& group, const std::wstring& label,
                                                                 std::wstring text) override;
    void saveCategoryStates() override;
    void restoreCategoryStates() override;
    void raiseView() override;
    void suspendUpdates() override;
    void resumeUpdates() override;
    // The callable is taken by value, but what it captures by reference still has to live until it
    // has run.
    void invoke(std::function<void()> work) override;
    void expandAll() override;
    // Takes narrow strings where the rest of the panel uses wide ones, so the encoding matters:
    // QString::fromStdString reads the bytes as UTF-8.
    void setDescription(std::string title, std::string text) override;
    void setButtonEnabled(bool enabled) override;
    void setViewEnabled(bool enabled) override;
    void collapse(std::wstring title) override;
    void expand(std::wstring title) override;

    QtAccordion* accordion() const { return accordion_; }
    // Both label pointers start as null, so test them before use.
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* descriptionLabel() const { return descriptionLabel_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    // The room left for the canvas changes with the dock's height, so a height set by sizeCanvas
    // is out of date after a resize.
    void resizeEvent(QResizeEvent* event) override;
    // Gives the canvas page the height the other pages leave in the dock.
    void sizeCanvas();

private:
    QtAccordionPage* findPage(const std::wstring& title) const;
    void relayOut(QtAccordionPage* page);

    QtAccordion* accordion_;
    QLabel* descriptionLabel_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QPushButton* flaggedButton_ = nullptr;
    bool grouped_;
    QFrame* canvasFrame_ = nullptr;
    // There is one slot for a canvas page, null as long as no canvas was added. Resize events can
    // arrive in that state.
    QtAccordionPage* canvasPage_ = nullptr;
    // Plain flags without titles, so a state can be matched to a page only by position. If three
    // states are saved and the first page is then removed, the second state falls to the wrong
    // page.
    std::vector<bool> savedStates_;
    // The pointers do not own the grids and are not reset when Qt destroys one, so code that
    // removes a grid has to drop its entry too.
    std::map<std::wstring, PropertyGrid*> groupGrids_;
};

} // namespace app::QtView
