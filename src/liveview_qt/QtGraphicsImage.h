#pragma once
#include "orvix/Image.h"

#include <QImage>

namespace app::QtView {

// An image of the QPainter drawing driver, kept in client memory.
class QtGraphicsImage : public orvix::Image {
public:
    QtGraphicsImage(int width, int height, orvix::PixelFormat format, int type);
    // An ordinary image holding the picture (shared, as QImages are).
    QtGraphicsImage(QImage image, orvix::PixelFormat format);
    ~QtGraphicsImage() override;

    unsigned textureId(unsigned) const override { return 0; }
    orvix::PixelFormat pixelFormat() const override { return format_; }
    int type() const override { return type_; }
    orvix::Vec2<int> size() const override { return {image_.width(), image_.height()}; }
    void setOffset(float x, float y) override { offset_ = {x, y}; }
    orvix::Vec2<float> offset() const override { return offset_; }
    void upload(const orvix::IImageBuffer& buffer, int x, int y) override;
    void upload(const orvix::IImageBuffer& buffer, unsigned index) override;
    void upload(const void* data, int width, int height, int pitch, orvix::PixelFormat format, unsigned index) override;

    const QImage& image() const { return image_; }

private:
    QImage image_;
    orvix::PixelFormat format_;
    int type_;
    orvix::Vec2<float> offset_;
};

} // namespace app::QtView
