/*
 * Runs GL tests in one Qt widget and checks the pixels they draw. main() sets up the application
 * and runs the tests, glView() makes the widget on first use, and render() hands a scene to
 * paintGL() and returns the picture. Exceptions in initializeGL() and paintGL() are kept in error
 * instead of passing through Qt, so a test has to look there.
 */
#include "GlTestView.h"
#include <QApplication>
#include <QSurfaceFormat>

namespace orvixtest {

class GlTestView::Surface : public orvix::graphics_context {
public:
    explicit Surface(QOpenGLWidget* widget) : widget_(widget) {}
    // Device pixels: 128 at a ratio of 1.25 gives 160, and fractions are dropped.
    int width() override { return int(float(widget_->width()) * float(widget_->devicePixelRatioF())); }
    int height() override { return int(float(widget_->height()) * float(widget_->devicePixelRatioF())); }

private:
    QOpenGLWidget* widget_;
};

GlTestView::GlTestView(int width, int height)
{
    resize(width, height);
}

GlTestView::~GlTestView()
{
    // GL objects can be released only while their context is current.
    makeCurrent();
    graphics.reset();
    driver.reset();
    doneCurrent();
}

void GlTestView::initializeGL()
{
    try {
        driver = std::make_shared<orvix::OpenGL::glGraphics>();
        surface_ = std::make_shared<Surface>(this);
        graphics = std::make_shared<orvix::Graphics>(driver, surface_);
    } catch (const std::exception& e) {
        error = e.what();
    }
}

void GlTestView::resizeGL(int w, int h)
{
    if (surface_ && surface_->onResize)
        surface_->onResize(w, h);
}

void GlTestView::paintGL()
{
    // Stays null when initializeGL() threw. As render() clears error, this is then the lasting
    // sign of it.
    if (!graphics)
        return;
    try {
        orvix::Graphics& g = *graphics;
        // State is set anew for each frame so that these settings do not carry over from the
        // previous scene.
        g.setViewport(0, 0, g.width(), g.height());
        g.setClip(0, 0, g.width(), g.height());
        g.clear(0, 0, 0);
        g.setBlendMode(0);
        g.setColorARGB(0xFFFFFFFFu);
        g.setFilterMode(3);
        g.transform = orvix::Transform{};
        if (scene_)
            scene_(g);
        g.flush();
    } catch (const std::exception& e) {
        error = e.what();
    }
}

QImage GlTestView::render(std::function<void(orvix::Graphics&)> scene)
{
    error.clear();
    scene_ = std::move(scene);
    QImage image = grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // grabFramebuffer() has painted by now. A later repaint must not run a scene whose captured
    // references may be gone.
    scene_ = nullptr;
    return image;
}

GlTestView& glView()
{
    static GlTestView* view = [] {
        auto* v = new GlTestView(128, 96);
        // Showing the widget and processing events lets Qt run initializeGL() before the first
        // test uses the driver.
        v->show();
        QApplication::processEvents();
        v->makeCurrent();
        return v;
    }();
    return *view;
}

::testing::AssertionResult pixelNear(const QImage& image, int x, int y, int r, int g, int b, int tolerance)
{
    const QColor c = image.pixelColor(x, y);
    if (std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
        std::abs(c.blue() - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << c.red() << ", " << c.green()
                                         << ", " << c.blue() << "), expected (" << r << ", " << g << ", " << b << ")";
}

void expectPixels(const QImage& image, std::initializer_list<ExpectedPixel> pixels)
{
    // EXPECT does not end the loop, so every mismatch is reported.
    for (const auto& p : pixels)
        EXPECT_TRUE(pixelNear(image, p.x, p.y, p.r, p.g, p.b));
}

} // namespace orvixtest

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    QSurfaceFormat::setDefaultFormat(format);
    // Has to be set before the QApplication is constructed.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The widget must go while the application still exists. If no test used it, this call makes
    // it first.
    delete &orvixtest::glView();
    return result;
}
