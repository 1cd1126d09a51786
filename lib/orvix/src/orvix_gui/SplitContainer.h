#pragma once

#include "orvix_gui/Panel.h"
#include "orvix_gui/Splitter.h"

namespace orvix {

// Two panels divided by a splitter; orientation 1 puts them side by side, any other value stacks them.
// Each panel keeps at least 25 pixels along the split; when both limits cannot be met, panel 2's wins.
class SplitContainer : public Panel {
public:
    SplitContainer(IGui* gui, int x, int y, int w, int h, int32_t orientation, std::shared_ptr<Control> parent = {});
    ~SplitContainer() override;

    void set_size(Vec2<int> size) override;
    void draw(Graphics& g) override;
    void initialize_component() override;

    int32_t orientation() const { return orientation_; }
    void set_orientation(int32_t orientation);
    std::shared_ptr<Panel> panel1() const { return panel1_.lock(); }
    std::shared_ptr<Panel> panel2() const { return panel2_.lock(); }
    std::shared_ptr<Splitter> splitter() const { return splitter_.lock(); }
    int32_t panel1_min_size() const { return panel1_min_size_; }
    int32_t panel2_min_size() const { return panel2_min_size_; }
    void update_layout();
    int32_t split_position_for(Vec2<int> grab) const;

    static constexpr int splitter_thickness = 8;

private:
    int32_t orientation_;
    std::weak_ptr<Panel> panel1_;
    std::weak_ptr<Panel> panel2_;
    std::weak_ptr<Splitter> splitter_;
    int32_t panel1_min_size_ = 25;
    int32_t panel2_min_size_ = 25;
};

} // namespace orvix
