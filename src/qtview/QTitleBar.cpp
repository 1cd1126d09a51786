#include "qtview/QTitleBar.h"

namespace app::QtView {

QTitleBar::QTitleBar(QWidget* parent) : QWidget(parent) {}

std::vector<QRect> QTitleBar::interactiveRects() const
{
    return {};
}

} // namespace app::QtView
