/*
 * Stands in for a live view in tests, with a settable size and paint passes started by hand.
 * Drawing goes to a driver that records the calls and keeps the images it creates, so a test can
 * paint and then inspect pixels and upload counts. The texture limit is chosen at construction,
 * which lets a test reach it with small pictures.
 */
#pragma once
#include "orvix/RecordingDriver.h"
#include "view_interfaces/ILiveView.h"

#include "orvix/Graphics.h"

#include <memory>

namespace lvtest {

// A live view without gui: a size and a graphics object over a driver that records what it is asked to draw.
class FakeLiveView : public app::ILiveView {
public:
    explicit FakeLiveView(float w = 800, float h = 600, int maxTexture = 16384)
        : driver(std::make_shared<LimitedDriver>(maxTexture)),
          graphicsObject(std::make_shared<orvix::Graphics>(driver, std::make_shared<orvixtest::FixedContext>(
                                                                       static_cast<int>(w), static_cast<int>(h)))),
          size_{w, h}
    {
    }

    // Keeps the pixels of whole-buffer uploads too.
    struct Image : orvixtest::FakeImage {
        using FakeImage::FakeImage;
        void upload(const orvix::IImageBuffer& b, unsigned) override
        {
            FakeImage::upload(b.data(), b.width(), b.height(), b.pitch(), b.pixelFormat(), 0);
            // Only uploads through this overload are counted.
            ++uploads;
        }
        using FakeImage::upload;
        int uploads = 0;
    };
    struct LimitedDriver : orvixtest::RecordingDriver {
        explicit LimitedDriver(int max) : max(max) {}
        int maxTextureSize() override { return max; }
        std::shared_ptr<orvix::Image> createImage(int w, int h, orvix::PixelFormat f, int type) override
        {
            // Called for what the base class records; the image it returns is dropped in favour of
            // the one made below.
            RecordingDriver::createImage(w, h, f, type);
            auto image = std::make_shared<Image>(w, h, f);
            // Shared ownership keeps each image open to inspection after the code under test has
            // let go of it.
            images.push_back(image);
            return image;
        }
        int max;
        std::vector<std::shared_ptr<Image>> images;
    };

    orvix::Vec2<float> size() override { return size_; }
    void setSize(float w, float h)
    {
        // Stored before the event fires, so a handler that calls size() gets the new values.
        size_ = {w, h};
        app::fireEvent(onResize, this, static_cast<int>(w), static_cast<int>(h));
    }
    void setFocus(bool) override {}
    orvix::IGui* gui() override { return nullptr; }
    void setSelected(bool) override {}
    orvix::Graphics* graphics() override { return graphicsObject.get(); }
    void keyUp(int) override {}
    void keyDown(int) override {}
    bool isPanning() override { return panning; }

    // One paint pass as the view runs it.
    void paint()
    {
        app::fireEvent(onPaintPrepare, this, *graphicsObject);
        app::fireEvent(onPaint, this, *graphicsObject);
    }

    // Must stay declared before graphicsObject: members are initialised in declaration order, and
    // the graphics object is built from this pointer.
    std::shared_ptr<LimitedDriver> driver;
    std::shared_ptr<orvix::Graphics> graphicsObject;
    bool panning = false;

private:
    orvix::Vec2<float> size_;
};

} // namespace lvtest
