#pragma once
#include <QPoint>
#include <QRect>

#include <vector>

class QWidget;

namespace application {

// OpenGL 3.3 with swap interval 1 as the default surface format, contexts shared; before QApplication exists.
void set_default_surface_format();
// Unrounded high-DPI scale factors; before QApplication exists.
void set_high_dpi_policy();
// Applies "dark-theme.txt" of the resource folder, "_DATA_PATH_" standing for that folder; no file, no change.
void load_style_sheet();

// The window draws its own title bar: no system frame. The title bar moves the window through
// start_frameless_move and reports its buttons and controls with set_frameless_hit_areas.
void make_window_frameless(QWidget* window, bool maximized);
// Replaces the window's areas (window coordinates) that are not part of the draggable caption.
void set_frameless_hit_areas(QWidget* window, std::vector<QRect> rects);
std::vector<QRect> frameless_hit_areas(const QWidget* window);
// Called by the title bar on a left-button press at pos (window coordinates): starts a system move of the
// window unless pos lies in one of its hit areas. Returns true when a move started.
bool start_frameless_move(QWidget* window, QPoint pos);

// The stored window geometry fitted to the screens' available areas (the first is the primary screen's): no
// larger than the screen it is on, and moved fully onto the primary screen when its title bar lies on no screen.
// A window whose title bar is reachable keeps its position, so that a correction never moves it at every start.
QRect fit_to_screens(QRect stored, const std::vector<QRect>& areas);

} // namespace application
