#include "liveview/LiveViewInputContext.h"

#include <algorithm>

namespace app {

namespace {
int clampKey(int key)
{
    return std::clamp(key, 0, orvix::key_count - 1);
}
bool validKey(int key)
{
    return key >= 0 && key < orvix::key_count;
}
} // namespace

bool LiveViewInputContext::is_key_down(int key)
{
    return down_[static_cast<size_t>(clampKey(key))] != 0;
}

int LiveViewInputContext::key_hits(int key)
{
    return hits_[static_cast<size_t>(clampKey(key))];
}

void LiveViewInputContext::keyDown(int key)
{
    if (validKey(key))
        down_[static_cast<size_t>(key)] = 1;
}

void LiveViewInputContext::keyUp(int key)
{
    if (!validKey(key))
        return;
    down_[static_cast<size_t>(key)] = 0;
    ++hits_[static_cast<size_t>(key)];
}

void LiveViewInputContext::setMousePosition(int x, int y)
{
    mouse_.x = x;
    mouse_.y = y;
}

void LiveViewInputContext::setButton(int button, bool down)
{
    const int state = down ? 0 : 1;
    int32_t* slot = button == 0 ? &mouse_.left : button == 1 ? &mouse_.right : button == 2 ? &mouse_.middle : nullptr;
    if (!slot || *slot == state)
        return;
    *slot = state;
    // Frames that are not painted (a hidden window) sample nothing: only the latest changes are kept.
    constexpr size_t kMaxChanges = 32;
    if (changes_.size() == kMaxChanges)
        changes_.pop_front();
    orvix::MouseState change = mouse_;
    change.wheel = 0.0f; // the wheel is the present state's, taken once
    changes_.push_back(change);
}

bool LiveViewInputContext::next_sample()
{
    if (changes_.empty())
        return false;
    changes_.pop_front();
    return true;
}

void LiveViewInputContext::endFrame()
{
    hits_.fill(0);
    mouse_.wheel = 0.0f;
}

} // namespace app
