#include "liveview/QtGraphicsDriver.h"

#include "liveview/QtGraphicsImage.h"
#include "orvix/Transform.h"

#include <QPainter>

#include <algorithm>

namespace app::QtView {
namespace {

int channel(float v)
{
    return static_cast<int>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

} // namespace

QtGraphicsDriver::QtGraphicsDriver(QPainter* painter, QRect target, bool swap)
    : painter_(painter), target_(target), viewport_(target), swap_(swap)
{
    painter_->setPen(QPen(color_));
    painter_->setBrush(color_);
    painter_->setFont(QFont());
    painter_->setClipRect(target_);
    painter_->setClipping(true);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_->resetTransform();
}

orvix::Image* QtGraphicsDriver::newImage(int width, int height, orvix::PixelFormat format, int type)
{
    return new QtGraphicsImage(width, height, format, type);
}

std::shared_ptr<orvix::Image> QtGraphicsDriver::createImage(int width, int height, orvix::PixelFormat format, int type)
{
    return std::make_shared<QtGraphicsImage>(width, height, format, type);
}

bool QtGraphicsDriver::isValid()
{
    return painter_ != nullptr && painter_->isActive();
}

void QtGraphicsDriver::clear(float r, float g, float b)
{
    const QColor c = swap_ ? QColor(channel(b), channel(g), channel(r)) : QColor(channel(r), channel(g), channel(b));
    painter_->save();
    painter_->resetTransform();
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    painter_->setOpacity(1.0);
    painter_->fillRect(viewport_, c);
    painter_->restore();
}

void QtGraphicsDriver::setViewport(int x, int y, int width, int height)
{
    viewport_ = QRect(x, y, width, height);
}

void QtGraphicsDriver::setClip(int x, int y, int width, int height)
{
    painter_->setClipRect(QRect(x, y, width, height).intersected(target_));
}

void QtGraphicsDriver::setTransform(const orvix::Transform& t)
{
    painter_->setTransform(QTransform(t.a, t.b, t.c, t.d, t.tx + viewport_.x(), t.ty + viewport_.y()));
}

void QtGraphicsDriver::setFilterMode(int mode)
{
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, mode == orvix::FILTER_LINEAR);
}

void QtGraphicsDriver::setBlendMode(int mode)
{
    switch (mode) {
    case orvix::BLEND_NONE:
        painter_->setCompositionMode(QPainter::CompositionMode_Source);
        break;
    case orvix::BLEND_ADDITIVE:
        painter_->setCompositionMode(QPainter::CompositionMode_Plus);
        break;
    case orvix::BLEND_MULTIPLY:
        painter_->setCompositionMode(QPainter::CompositionMode_Multiply);
        break;
    default:
        painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
}

void QtGraphicsDriver::setAlpha(float alpha)
{
    painter_->setOpacity(std::clamp(alpha, 0.0f, 1.0f));
}

void QtGraphicsDriver::setColor(float r, float g, float b)
{
    color_ = swap_ ? QColor(channel(b), channel(g), channel(r)) : QColor(channel(r), channel(g), channel(b));
    QPen pen = painter_->pen();
    pen.setColor(color_);
    painter_->setPen(pen);
    painter_->setBrush(color_);
}

void QtGraphicsDriver::drawImageRegion(orvix::Image* image, float x, float y, float srcX, float srcY, float width,
                                       float height)
{
    const auto* qtImage = dynamic_cast<QtGraphicsImage*>(image);
    // An empty region (the glyph of a blank) draws nothing: QImage::copy of an empty rectangle is the whole image.
    if (qtImage == nullptr || qtImage->image().isNull() || !(width > 0) || !(height > 0)) {
        return;
    }
    const QRect source = QRectF(srcX, srcY, width, height).toAlignedRect();
    QImage region = qtImage->image().copy(source).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Images are tinted by the drawing colour (white glyphs take the text colour); the image's own alpha stays.
    if (color_ != Qt::white) {
        const QImage alpha = region;
        QPainter tint(&region);
        tint.setCompositionMode(QPainter::CompositionMode_Multiply);
        tint.fillRect(region.rect(), color_);
        tint.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tint.drawImage(0, 0, alpha);
    }
    painter_->drawImage(QPointF(x, y), region);
}

void QtGraphicsDriver::drawImage(orvix::Image* image, float x, float y)
{
    const orvix::Vec2<int> size = image->size();
    drawImageRegion(image, x, y, 0, 0, static_cast<float>(size.x), static_cast<float>(size.y));
}

void QtGraphicsDriver::drawLine(float x1, float y1, float x2, float y2, float width)
{
    QPen pen(color_);
    pen.setWidthF(width);
    painter_->setPen(pen);
    painter_->drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

void QtGraphicsDriver::fillRect(float x, float y, float width, float height)
{
    painter_->fillRect(QRectF(x, y, width, height), color_);
}

orvix::DriverInfo QtGraphicsDriver::info()
{
    return {"Qt", "QPainter", QT_VERSION_STR, ""};
}

} // namespace app::QtView
