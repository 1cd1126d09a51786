#pragma once
#include <cstdint>

namespace Measure {

// What the user's clicks on the live view do while the measurement plug-in is in use. The plug-in holds one
// current tool; kind 0 is the selection tool, every other kind draws or edits objects and owns the right click.
class Tool {
public:
    explicit Tool(std::int32_t kind, bool completesOnEachClick = true)
        : kind_(kind), completesOnEachClick_(completesOnEachClick)
    {
    }
    virtual ~Tool() = default;

    std::int32_t kind() const { return kind_; }
    // False for tools that collect any number of points and finish on a right click.
    bool completesOnEachClick() const { return completesOnEachClick_; }

private:
    std::int32_t kind_;
    bool completesOnEachClick_;
};

class SelectTool : public Tool {
public:
    SelectTool() : Tool(0) {}
};

} // namespace Measure
