#include "liveview_qt/QtGraphicsDriver.h"

#include "liveview_qt/QImageAccess.h"
#include "liveview_qt/QtGraphicsImage.h"
#include "orvix/Transform.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace app::QtView {
namespace {

int channel(float v)
{
    return static_cast<int>(std::clamp(v, 0.0f, 255.0f) + 0.5f);
}

// The part of the image multiplied by an opaque colour under the image's own alpha, premultiplied: per channel
// colour x (image x alpha + 1 - alpha) x alpha, all in [0, 1], so that a white pixel takes the colour and its
// coverage. One pass over the part: text draws a small part per glyph.
QImage tinted(const QImage& image, QRect source, QColor color)
{
    const QImage pixels =
        image.format() == QImage::Format_ARGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    const std::uint64_t tint[3] = {std::uint64_t(color.red()), std::uint64_t(color.green()),
                                   std::uint64_t(color.blue())};
    constexpr std::uint64_t kCube = 255u * 255u * 255u;
    for (int row = 0; row < source.height(); ++row) {
        const auto* in = reinterpret_cast<const QRgb*>(pixels.constScanLine(source.y() + row)) + source.x();
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(row));
        for (int col = 0; col < source.width(); ++col) {
            const QRgb p = in[col];
            const std::uint64_t a = std::uint64_t(qAlpha(p));
            const std::uint64_t c[3] = {std::uint64_t(qRed(p)), std::uint64_t(qGreen(p)), std::uint64_t(qBlue(p))};
            int v[3];
            for (int k = 0; k < 3; ++k) {
                v[k] = int((tint[k] * (c[k] * a + 255u * (255u - a)) * a + kCube / 2) / kCube);
            }
            to[col] = qRgba(v[0], v[1], v[2], int(a));
        }
    }
    return out;
}

} // namespace

QtGraphicsDriver::QtGraphicsDriver(QPainter* painter, QRect target, bool swap)
    : painter_(painter), target_(target), viewport_(target), swap_(swap)
{
    painter_->setPen(QPen(color_));
    painter_->setBrush(color_);
    painter_->setFont(QFont());
    painter_->setClipRect(target_);
    deviceClip_ = deviceRect(target_);
    painter_->setClipping(true);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_->resetTransform();
}

std::optional<QRect> QtGraphicsDriver::deviceRect(const QRect& rect) const
{
    const QTransform t = painter_->transform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy())) {
        return std::nullopt;
    }
    return rect.translated(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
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
    const QRect clip = QRect(x, y, width, height).intersected(target_);
    painter_->setClipRect(clip);
    deviceClip_ = deviceRect(clip);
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
    // An empty region (the glyph of a blank) draws nothing.
    if (qtImage == nullptr || qtImage->image().isNull() || !(width > 0) || !(height > 0)) {
        return;
    }
    const QRect source = QRectF(srcX, srcY, width, height).toAlignedRect().intersected(qtImage->image().rect());
    if (source.isEmpty()) {
        return;
    }
    qtReads(qtImage->image(), source);
    // Images are tinted by the drawing colour (white glyphs take the text colour); the image's own alpha stays.
    if (color_ == Qt::white) {
        painter_->drawImage(QPointF(x, y), qtImage->image(), source);
    } else {
        painter_->drawImage(QPointF(x, y), tinted(qtImage->image(), source, color_));
    }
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

void QtGraphicsDriver::drawLines(const float* lines, std::size_t count, float width)
{
    if (width > 1.0f) {
        thread_local std::vector<QLineF> batch;
        batch.clear();
        for (std::size_t i = 0; i < count; ++i, lines += 4) {
            batch.emplace_back(lines[0], lines[1], lines[2], lines[3]);
        }
        QPen pen(color_);
        pen.setWidthF(width);
        painter_->setPen(pen);
        painter_->drawLines(batch.data(), static_cast<int>(batch.size()));
        return;
    }
    // Into premultiplied 32-bit pixels (an object layer) the painter's one-pixel pen has its fast path, taking one
    // pixel a column (or row) as the band below does, at a fraction of a polygon's cost a line.
    const QPaintDevice* device = painter_->device();
    if (device != nullptr && device->devType() == QInternal::Image &&
        static_cast<const QImage*>(device)->format() == QImage::Format_ARGB32_Premultiplied &&
        !painter_->testRenderHint(QPainter::Antialiasing)) {
        thread_local std::vector<QLineF> batch;
        batch.clear();
        for (std::size_t i = 0; i < count; ++i, lines += 4) {
            batch.emplace_back(lines[0], lines[1], lines[2], lines[3]);
        }
        QPen pen(color_);
        pen.setWidth(0);
        pen.setCosmetic(true);
        painter_->setPen(pen);
        painter_->drawLines(batch.data(), static_cast<int>(batch.size()));
        return;
    }
    // The painter's one-pixel pen sets a line's pixels one by one, into 24-bit frames through a generic path some
    // sixty times slower than its fill of a polygon's rows. The band one pixel across the line's main direction that
    // the OpenGL driver draws takes the same pixels, one a column (or row), and fills that fast.
    const QPen pen = painter_->pen();
    painter_->setPen(Qt::NoPen);
    painter_->setBrush(color_);
    for (std::size_t i = 0; i < count; ++i, lines += 4) {
        const float x1 = lines[0], y1 = lines[1], x2 = lines[2], y2 = lines[3];
        const bool steep = std::fabs(y2 - y1) > std::fabs(x2 - x1);
        const float hx = steep ? 0.5f : 0.0f, hy = steep ? 0.0f : 0.5f;
        const QPointF band[4] = {{x1 - hx, y1 - hy}, {x1 + hx, y1 + hy}, {x2 + hx, y2 + hy}, {x2 - hx, y2 - hy}};
        painter_->drawPolygon(band, 4);
    }
    painter_->setPen(pen);
}

void QtGraphicsDriver::fillRect(float x, float y, float width, float height)
{
    if (!blendTranslucentRect(x, y, width, height)) {
        painter_->fillRect(QRectF(x, y, width, height), color_);
    }
}

bool QtGraphicsDriver::blendTranslucentRect(float x, float y, float width, float height)
{
    const qreal opacity = painter_->opacity();
    QPaintDevice* device = painter_->device();
    if (!(opacity > 0.0 && opacity < 1.0) || !deviceClip_ || device == nullptr ||
        device->devType() != QInternal::Image || painter_->compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    // Only RGB888: QPainter stores into gray frames through a luminance of its own, which is left to it.
    const QImage& frame = *static_cast<const QImage*>(device);
    if (frame.format() != QImage::Format_RGB888) {
        return false;
    }
    const std::optional<QRect> origin = deviceRect(QRect(0, 0, 1, 1));
    const auto whole = [](float v) { return v == std::floor(v) && std::abs(v) < 1e6f; };
    if (!origin || !whole(x) || !whole(y) || !whole(width) || !whole(height)) {
        return false;
    }
    const QRect area =
        QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height))
            .translated(origin->topLeft())
            .intersected(*deviceClip_)
            .intersected(frame.rect());
    // The painter's own rounding: opacity in 256ths, applied to the opaque colour.
    const int alpha = (255 * qRound(opacity * 256.0)) >> 8;
    const int keep = 255 - alpha;
    // Every byte of a row blends with its channel's share of the colour (plus the rounding half); written as one
    // flat loop so that the compiler can blend many bytes at once.
    const int colour[3] = {color_.red() * alpha + 128, color_.green() * alpha + 128, color_.blue() * alpha + 128};
    const int bytes = area.width() * 3;
    std::vector<std::uint16_t> share(static_cast<std::size_t>(std::max(bytes, 0)));
    for (int j = 0; j < bytes; ++j) {
        share[std::size_t(j)] = static_cast<std::uint16_t>(colour[j % 3]);
    }
    for (int row = area.top(); row <= area.bottom(); ++row) {
        // The painter paints straight into the frame's memory too: no copy of the picture is made.
        uchar* p = const_cast<uchar*>(frame.constScanLine(row)) + std::ptrdiff_t(area.left()) * 3;
        for (int j = 0; j < bytes; ++j) {
            // At most 255 x 255 + 128: v / 255, rounded, is (v + v / 256) / 256.
            const auto v = static_cast<std::uint16_t>(share[std::size_t(j)] + p[j] * keep);
            p[j] = static_cast<uchar>((v + (v >> 8)) >> 8);
        }
    }
    return true;
}

const void* QtGraphicsDriver::sharedImageKind() const
{
    static const char kind = 0;
    return &kind;
}

double QtGraphicsDriver::drawCostNs(orvix::DrawKind kind, orvix::PixelFormat, double pixels, double rows) const
{
    // Qt hands spans to its helpers from 96 rows on; the threshold is taken lower so that a later Qt doing so
    // sooner still pays. The helpers' processor time, measured on 20 MP frames of every format the frames come in:
    // about 125 us a primitive to wake them, and a pixel's filling, line or picture up to 5, 16 and 25 ns
    // (64-bit pixels the most).
    if (rows < 64) {
        return 0;
    }
    const QPaintDevice* device = painter_->device();
    const bool wide =
        device != nullptr && device->devType() == QInternal::Image && static_cast<const QImage*>(device)->depth() > 32;
    double perPixel = 0;
    switch (kind) {
    case orvix::DrawKind::Fill:
        perPixel = wide ? 6 : 3;
        break;
    case orvix::DrawKind::Line:
        perPixel = 16;
        break;
    case orvix::DrawKind::Image:
        perPixel = wide ? 32 : 24;
        break;
    }
    return 150'000 + pixels * perPixel;
}

bool QtGraphicsDriver::canCopyTarget() const
{
    const QPaintDevice* device = painter_->device();
    return device != nullptr && device->devType() == QInternal::Image;
}

std::shared_ptr<orvix::Image> QtGraphicsDriver::copyTarget()
{
    if (!canCopyTarget()) {
        return nullptr;
    }
    const QImage& target = *static_cast<const QImage*>(painter_->device());
    qtReads(target, target_);
    const QImage frame = target.copy(target_);
    auto image = std::make_shared<QtGraphicsImage>(frame, frame.isGrayscale() ? orvix::MONO8 : orvix::RGB32);
    image->setOffset(static_cast<float>(frame.width() / 2), static_cast<float>(frame.height() / 2));
    return image;
}

orvix::DriverInfo QtGraphicsDriver::info()
{
    return {"Qt", "QPainter", QT_VERSION_STR, ""};
}

} // namespace app::QtView
