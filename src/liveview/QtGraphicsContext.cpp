#include "liveview/QtGraphicsContext.h"

#include <stdexcept>

namespace app::QtView {

QImage::Format PixelFormatToQImageFormat(int pixelFormat)
{
    if (pixelFormat == 1) {
        return QImage::Format_RGB888;
    }
    if (pixelFormat == 2) {
        return QImage::Format_ARGB32;
    }
    if (pixelFormat == 3) {
        return QImage::Format_RGBA64;
    }
    if (pixelFormat >= 4 && pixelFormat <= 8) {
        return QImage::Format_Grayscale8;
    }
    if (pixelFormat >= 9 && pixelFormat <= 13) {
        return QImage::Format_Grayscale16;
    }
    throw std::runtime_error("PixelFormatToQImageFormat: Pixelformat not supported.");
}

std::shared_ptr<QtGraphicsContext> QtGraphicsContext::createForPixmap(QPainter* painter, std::uint8_t* data, int width,
                                                                      int height, int stride, int pixelFormat,
                                                                      bool swap)
{
    const QImage::Format format = PixelFormatToQImageFormat(pixelFormat);
    return std::shared_ptr<QtGraphicsContext>(
        new QtGraphicsContext(painter, data, width, height, stride, format, swap));
}

QtGraphicsContext::QtGraphicsContext(QPainter* painter, std::uint8_t* data, int width, int height, int stride,
                                     QImage::Format format, bool swap)
    : data_(data), stride_(stride), swap_(swap), image_(data, width, height, stride, format),
      painter_(painter != nullptr ? painter : &ownPainter_)
{
    painter_->begin(&image_);
}

QtGraphicsContext::~QtGraphicsContext()
{
    if (painter_->isActive()) {
        painter_->end();
    }
}

} // namespace app::QtView
