#pragma once
#include "view_interfaces/ILutView.h"

#include <QDockWidget>

class QFrame;
class QMouseEvent;
class QPushButton;

namespace orvix {
class Graphics;
}

namespace app::QtView {

class PictureBox;
class QtAccordion;
class QtAccordionPage;
class PropertyGrid;
class ListParameter;
class BoolParamater;

// The LUT editor dock: the table of the selected LUT selector as bars, a line through their tops and the control
// points of the curve over them. Points are added (right click between two), moved (left drag) and removed (right
// click on an inner point); the table is the curve read at every LUT index, so it does not depend on the size of
// the graph. "Raw" keeps the table as the device reported it.
class QtLutView : public QDockWidget, public ILutView {
public:
    explicit QtLutView(QWidget* parent);
    ~QtLutView() override;

    void updateData(std::vector<std::wstring> selectors, std::wstring selector, const LutSelectorData& data) override;
    void updateSelector(std::string selector) override;
    void updateValue(std::int64_t value) override;
    void updateIndex(std::int64_t index) override;
    void updateState(bool enabled) override;
    std::vector<std::int64_t> computeLutValues(std::vector<orvix::Vec2<float>> points, std::string mode,
                                               std::int64_t indexRange, std::int64_t valueRange) override;
    void setEnabled(bool enabled) override;

    const std::vector<std::int64_t>& table() const { return table_; }
    const std::vector<orvix::Vec2<float>>& points() const { return points_; }
    const std::wstring& mode() const { return mode_; }
    PictureBox* graph() const { return pictureBox_; }
    ListParameter* modeList() const { return modeList_; }
    ListParameter* selectorList() const { return selectorList_; }
    BoolParamater* enableSwitch() const { return enableSwitch_; }
    QPushButton* resetButton() const { return resetButton_; }
    // Widget pixel of a point in index and value units.
    QPointF toWidget(orvix::Vec2<float> point) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void recalculateCurve(bool repaint);
    void updateWidgets();
    float graphWidth() const;
    float graphHeight() const;
    std::int64_t indexRange() const { return indexMax_ - indexMin_; }
    std::int64_t valueRange() const { return valueMax_ - valueMin_; }
    bool rangesUsable() const { return indexRange() >= 1 && valueRange() >= 1; }
    void fireCurveChanged();

    void selectorListChanged(const std::wstring& text);
    void enableSwitchToggled(bool state);
    void modeListChanged(const std::wstring& text);
    void resetButtonClicked();
    void graphPaint(orvix::Graphics* g);
    void graphMouseMove(QMouseEvent* e);
    void graphMousePress(QMouseEvent* e);
    void graphMouseRelease(QMouseEvent* e);
    // The index of the point whose handle lies under a position of the graph, or -1.
    int pointAt(const QPointF& position) const;

    const int margin_ = 8;
    const int hitRadius_ = 6;
    std::int64_t indexMin_ = 0, indexMax_ = 255, valueMin_ = 0, valueMax_ = 65535;
    QFrame* graphFrame_ = nullptr;
    PictureBox* pictureBox_ = nullptr;
    QtAccordion* accordion_ = nullptr;
    QtAccordionPage* graphPage_ = nullptr;
    QtAccordionPage* parameterPage_ = nullptr;
    ListParameter* modeList_ = nullptr;
    ListParameter* selectorList_ = nullptr;
    BoolParamater* enableSwitch_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    std::int64_t currentIndex_ = 0;
    std::vector<std::int64_t> table_ = std::vector<std::int64_t>(256, 0);
    std::vector<orvix::Vec2<float>> points_{{0.0f, 0.0f}, {255.0f, 65535.0f}};
    std::wstring mode_ = L"Cubic";
    bool lutEnabled_ = false;
    // The ranges allow a table; otherwise the dock stays disabled whatever its owner asks.
    bool usable_ = true;
    int hovered_ = -1, dragged_ = -1, lastEdited_ = -1;
};

} // namespace app::QtView
