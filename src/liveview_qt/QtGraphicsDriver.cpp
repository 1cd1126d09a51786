#include "liveview_qt/QtGraphicsDriver.h"

#include "liveview_qt/QImageAccess.h"
#include "liveview_qt/QtGraphicsImage.h"
#include "orvix/Transform.h"

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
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

// Qt hands a primitive's spans to its pooled threads from 96 rows on; the threshold is taken lower so that a
// later Qt doing so sooner is still measured.
constexpr double kPooledRows = 64;
// Waking the pooled threads for a primitive.
constexpr double kPooledWakeNs = 150'000;
// Primitives that cover fewer pixels tell little about the price of a pixel.
constexpr double kCalibrationPixels = 100'000;

// The kinds of work a pooled thread's pixel is priced by: fills by how they blend (an opaque one the drawing thread
// does itself; blending a translucent colour, adding and multiplying cost more and more), lines, and pictures (and
// glyphs) by how they are transformed (as they are, enlarged or reduced, turned) and whether they are laid over the
// frame or mixed with it otherwise (adding, multiplying).
enum PriceRow {
    kSolidFill,
    kBlendFill,
    kAddFill,
    kOtherFill,
    kLines,
    kPicture,
    kScaledPicture,
    kTurnedPicture,
    kMixedPicture,
    kMixedScaledPicture,
    kMixedTurnedPicture,
    kPriceRows
};
constexpr int kDepthClasses = 5; // frames of 8, 16, 24, 32 and 64 bits

// The least a pixel is priced at, by the kind of work and the frame's depth: what the dearest primitive of that kind
// cost Qt's pooled threads a pixel on 20 MP frames (a picture reduced to a quarter, one tinted, one translucent),
// with a quarter more. Large primitives that cost little (a fill of alpha 0, a glyph or fill turned edge on) would
// otherwise drive the price learned from the last ones towards nothing, after which one dear primitive, a 20 MP
// picture turned, passes the check before it is drawn and is charged only after.
constexpr double kFloorNsPerPixel[kPriceRows][kDepthClasses] = {
    {2, 2, 2, 2, 2},              // opaque fills: 0.2 - 1.4 measured
    {15, 15, 4.5, 1, 3.5},        // translucent fills: 12.1, 12.0, 3.5, 0.8, 2.6
    {16, 16, 8, 3.5, 3.5},        // adding: 12.5, 12.6, 6.3, 2.9, 2.7
    {22, 22, 12, 8, 12},          // multiplying and the other modes: 15.7, 17.7, 9.7, 6.4, 9.4
    {16, 16, 16, 16, 16},         // lines, whose price is not learned: their bounds are no measure of their pixels
    {18, 20.5, 4.5, 1.5, 5},      // pictures as they are: 14.4, 16.4, 3.5, 0.8, 3.8
    {25, 27.5, 19.5, 8.5, 17},    // enlarged or reduced: 19.8, 22.0, 15.4, 6.6, 13.6
    {29, 39, 53, 22, 33.5},       // turned: 23.0, 31.3, 42.1, 17.5, 26.8
    {19.5, 20.5, 18, 12, 14.5},   // as they are, mixed: 15.5, 13.0, 14.4, 9.4, 11.6
    {32.5, 31.5, 28.5, 18.5, 27}, // enlarged or reduced, mixed: 26.0, 25.3, 22.7, 14.6, 21.7
    {46, 44.5, 65, 37.5, 40},     // turned, mixed: 36.9, 35.5, 52.2, 30.0, 32.1
};

// What the pooled threads spent on a pixel, by the kind of work and the frame's depth, as last measured in this
// process (0 before any measurement): every QPainter driver prices its next primitives by the machine's own figures,
// never below the floor.
std::atomic<double> learnedNsPerPixel[kPriceRows][kDepthClasses];

double priceNsPerPixel(int row, int depth)
{
    return std::max(kFloorNsPerPixel[row][depth], learnedNsPerPixel[row][depth].load());
}

// What the drawing thread spends on a pixel of a translucent fill the driver blends itself, by the frame's depth
// as learnedNsPerPixel, as last measured in this process; it starts from what 20 MP frames cost on a busy machine.
std::atomic<double> ownFillNsPerPixel[kDepthClasses] = {1, 1, 1, 1, 3};

std::int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int depthClass(const QPaintDevice* device)
{
    const int depth =
        device != nullptr && device->devType() == QInternal::Image ? static_cast<const QImage*>(device)->depth() : 32;
    return depth <= 8 ? 0 : depth <= 16 ? 1 : depth <= 24 ? 2 : depth <= 32 ? 3 : 4;
}

} // namespace

template <class Paint> void QtGraphicsDriver::paintMeasured(orvix::DrawKind kind, const QRectF& bounds, Paint&& paint)
{
    const QRectF device = painter_->transform().mapRect(bounds);
    if (device.height() < kPooledRows) {
        paint();
        return;
    }
    const int row = priceRow(kind), depth = depthClass(painter_->device());
    pooled_.begin();
    paint();
    const double spentNs = double(pooled_.spentSinceBeginNs());
    const QRectF covered = device.intersected(
        QRectF(painter_->clipBoundingRect().isEmpty() ? QRectF(target_)
                                                      : painter_->transform().mapRect(painter_->clipBoundingRect())));
    const double pixels = covered.width() * covered.height();
    if (!pooled_.foundThreads()) {
        // Pooled threads that cannot be found (named otherwise by another Qt, or no /proc) still work: their share
        // is charged at the price rather than going uncounted.
        measuredNs_ += kPooledWakeNs + pixels * priceNsPerPixel(row, depth);
        return;
    }
    measuredNs_ += spentNs;
    if (row != kLines && pixels >= kCalibrationPixels) {
        learnedNsPerPixel[row][depth].store(
            (priceNsPerPixel(row, depth) + std::max(0.0, spentNs - kPooledWakeNs) / pixels) / 2);
    }
}

int QtGraphicsDriver::priceRow(orvix::DrawKind kind) const
{
    const QPainter::CompositionMode mode = painter_->compositionMode();
    if (kind == orvix::DrawKind::Line) {
        return kLines;
    }
    if (kind == orvix::DrawKind::Image) {
        const QTransform::TransformationType type = painter_->transform().type();
        const int transformed = type <= QTransform::TxTranslate ? 0 : type == QTransform::TxScale ? 1 : 2;
        const bool laidOver = mode == QPainter::CompositionMode_SourceOver || mode == QPainter::CompositionMode_Source;
        return (laidOver ? kPicture : kMixedPicture) + transformed;
    }
    switch (mode) {
    case QPainter::CompositionMode_SourceOver:
    case QPainter::CompositionMode_Source:
        return painter_->opacity() >= 1.0 ? kSolidFill : kBlendFill;
    case QPainter::CompositionMode_Plus:
        return kAddFill;
    default:
        return kOtherFill;
    }
}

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
    paintMeasured(orvix::DrawKind::Fill, viewport_, [&] { painter_->fillRect(viewport_, c); });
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
    const QRectF bounds(QPointF(x, y), QSizeF(source.size()));
    if (color_ == Qt::white) {
        paintMeasured(orvix::DrawKind::Image, bounds,
                      [&] { painter_->drawImage(QPointF(x, y), qtImage->image(), source); });
    } else {
        const QImage tint = tinted(qtImage->image(), source, color_);
        paintMeasured(orvix::DrawKind::Image, bounds, [&] { painter_->drawImage(QPointF(x, y), tint); });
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
    const QRectF bounds = QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized().adjusted(-width, -width, width, width);
    paintMeasured(orvix::DrawKind::Line, bounds, [&] { painter_->drawLine(QPointF(x1, y1), QPointF(x2, y2)); });
}

void QtGraphicsDriver::drawLines(const float* lines, std::size_t count, float width)
{
    if (width > 1.0f) {
        thread_local std::vector<QLineF> batch;
        batch.clear();
        QRectF bounds;
        for (std::size_t i = 0; i < count; ++i, lines += 4) {
            batch.emplace_back(lines[0], lines[1], lines[2], lines[3]);
            bounds |= QRectF(batch.back().p1(), batch.back().p2()).normalized();
        }
        QPen pen(color_);
        pen.setWidthF(width);
        painter_->setPen(pen);
        paintMeasured(orvix::DrawKind::Line, bounds.adjusted(-width, -width, width, width),
                      [&] { painter_->drawLines(batch.data(), static_cast<int>(batch.size())); });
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
        paintMeasured(orvix::DrawKind::Line,
                      QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized().adjusted(-1, -1, 1, 1),
                      [&] { painter_->drawPolygon(band, 4); });
    }
    painter_->setPen(pen);
}

void QtGraphicsDriver::fillRect(float x, float y, float width, float height)
{
    // The thread's clock only for a fill that may tell the price of a pixel: objects' handles are many and small.
    const bool measured = double(std::fabs(width)) * std::fabs(height) >= kCalibrationPixels;
    const std::int64_t startNs = measured ? threadCpuNs() : 0;
    if (std::optional<QRect> blended = blendTranslucentRect(x, y, width, height)) {
        const double pixels = double(blended->width()) * double(blended->height());
        if (measured && pixels >= kCalibrationPixels) {
            std::atomic<double>& rate = ownFillNsPerPixel[depthClass(painter_->device())];
            rate.store((rate.load() + double(threadCpuNs() - startNs) / pixels) / 2);
        }
        return;
    }
    const QRectF rect(x, y, width, height);
    paintMeasured(orvix::DrawKind::Fill, rect, [&] { painter_->fillRect(rect, color_); });
}

bool QtGraphicsDriver::blendsFillsItself() const
{
    const qreal opacity = painter_->opacity();
    const QPaintDevice* device = painter_->device();
    if (!(opacity > 0.0 && opacity < 1.0) || !deviceClip_ || device == nullptr ||
        device->devType() != QInternal::Image || painter_->compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    // Into gray frames the painter blends the colour's channels first and stores the luminance of the result,
    // which for a colour that is not gray follows no per-sample rule: only gray colours are blended here.
    const QImage::Format format = static_cast<const QImage*>(device)->format();
    const bool grayColour = color_.red() == color_.green() && color_.green() == color_.blue();
    const bool gray = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
    return format == QImage::Format_RGB888 || format == QImage::Format_RGBA64 || (gray && grayColour);
}

namespace {

// The rows of a translucent fill, one flat loop over a row's samples each (kept out of line, so that the compiler
// sees nothing but the loop and blends many samples at once): every sample blends with the share of the colour of
// its place in the pixel, sample x keep + share, rounded as the painter rounds that layout. On x86-64 each loop is
// also built for AVX2 and that build is picked when the processor has it: a 64-bit frame's blend costs some half
// again as much in SSE2's eight samples a step as in AVX2's sixteen; the integer results are the same. The
// ThreadSanitizer's build instruments the resolvers that pick them, which run before it is set up: none there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QTVIEW_NO_CLONES
#endif
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && !defined(QTVIEW_NO_CLONES)
#define QTVIEW_BLEND_KERNEL __attribute__((noinline, target_clones("avx2", "default")))
#else
#define QTVIEW_BLEND_KERNEL __attribute__((noinline))
#endif

// 24-bit: 8-bit samples, keep in 255ths, share = colour x alpha + 128. At most 255 x 255 + 128: v / 255,
// rounded, is (v + v / 256) / 256.
QTVIEW_BLEND_KERNEL void blendRow8(std::uint8_t* __restrict p, const std::uint16_t* __restrict share, int n, int keep)
{
    for (int j = 0; j < n; ++j) {
        const auto v = static_cast<std::uint16_t>(share[j] + p[j] * keep);
        p[j] = static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
    }
}

// v / 65535 rounded as the painter's 64-bit pipeline rounds it; v up to 65535 x 65535 (the sum stays in 32 bits).
inline std::uint32_t div65535(std::uint32_t v)
{
    return (v + (v >> 16) + 0x8000u) >> 16;
}

// div65535(a x b) in 16-bit steps, so that the compiler keeps eight samples to a vector: the product's halves,
// and the carries out of low half + high half + 0x8000.
inline std::uint16_t mulDiv65535(std::uint16_t a, std::uint16_t b)
{
    const std::uint32_t product = std::uint32_t(a) * b;
    const auto high = static_cast<std::uint16_t>(product >> 16), low = static_cast<std::uint16_t>(product);
    const auto sum = static_cast<std::uint16_t>(low + high);
    const auto rounded = static_cast<std::uint16_t>(sum + 0x8000u);
    return static_cast<std::uint16_t>(high + (sum < low) + (rounded < sum));
}

// 16-bit samples (gray or 64-bit pixels), keep in 65535ths, share = colour x alpha in 16 bits.
QTVIEW_BLEND_KERNEL void blendRow16(std::uint16_t* __restrict p, const std::uint16_t* __restrict share, int n,
                                    std::uint16_t keep)
{
    for (int j = 0; j < n; ++j) {
        p[j] = static_cast<std::uint16_t>(share[j] + mulDiv65535(p[j], keep));
    }
}

// 8-bit gray samples, which the painter widens to 16 bits, blends as blendRow16 does and narrows, rounding.
QTVIEW_BLEND_KERNEL void blendRowGray8(std::uint8_t* __restrict p, const std::uint16_t* __restrict share, int n,
                                       std::uint16_t keep)
{
    for (int j = 0; j < n; ++j) {
        const auto v =
            static_cast<std::uint16_t>(share[j] + mulDiv65535(static_cast<std::uint16_t>(p[j] * 257u), keep));
        p[j] = static_cast<std::uint8_t>((v + 128u - (v >> 8)) >> 8);
    }
}

// Whether n pixels of 64 bits (R, G, B, A) are all opaque: the whole pixels ANDed, which the compiler vectorises.
QTVIEW_BLEND_KERNEL bool opaquePixels64(const std::uint16_t* p, int n)
{
    std::uint64_t all = ~std::uint64_t(0);
    for (int i = 0; i < n; ++i) {
        std::uint64_t pixel;
        std::memcpy(&pixel, p + std::ptrdiff_t(i) * 4, sizeof pixel);
        all &= pixel;
    }
    return (all >> 48) == 0xFFFFu;
}

// Blends every row of area of frame (channels samples a pixel) through blendRow, in spans of spanPixels pixels at
// most; a span spanOk refuses (its first sample, its pixels) is left to paintSpan (its row, first column and
// pixels). A span is checked and blended while it is in the processor's nearest cache: a frame of 64-bit pixels
// is read from memory once, not once for the check and again for the blend.
template <class Sample, class BlendRow, class SpanOk, class PaintSpan>
void blendRows(const QImage& frame, const QRect& area, int channels, int spanPixels, BlendRow blendRow, SpanOk spanOk,
               PaintSpan paintSpan)
{
    for (int row = area.top(); row <= area.bottom(); ++row) {
        // The painter paints straight into the frame's memory too: no copy of the picture is made.
        Sample* rowStart = reinterpret_cast<Sample*>(const_cast<uchar*>(frame.constScanLine(row)));
        for (int x = area.left(); x <= area.right(); x += spanPixels) {
            const int pixels = std::min(spanPixels, area.right() + 1 - x);
            Sample* p = rowStart + std::ptrdiff_t(x) * channels;
            if (spanOk(p, pixels)) {
                blendRow(p, pixels * channels);
            } else {
                paintSpan(row, x, pixels);
            }
        }
    }
}

} // namespace

std::optional<QRect> QtGraphicsDriver::blendTranslucentRect(float x, float y, float width, float height)
{
    if (!blendsFillsItself()) {
        return std::nullopt;
    }
    const qreal opacity = painter_->opacity();
    const QImage& frame = *static_cast<const QImage*>(painter_->device());
    const QImage::Format format = frame.format();
    const std::optional<QRect> origin = deviceRect(QRect(0, 0, 1, 1));
    const auto whole = [](float v) { return v == std::floor(v) && std::abs(v) < 1e6f; };
    if (!origin || !whole(x) || !whole(y) || !whole(width) || !whole(height)) {
        return std::nullopt;
    }
    const QRect area =
        QRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height))
            .translated(origin->topLeft())
            .intersected(*deviceClip_)
            .intersected(frame.rect());
    if (area.isEmpty()) {
        return area;
    }
    const int channels = format == QImage::Format_RGB888 ? 3 : format == QImage::Format_RGBA64 ? 4 : 1;
    // The share of the colour of every sample of a row, by its place in the pixel (R, G, B, A).
    const auto shares = [&](auto shareOf) {
        const std::uint32_t rgba[4] = {std::uint32_t(color_.red()), std::uint32_t(color_.green()),
                                       std::uint32_t(color_.blue()), 255};
        std::vector<std::uint16_t> share(std::size_t(area.width()) * std::size_t(channels));
        for (std::size_t j = 0; j < share.size(); ++j) {
            share[j] = static_cast<std::uint16_t>(shareOf(rgba[j % std::size_t(channels)]));
        }
        return share;
    };
    const auto always = [](const void*, int) { return true; };
    const auto never = [](int, int, int) {};
    const int wholeRow = area.width();
    if (format == QImage::Format_RGB888) {
        // The painter's own rounding: opacity in 256ths, applied to the opaque colour.
        const std::uint32_t alpha = std::uint32_t(255 * qRound(opacity * 256.0)) >> 8;
        const std::vector<std::uint16_t> share = shares([&](std::uint32_t c) { return c * alpha + 128; });
        const auto blend = [&](std::uint8_t* p, int n) { blendRow8(p, share.data(), n, int(255 - alpha)); };
        blendRows<std::uint8_t>(frame, area, channels, wholeRow, blend, always, never);
        return area;
    }
    // The painter blends 16-bit gray and 64-bit frames (and 8-bit gray ones, widened) in 16-bit samples, the
    // opacity taken in whole 256ths: colour x alpha + sample x (1 - alpha), each product rounded.
    const std::uint32_t alpha = (65535u * std::uint32_t(opacity * 256.0)) >> 8;
    const auto keep = static_cast<std::uint16_t>(65535u - alpha);
    const std::vector<std::uint16_t> share = shares([&](std::uint32_t c) { return div65535(c * 257u * alpha); });
    if (format == QImage::Format_Grayscale8) {
        const auto blend = [&](std::uint8_t* p, int n) { blendRowGray8(p, share.data(), n, keep); };
        blendRows<std::uint8_t>(frame, area, channels, wholeRow, blend, always, never);
        return area;
    }
    const auto blend = [&](std::uint16_t* p, int n) { blendRow16(p, share.data(), n, keep); };
    if (format == QImage::Format_Grayscale16) {
        blendRows<std::uint16_t>(frame, area, channels, wholeRow, blend, always, never);
        return area;
    }
    // A 64-bit frame's pixels are opaque as cameras' frames come: the painter blends a translucent picture
    // through its alpha, so a span with one such pixel is left to it (the painter blends pixel by pixel: its
    // span of a fill is what it makes of that part of the whole). 256 pixels are 2 KB.
    const auto opaqueSpan = [&](const std::uint16_t* p, int pixels) { return opaquePixels64(p, pixels); };
    const QPoint shift = origin->topLeft();
    const auto paintSpan = [&](int row, int x, int pixels) {
        painter_->fillRect(QRectF(x - shift.x(), row - shift.y(), pixels, 1), color_);
    };
    blendRows<std::uint16_t>(frame, area, channels, 256, blend, opaqueSpan, paintSpan);
    return area;
}

const void* QtGraphicsDriver::sharedImageKind() const
{
    static const char kind = 0;
    return &kind;
}

double QtGraphicsDriver::drawCostNs(orvix::DrawKind kind, orvix::PixelFormat, double pixels, double rows) const
{
    if (rows < kPooledRows) {
        return 0;
    }
    // A fill the driver blends itself costs the drawing thread, whose clock charges it after the call: its price
    // only decides beforehand whether it may be drawn.
    if (kind == orvix::DrawKind::Fill && blendsFillsItself()) {
        return pixels * ownFillNsPerPixel[depthClass(painter_->device())].load();
    }
    return kPooledWakeNs + pixels * priceNsPerPixel(priceRow(kind), depthClass(painter_->device()));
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
