#include "app/PixelProbe.h"

#include "app/IDeviceController.h"

namespace app {

void PixelProbe::moveTo(orvix::Vec2<float> position)
{
    {
        std::lock_guard lock(mutex_);
        position_ = position;
    }
    enabled_.store(true, std::memory_order_release);
}

orvix::Vec2<float> PixelProbe::position() const
{
    std::lock_guard lock(mutex_);
    return position_;
}

void PixelProbe::sample(IDeviceController& device)
{
    const orvix::Vec2<float> p = position();
    const orvix::Color color = device.peekPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    {
        std::lock_guard lock(mutex_);
        color_ = color;
    }
    ready_.store(true, std::memory_order_release);
}

bool PixelProbe::takeSample(orvix::Vec2<float>& position, orvix::Color& color)
{
    if (!ready_.load(std::memory_order_acquire)) {
        return false;
    }
    ready_.store(false, std::memory_order_release);
    std::lock_guard lock(mutex_);
    position = position_;
    color = color_;
    return true;
}

} // namespace app
