#pragma once
#include "qtview/PropertyGridParameterBase.h"

#include "orvix/graphics_context.h"

#include <QMouseEvent>

#include <functional>
#include <memory>

namespace orvix {
class Graphics;
}

namespace app::QtView {

// A widget its owner draws on through orvix::Graphics in every paint pass, and whose mouse events go to the
// owner unprocessed. The callables are single slots that the owner assigns.
class PictureBox : public PropertyGridParameterBase<QWidget> {
public:
    explicit PictureBox(QWidget* parent);
    ~PictureBox() override;

    // The drawing object lives only during the call.
    std::function<void(orvix::Graphics*)> eventPaint;
    std::function<void(QMouseEvent*)> eventMousePress;
    std::function<void(QMouseEvent*)> eventMouseMove;
    std::function<void(QMouseEvent*)> eventMouseRelease;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The widget as the drawing surface of the graphics objects.
    class Surface : public orvix::graphics_context {
    public:
        explicit Surface(QWidget* widget) : widget_(widget) {}
        int width() override { return widget_->width(); }
        int height() override { return widget_->height(); }

    private:
        QWidget* widget_;
    };

    std::shared_ptr<Surface> context_;
};

} // namespace app::QtView
