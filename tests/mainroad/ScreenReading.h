#pragma once
// What a user reads off the program's window, from screenshots: texts, where the camera image lies in the view,
// which way it is turned, and where the virtual camera's moving white square is.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace mainroad {

// Where a text, drawn in the default font as the program's labels draw it, appears in the picture (its centre).
// Light text on a dark ground and dark on light are both found; a few pixels of the letters may differ. Widgets
// that set their own font size are read with that size in pixels; texts the overlay draws in its own font are read
// with that font's family.
std::optional<QPoint> findText(const QImage& picture, const QString& text, int pixelSize = 0,
                               const QString& family = {});

// The part of a view's picture that differs from the view's background (the colour of its top-left pixel), with
// the view's border line left out; empty when the view shows nothing.
QRect imageArea(const QImage& view);

// Which way the virtual camera's pattern runs: its red grows from the left to the right edge of the camera image
// and its green from the top to the bottom. Each is a unit step (one of (1,0), (-1,0), (0,1), (0,-1)) on the
// screen; a turned or mirrored view turns and mirrors them.
struct Orientation {
    QPoint redGrows;
    QPoint greenGrows;
    bool operator==(const Orientation&) const = default;
};
Orientation orientationOf(const QImage& image, const QRect& area);

// The centre of the virtual camera's white square (pixels of full brightness), in picture coordinates.
std::optional<QPoint> whiteSquareCentre(const QImage& image, const QRect& area);

} // namespace mainroad
