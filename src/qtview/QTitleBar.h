#pragma once
#include <QRect>
#include <QWidget>

#include <vector>

namespace app::QtView {

// The main window's own title bar (it replaces the system frame of the frameless window).
class QTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit QTitleBar(QWidget* parent = nullptr);

    // Areas in window coordinates that take clicks themselves and must not start a window move.
    std::vector<QRect> interactiveRects() const;
};

} // namespace app::QtView
