#include "liveview/ImageFrame.h"

#include "liveview/LiveViewController.h"

#include "orvix/Pixmap.h"

namespace app {

FullImageFrame::FullImageFrame(orvix::Graphics& g, orvix::PixelFormat format, int width, int height)
{
    image_ = g.createImage(width, height, format, orvix::TX_TEXTURE);
    if (image_)
        image_->setOffset(static_cast<float>(width / 2), static_cast<float>(height / 2));
}

void FullImageFrame::upload(orvix::IImageBuffer* buffer)
{
    if (image_ && buffer)
        image_->upload(*buffer, 0u);
}

void FullImageFrame::draw(orvix::Graphics& g, float cx, float cy, float ox, float oy, float rotation, float sx,
                          float sy)
{
    if (!image_)
        return;
    g.pushTransform();
    g.translate(ox, oy);
    g.drawImageRotated(image_.get(), cx, cy, sx, sy, rotation);
    g.flush();
    g.popTransform();
}

orvix::Vec2<int> FullImageFrame::size()
{
    return image_ ? image_->size() : orvix::Vec2<int>{0, 0};
}

int FullImageFrame::format()
{
    return image_ ? image_->pixelFormat() : 0;
}

TiledImageFrame::TiledImageFrame(orvix::Graphics& g, orvix::PixelFormat format, int width, int height)
    : across_((static_cast<uint32_t>(width) + tileSize - 1) / tileSize),
      down_((static_cast<uint32_t>(height) + tileSize - 1) / tileSize), width_(static_cast<uint32_t>(width)),
      height_(static_cast<uint32_t>(height)), format_(format)
{
    tiles_.resize(down_);
    for (auto& row : tiles_)
        for (uint32_t j = 0; j < across_; ++j)
            row.push_back(g.createImage(tileSize, tileSize, format, orvix::TX_TEXTURE));
}

void TiledImageFrame::upload(orvix::IImageBuffer* buffer)
{
    const auto* pixmap = dynamic_cast<orvix::Pixmap*>(buffer);
    if (!pixmap)
        return;
    const uint32_t bits = static_cast<uint32_t>(LiveViewController::bitsPerPixel(pixmap->pixelFormat()));
    const uint32_t w = static_cast<uint32_t>(pixmap->width());
    const uint32_t h = static_cast<uint32_t>(pixmap->height());
    const uint32_t cx = width_ / 2;
    const uint32_t cy = height_ / 2;
    const uint8_t* data = pixmap->data();
    for (uint32_t i = 0; i < down_; ++i) {
        for (uint32_t j = 0; j < across_; ++j) {
            const uint32_t x0 = j * tileSize;
            const uint32_t y0 = i * tileSize;
            if (x0 >= w || y0 >= h)
                continue;
            const uint32_t tw = x0 + tileSize <= w ? tileSize : w - x0;
            const uint32_t th = y0 + tileSize <= h ? tileSize : h - y0;
            // Bits, not whole bytes: packed 10- and 12-bit rows start a tile column at x0 * 1.25 or 1.5 bytes.
            const size_t offset = static_cast<size_t>(y0) * static_cast<size_t>(pixmap->pitch()) +
                                  static_cast<size_t>(x0) * bits / 8;
            auto& tile = tiles_[i][j];
            if (!tile)
                continue;
            tile->upload(data + offset, static_cast<int>(tw), static_cast<int>(th), pixmap->pitch(),
                         pixmap->pixelFormat(), 0u);
            tile->setOffset(static_cast<float>(cx) - static_cast<float>(x0),
                            static_cast<float>(cy) - static_cast<float>(y0));
        }
    }
}

void TiledImageFrame::draw(orvix::Graphics& g, float cx, float cy, float ox, float oy, float rotation, float sx,
                           float sy)
{
    g.pushTransform();
    g.translate(ox, oy);
    for (auto& row : tiles_)
        for (auto& tile : row)
            if (tile)
                g.drawImageRotated(tile.get(), cx, cy, sx, sy, rotation);
    g.popTransform();
}

int TiledImageFrame::format()
{
    if (!tiles_.empty() && !tiles_.front().empty() && tiles_.front().front())
        return tiles_.front().front()->pixelFormat();
    return orvix::RGB32;
}

} // namespace app
