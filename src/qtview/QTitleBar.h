#pragma once
#include <QHBoxLayout>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QToolButton>
#include <QWidget>

#include <vector>

namespace app::QtView {

// The main window's own title bar (the window has no system frame): icon, the command buttons on the left,
// the window title, the command buttons on the right, then minimize, maximize/restore and close. Dragging it
// moves the window, a double click maximizes or restores it.
class QTitleBar : public QWidget {
    Q_OBJECT
public:
    // parent is the window the bar moves and closes; null throws std::invalid_argument.
    explicit QTitleBar(QWidget* parent);
    ~QTitleBar() override;

    // side 0: after the left buttons added before the first right one; otherwise just before minimize.
    void addButton(QToolButton* button, int side);

    // The window buttons, then every command button (in title-bar coordinates): the areas that take clicks
    // themselves instead of moving the window.
    std::vector<QRect> interactiveRects() const;

    QToolButton* minimizeButton() { return &minimizeButton_; }
    QToolButton* maximizeButton() { return &maximizeButton_; }
    QToolButton* closeButton() { return &closeButton_; }
    QLabel* titleLabel() { return &titleLabel_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void toggleMaximized();

    std::vector<QToolButton*> extraButtons_;
    bool dragArmed_ = false;
    bool doubleClickGuard_ = false;
    QWidget* window_;
    QPoint pressPosition_;
    QLabel titleLabel_;
    QHBoxLayout layout_;
    QToolButton minimizeButton_;
    QToolButton maximizeButton_;
    QToolButton closeButton_;
    std::vector<int> sides_;
};

} // namespace app::QtView
