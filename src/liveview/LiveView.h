#pragma once
#include "view_interfaces/ILiveView.h"

#include "orvix_gui/Panel.h"

#include <functional>
#include <memory>

namespace app {

// One device's live view: a panel of the live view's gui whose box the picture is drawn in. It turns the gui's
// messages into the view's pointer, key, zoom, pan and resize events, and fires the paint events while the
// panel paints it. GUI thread only.
class LiveView : public orvix::Panel, public ILiveView {
public:
    LiveView(orvix::IGui* gui, std::shared_ptr<orvix::input_manager> inputManager,
             std::shared_ptr<orvix::Control> parent, float pixelRatio);
    ~LiveView() override;

    // ILiveView
    orvix::Vec2<float> size() override;
    void setFocus(bool focus) override { set_focused(focus); }
    orvix::IGui* gui() override { return gui_; }
    void setSelected(bool selected) override;
    orvix::Graphics* graphics() override;
    float pixelRatio() override { return pixelRatio_; }
    std::shared_ptr<orvix::graphics_context> graphicsContext() override;
    std::shared_ptr<orvix::input_manager> inputManager() override { return inputManager_; }
    void keyUp(int key) override;
    void keyDown(int key) override;
    bool isPanning() override { return panning_; }
    void frameReady() override
    {
        if (repaintHandler)
            repaintHandler(true);
    }
    void requestRepaint() override
    {
        if (repaintHandler)
            repaintHandler(false);
    }

    // Wakes the display that shows this view (true: a new picture, to be drawn at once; false: a paced repaint).
    // Set by the panel before the view is handed out; called from any thread.
    std::function<void(bool frame)> repaintHandler;

    // orvix::Control
    void handle_message(orvix::Message& msg) override;
    void paint(orvix::Graphics& g, int x, int y) override;
    void draw(orvix::Graphics& g) override;
    void initialize_component() override {}

    // The view or one of its descendants has the focus.
    bool hasFocusWithin() const;
    void setDropHighlight(bool on) { dropHighlight_ = on; }
    bool isDropHighlighted() const { return dropHighlight_; }

    // A mouse button went down on one of the view's child controls; the sender is the view.
    orvix::EventList<orvix::event_args> onChildPressed;

private:
    int borderWidth() const { return static_cast<int>(pixelRatio_ + 0.5f); }
    void applySelectedStyle(orvix::Style& state, bool opaque) const;
    // Clips to the content box and moves the origin to it; returns false when nothing is visible.
    void enterContent(orvix::Graphics& g);

    std::shared_ptr<orvix::input_manager> inputManager_;
    float pixelRatio_;
    orvix::Vec2<float> panAnchor_{0, 0};
    bool rightButtonDown_ = false;
    bool dropHighlight_ = false;
    bool panning_ = false;
};

// The root of the live views: lays nothing out itself (the panel does), but lets the user swap two views by
// dragging one onto the other with Alt held and the left button, animating both to their new places.
class LiveViewDockPanel : public orvix::Panel {
public:
    LiveViewDockPanel(orvix::IGui* gui, int x, int y, int width, int height, const std::wstring& name,
                      std::shared_ptr<orvix::Control> parent = {});
    ~LiveViewDockPanel() override;

    void handle_message(orvix::Message& msg) override;
    void update() override;

    bool altDown() const { return altDown_; }
    void clearAltState() { altDown_ = false; }
    bool animating() const { return animating_; }
    bool dragging() const { return dragged_ != nullptr; }

    // (null, dragged view, view it was dropped on), after a drop on another view.
    std::vector<std::function<void(IViewBase*, std::shared_ptr<orvix::Control>, std::shared_ptr<orvix::Control>)>>
        onViewsSwapped;

private:
    static bool contains(const orvix::Control& control, int x, int y);
    static bool animate(std::shared_ptr<orvix::Control>& view, orvix::Vec2<float> target);

    std::shared_ptr<orvix::Control> swapFirst_;
    std::shared_ptr<orvix::Control> swapSecond_;
    orvix::Vec2<float> swapFirstTarget_{0, 0};
    orvix::Vec2<float> swapSecondTarget_{0, 0};
    bool animating_ = false;
    bool altDown_ = false;
    orvix::Vec2<int> dragOrigin_{0, 0};
    orvix::Vec2<float> grabOffset_{0, 0};
    std::shared_ptr<orvix::Control> dragged_;
    std::shared_ptr<orvix::Control> dropTarget_;
};

} // namespace app
