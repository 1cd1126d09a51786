#include "liveview_qt/QtGraphicsImage.h"

#include "liveview_qt/QImageAccess.h"
#include "orvix/IImageBuffer.h"

#include <QPainter>

namespace app::QtView {
namespace {

// The layout QPainter draws a format's pixels in; colour layouts are stored blue first. Invalid for the others.
QImage::Format layoutOf(orvix::PixelFormat format)
{
    switch (format) {
    case orvix::RGB24:
        return QImage::Format_BGR888;
    case orvix::RGB32:
        return QImage::Format_ARGB32;
    case orvix::RGB64:
        return QImage::Format_RGBA64;
    case orvix::MONO16:
        return QImage::Format_Grayscale16;
    default:
        return format >= orvix::MONO8 && format <= orvix::BGGR8 ? QImage::Format_Grayscale8 : QImage::Format_Invalid;
    }
}

// A copy of the pixels as QPainter draws them; unsupported layouts give a null image.
QImage toQImage(const void* data, int width, int height, int pitch, orvix::PixelFormat format)
{
    const QImage::Format layout = layoutOf(format);
    if (layout == QImage::Format_Invalid) {
        return {};
    }
    const QImage frame(static_cast<const uchar*>(data), width, height, pitch, layout);
    qtReads(frame, frame.rect());
    return format == orvix::RGB64 ? frame.rgbSwapped() : frame.copy();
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

QtGraphicsImage::~QtGraphicsImage()
{
    qtReleases(image_);
}

void QtGraphicsImage::upload(const orvix::IImageBuffer& buffer, int x, int y)
{
    const QImage part = toQImage(buffer.data(), buffer.width(), buffer.height(), buffer.pitch(), buffer.pixelFormat());
    if (part.isNull()) {
        return;
    }
    QPainter p(&image_);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Qt writes the part's rows of the picture where the thread sanitizer does not look (the part is Qt's copy).
    qtWrites(image_, QRect(x, y, part.width(), part.height()));
    p.drawImage(x, y, part);
}

void QtGraphicsImage::upload(const orvix::IImageBuffer& buffer, unsigned index)
{
    upload(buffer.data(), buffer.width(), buffer.height(), buffer.pitch(), buffer.pixelFormat(), index);
}

void QtGraphicsImage::upload(const void* data, int width, int height, int pitch, orvix::PixelFormat format, unsigned)
{
    QImage copy = toQImage(data, width, height, pitch, format);
    qtReleases(image_);
    image_ = std::move(copy);
    format_ = format;
}

} // namespace app::QtView
