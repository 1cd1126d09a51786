#pragma once
#include "orvix/Graphics.h"
#include "orvix/IImageBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace app {

// The GPU picture of a live view: filled from a display buffer and drawn about its centre.
class IImageFrame {
public:
    virtual ~IImageFrame() = default;
    virtual void upload(orvix::IImageBuffer* buffer) = 0;
    // The picture's centre lands on (cx + ox, cy + oy); the picture is scaled, then turned by the rotation.
    virtual void draw(orvix::Graphics& g, float cx, float cy, float ox, float oy, float rotation, float sx,
                      float sy) = 0;
    virtual orvix::Vec2<int> size() = 0;
    virtual int format() = 0;
};

// The whole picture in one image.
class FullImageFrame : public IImageFrame {
public:
    FullImageFrame(orvix::Graphics& g, orvix::PixelFormat format, int width, int height);
    void upload(orvix::IImageBuffer* buffer) override;
    void draw(orvix::Graphics& g, float cx, float cy, float ox, float oy, float rotation, float sx,
              float sy) override;
    orvix::Vec2<int> size() override;
    int format() override;
    const std::shared_ptr<orvix::Image>& image() const { return image_; }

private:
    std::shared_ptr<orvix::Image> image_;
};

// The picture in tiles of 1024 x 1024, for pictures larger than the driver's largest image. Filled only from
// memory buffers, straight into each tile.
class TiledImageFrame : public IImageFrame {
public:
    static constexpr uint32_t tileSize = 1024;

    TiledImageFrame(orvix::Graphics& g, orvix::PixelFormat format, int width, int height);
    void upload(orvix::IImageBuffer* buffer) override;
    void draw(orvix::Graphics& g, float cx, float cy, float ox, float oy, float rotation, float sx,
              float sy) override;
    orvix::Vec2<int> size() override { return {static_cast<int>(width_), static_cast<int>(height_)}; }
    int format() override;

    uint32_t tilesAcross() const { return across_; }
    uint32_t tilesDown() const { return down_; }
    const std::vector<std::vector<std::shared_ptr<orvix::Image>>>& tiles() const { return tiles_; }

private:
    uint32_t across_;
    uint32_t down_;
    uint32_t width_;
    uint32_t height_;
    orvix::PixelFormat format_;
    std::vector<std::vector<std::shared_ptr<orvix::Image>>> tiles_;
};

} // namespace app
