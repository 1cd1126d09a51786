#pragma once
// An OpenGL widget hosting the OpenGL driver as the live view does, for benchmarks that time frames of the live view:
// render paints one frame (cleared, then the caller's drawing) and returns when the GPU has finished it.
#include "orvix/Graphics.h"
#include "orvix/glgraphics/glGraphics.h"

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <functional>
#include <memory>

namespace benchsupport {

class GlLiveViewSurface : public QOpenGLWidget {
public:
    GlLiveViewSurface(int width, int height) : width_(width), height_(height) { resize(width, height); }

    // Shown once, on first use.
    static GlLiveViewSurface& shared(int width, int height)
    {
        static GlLiveViewSurface* surface = [&] {
            auto* s = new GlLiveViewSurface(width, height);
            s->show();
            QApplication::processEvents();
            return s;
        }();
        return *surface;
    }

    void render(std::function<void(orvix::Graphics&)> frame)
    {
        frame_ = std::move(frame);
        grabFramebuffer();
        frame_ = nullptr;
    }

protected:
    struct Size : orvix::graphics_context {
        Size(int w, int h) : w(w), h(h) {}
        int width() override { return w; }
        int height() override { return h; }
        int w, h;
    };
    void initializeGL() override
    {
        graphics_ = std::make_shared<orvix::Graphics>(std::make_shared<orvix::OpenGL::glGraphics>(),
                                                      std::make_shared<Size>(width_, height_));
    }
    void paintGL() override
    {
        graphics_->reset();
        graphics_->clear(0, 0, 0);
        if (frame_) {
            frame_(*graphics_);
        }
        graphics_->flush();
        QOpenGLContext::currentContext()->functions()->glFinish();
    }

private:
    int width_, height_;
    std::shared_ptr<orvix::Graphics> graphics_;
    std::function<void(orvix::Graphics&)> frame_;
};

} // namespace benchsupport
