#pragma once
#include "orvix/graphics_context.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace app::QtView {

// A drawing surface over a frame in memory: pixels painted through it land directly in the frame. Painting
// ends when the object goes. One object is used by one thread at a time.
class QtGraphicsContext : public orvix::graphics_context {
public:
    // Wraps the frame (an orvix::PixelFormat value 1 to 13) and begins painting into it at once. A null painter
    // makes the context use a painter of its own, so that contexts on different threads never share one.
    // Throws std::runtime_error "PixelFormatToQImageFormat: Pixelformat not supported." for other formats.
    static std::shared_ptr<QtGraphicsContext> createForPixmap(QPainter* painter, std::uint8_t* data, int width,
                                                              int height, int stride, int pixelFormat, bool swap);
    // A transparent picture of its own (ARGB32, premultiplied) to paint into: a layer drawn apart and shown over
    // other pictures later. takeImage ends the painting and hands the picture over.
    static std::shared_ptr<QtGraphicsContext> createTransparent(int width, int height);
    // Paints into a picture of the caller's, such as a band of a larger one's rows (a QImage over its memory), so
    // that threads can each draw a band of one picture.
    static std::shared_ptr<QtGraphicsContext> createOver(QImage image);
    QImage takeImage();
    ~QtGraphicsContext() override;

    int width() override { return image_.width(); }
    int height() override { return image_.height(); }

    QPainter* painter() const { return painter_; }
    bool swapRedBlue() const { return swap_; }

private:
    QtGraphicsContext(QPainter* painter, std::uint8_t* data, int width, int height, int stride, QImage::Format format,
                      bool swap);
    explicit QtGraphicsContext(QImage image);

    std::uint8_t* data_;
    int stride_;
    bool swap_;
    QImage image_;
    QPainter ownPainter_;
    QPainter* painter_;
};

// The size of a widget in device pixels, for a Graphics that draws on the widget's own surface (the live view's
// OpenGL window). Reports the widget's size at each call.
class QtWidgetGraphicsContext : public orvix::graphics_context {
public:
    explicit QtWidgetGraphicsContext(QWidget* widget) : widget_(widget) {}
    int width() override;
    int height() override;

private:
    QWidget* widget_;
};

// The QImage format that holds a frame of an orvix::PixelFormat, or the exception above.
QImage::Format PixelFormatToQImageFormat(int pixelFormat);

} // namespace app::QtView
