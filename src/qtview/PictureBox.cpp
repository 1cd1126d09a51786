#include "qtview/PictureBox.h"

#include "liveview_qt/QtGraphicsDriver.h"
#include "orvix/Graphics.h"

#include <QPainter>

namespace app::QtView {

PictureBox::PictureBox(QWidget* parent) : PropertyGridParameterBase<QWidget>(parent)
{
    setMouseTracking(true);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    context_ = std::make_shared<Surface>(this);
}

PictureBox::~PictureBox() = default;

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    if (eventMousePress) {
        eventMousePress(event);
    }
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (eventMouseRelease) {
        eventMouseRelease(event);
    }
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    if (eventMouseMove) {
        eventMouseMove(event);
    }
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!eventPaint) {
        return;
    }
    auto driver = std::make_shared<QtGraphicsDriver>(&painter, QRect(0, 0, width(), height()), false);
    orvix::Graphics graphics(driver, context_);
    eventPaint(&graphics);
}

} // namespace app::QtView
