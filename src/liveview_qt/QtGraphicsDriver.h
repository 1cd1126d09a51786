#pragma once
#include "liveview_qt/PooledThreadClock.h"
#include "orvix/GraphicsDriver.h"

#include <QColor>
#include <QRect>

#include <memory>
#include <optional>

class QPainter;

namespace app::QtView {

// Draws the orvix primitives with a QPainter (into frames in memory: snapshots and recorded frames).
// Runs on the thread that uses the painter.
class QtGraphicsDriver : public orvix::GraphicsDriver {
public:
    // With swap set, the red and blue components of every drawing colour are exchanged (frames stored RGB while
    // the painter writes BGR, or the other way round).
    QtGraphicsDriver(QPainter* painter, QRect target, bool swap);

    // Keeps the owner of the painter alive as long as this driver.
    void holdPainterOwner(std::shared_ptr<void> owner) { painterOwner_ = std::move(owner); }

    orvix::Image* newImage(int width, int height, orvix::PixelFormat format, int type) override;
    std::shared_ptr<orvix::Image> createImage(int width, int height, orvix::PixelFormat format, int type) override;
    bool isValid() override;
    void flush() override {}
    void finish() override {}
    void clear(float r, float g, float b) override;
    void setRenderTarget(orvix::Image*) override {}
    void setViewport(int x, int y, int width, int height) override;
    void setClip(int x, int y, int width, int height) override;
    void setTransform(const orvix::Transform& transform) override;
    void setFilterMode(int mode) override;
    void setBlendMode(int mode) override;
    void setAlpha(float alpha) override;
    void setColor(float r, float g, float b) override;
    void drawImageRegion(orvix::Image* image, float x, float y, float srcX, float srcY, float width,
                         float height) override;
    void drawImage(orvix::Image* image, float x, float y) override;
    void drawLine(float x1, float y1, float x2, float y2, float width) override;
    // Wide lines with one pen and one call of the painter; one pixel wide ones as the OpenGL driver draws them.
    void drawLines(const float* lines, std::size_t count, float width) override;
    void fillRect(float x, float y, float width, float height) override;
    std::string name() override { return "QPainter Driver"; }
    int maxTextureSize() override { return 16384; }
    orvix::DriverInfo info() override;
    // QImages in memory: every QPainter driver draws them, on any thread.
    const void* sharedImageKind() const override;
    // QPainter draws in the call, on the calling thread, whose processor clock counts it, except that it splits
    // a primitive of many rows over Qt's pooled threads: that share is the cost. It is measured while the
    // primitive is drawn (the pooled threads' processor time over the call); the price, from what the pixels of
    // the last such primitives cost on this machine but never below what the dearest of their kind costs, is the
    // estimate that decides beforehand whether a primitive may still be drawn.
    double drawCostNs(orvix::DrawKind kind, orvix::PixelFormat format, double pixels, double rows) const override;
    double measuredCostNs() const override { return measuredNs_; }
    // The target rectangle of the frame the painter draws into.
    std::shared_ptr<orvix::Image> copyTarget() override;
    bool canCopyTarget() const override;

private:
    // The clip rectangle in the frame's pixels, when the painter's transform was a plain shift as it was set.
    std::optional<QRect> deviceRect(const QRect& rect) const;
    // Blends a translucent fill into 24-bit, 64-bit and gray frames itself, to the painter's own rounding: QPainter
    // does that pixel by pixel through its generic path, ten times slower than into 32-bit pixels. False when the
    // fill is not such a case (another format or mode, a colour that is not gray on a gray frame, a turned or
    // scaled transform, edges between pixels): the painter draws it then. Its price per pixel follows what the
    // last large ones cost the drawing thread.
    // The part of the frame blended, or nothing when the painter is to draw the fill.
    std::optional<QRect> blendTranslucentRect(float x, float y, float width, float height);
    // Whether translucent fills in the painter's present state are blended by blendTranslucentRect (as long as
    // their edges lie on whole pixels of a plain shift).
    bool blendsFillsItself() const;
    // Paints a primitive of that kind lying in bounds (before the transform), measuring the pooled threads' share
    // when it spans rows enough to have one; the price of a pixel follows the measurement.
    template <class Paint> void paintMeasured(orvix::DrawKind kind, const QRectF& bounds, Paint&& paint);
    // The row of the price table a primitive of that kind is priced by in the painter's present state.
    int priceRow(orvix::DrawKind kind) const;

    QPainter* painter_;
    QRect target_;
    QRect viewport_;
    bool swap_;
    QColor color_ = Qt::black;
    std::optional<QRect> deviceClip_;
    std::shared_ptr<void> painterOwner_;
    PooledThreadClock pooled_;
    double measuredNs_ = 0;
};

} // namespace app::QtView
