#pragma once
#include "orvix/Graphics.h"
#include "orvix/glgraphics/glGraphics.h"
#include <QImage>
#include <QOpenGLWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace orvixtest {

// An OpenGL widget that hosts the OpenGL driver the way the live view does: the driver and its Graphics are made
// in initializeGL, every frame clears the surface and runs the scene of the test.
class GlTestView : public QOpenGLWidget {
public:
    class Surface;

    explicit GlTestView(int width, int height);
    ~GlTestView() override;

    // Paints one frame with the scene and returns the widget's framebuffer.
    QImage render(std::function<void(orvix::Graphics&)> scene);

    std::shared_ptr<orvix::OpenGL::glGraphics> driver;
    std::shared_ptr<orvix::Graphics> graphics;
    // What the last initialisation or frame threw.
    std::string error;

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

private:
    std::shared_ptr<Surface> surface_;
    std::function<void(orvix::Graphics&)> scene_;
};

// The process-wide view of a GL test program (made on first use, 128 x 96 pixels).
GlTestView& glView();

// Expects the colour of one pixel within a tolerance per channel.
::testing::AssertionResult pixelNear(const QImage& image, int x, int y, int r, int g, int b, int tolerance = 2);

struct ExpectedPixel {
    int x, y, r, g, b;
};
// Expects every listed pixel within 2 per channel.
void expectPixels(const QImage& image, std::initializer_list<ExpectedPixel> pixels);

} // namespace orvixtest
