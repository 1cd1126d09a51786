#pragma once

#include <cstdint>

namespace orvix {

// Carried by every tool item: its index in its tool bar.
class ToolItem {
public:
    virtual ~ToolItem() = default;
    int32_t index() const { return index_; }
    void set_index(int32_t index) { index_ = index; }

private:
    int32_t index_ = 0;
};

} // namespace orvix
