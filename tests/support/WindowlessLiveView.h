#pragma once
#include "view_interfaces/ILiveView.h"

namespace testsupport {

// A live view without a window, for controller tests and benches: a fixed size, no GUI, no keys, never panning.
class WindowlessLiveView : public app::ILiveView {
public:
    explicit WindowlessLiveView(orvix::Vec2<float> size = {640, 480}) : size_(size) {}
    orvix::Vec2<float> size() override { return size_; }
    void setFocus(bool) override {}
    orvix::IGui* gui() override { return nullptr; }
    void setSelected(bool) override {}
    void keyUp(int) override {}
    void keyDown(int) override {}
    bool isPanning() override { return false; }

private:
    orvix::Vec2<float> size_;
};

} // namespace testsupport
