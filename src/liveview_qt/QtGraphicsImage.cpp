#include "liveview_qt/QtGraphicsImage.h"

#include "orvix/IImageBuffer.h"

#include <QPainter>

namespace app::QtView {
namespace {

// Pixels as QPainter draws them; colour layouts are stored blue first. Unsupported layouts give a null image.
QImage toQImage(const void* data, int width, int height, int pitch, orvix::PixelFormat format)
{
    const auto* bits = static_cast<const uchar*>(data);
    switch (format) {
    case orvix::RGB24:
        return QImage(bits, width, height, pitch, QImage::Format_BGR888).copy();
    case orvix::RGB32:
        return QImage(bits, width, height, pitch, QImage::Format_ARGB32).copy();
    case orvix::RGB64:
        return QImage(bits, width, height, pitch, QImage::Format_RGBA64).rgbSwapped();
    case orvix::MONO16:
        return QImage(bits, width, height, pitch, QImage::Format_Grayscale16).copy();
    default:
        if (format >= orvix::MONO8 && format <= orvix::BGGR8) {
            return QImage(bits, width, height, pitch, QImage::Format_Grayscale8).copy();
        }
        return {};
    }
}

} // namespace

QtGraphicsImage::QtGraphicsImage(int width, int height, orvix::PixelFormat format, int type)
    : image_(width, height, QImage::Format_ARGB32), format_(format), type_(type)
{
    image_.fill(Qt::transparent);
}

QtGraphicsImage::QtGraphicsImage(QImage image, orvix::PixelFormat format)
    : image_(std::move(image)), format_(format), type_(orvix::TX_TEXTURE)
{
}

void QtGraphicsImage::upload(const orvix::IImageBuffer& buffer, int x, int y)
{
    const QImage part = toQImage(buffer.data(), buffer.width(), buffer.height(), buffer.pitch(), buffer.pixelFormat());
    if (part.isNull()) {
        return;
    }
    QPainter p(&image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(x, y, part);
}

void QtGraphicsImage::upload(const orvix::IImageBuffer& buffer, unsigned index)
{
    upload(buffer.data(), buffer.width(), buffer.height(), buffer.pitch(), buffer.pixelFormat(), index);
}

void QtGraphicsImage::upload(const void* data, int width, int height, int pitch, orvix::PixelFormat format, unsigned)
{
    image_ = toQImage(data, width, height, pitch, format);
    format_ = format;
}

} // namespace app::QtView
