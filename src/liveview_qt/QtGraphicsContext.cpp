#include "liveview_qt/QtGraphicsContext.h"

#include "liveview_qt/QImageAccess.h"

#include <algorithm>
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
    QImage::Format format = PixelFormatToQImageFormat(pixelFormat);
    // A camera's fourth byte is padding, often 0: painted as alpha it would make every pixel transparent to
    // the blending, so overlays would replace the picture instead of blending with it.
    if (format == QImage::Format_ARGB32)
        format = QImage::Format_RGB32;
    return std::shared_ptr<QtGraphicsContext>(
        new QtGraphicsContext(painter, data, width, height, stride, format, swap));
}

QtGraphicsContext::QtGraphicsContext(QPainter* painter, std::uint8_t* data, int width, int height, int stride,
                                     QImage::Format format, bool swap)
    : data_(data), stride_(stride), swap_(swap), image_(data, width, height, stride, format),
      painter_(painter != nullptr ? painter : &ownPainter_)
{
    painter_->begin(&image_);
    // Whatever is drawn through the context lands in the frame by Qt's hand.
    qtWrites(image_, image_.rect());
}

std::shared_ptr<QtGraphicsContext> QtGraphicsContext::createTransparent(int width, int height)
{
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        throw std::runtime_error("QtGraphicsContext: no memory for a picture of that size.");
    }
    image.fill(Qt::transparent);
    return std::shared_ptr<QtGraphicsContext>(new QtGraphicsContext(std::move(image)));
}

std::shared_ptr<QtGraphicsContext> QtGraphicsContext::createOver(QImage image)
{
    if (image.isNull()) {
        throw std::runtime_error("QtGraphicsContext: no picture to paint into.");
    }
    return std::shared_ptr<QtGraphicsContext>(new QtGraphicsContext(std::move(image)));
}

QtGraphicsContext::QtGraphicsContext(QImage image)
    : data_(nullptr), stride_(static_cast<int>(image.bytesPerLine())), swap_(false), image_(std::move(image)),
      painter_(&ownPainter_)
{
    painter_->begin(&image_);
    qtWrites(image_, image_.rect());
}

QImage QtGraphicsContext::takeImage()
{
    if (painter_->isActive()) {
        painter_->end();
    }
    return image_;
}

QtGraphicsContext::~QtGraphicsContext()
{
    if (painter_->isActive()) {
        painter_->end();
    }
}

int QtWidgetGraphicsContext::width()
{
    return widget_ ? static_cast<int>(static_cast<float>(widget_->width()) * static_cast<float>(widget_->devicePixelRatioF()))
                   : 0;
}

int QtWidgetGraphicsContext::height()
{
    return widget_ ? static_cast<int>(static_cast<float>(widget_->height()) * static_cast<float>(widget_->devicePixelRatioF()))
                   : 0;
}

} // namespace app::QtView
