#include "liveview/QLiveViewPanel.h"

namespace app {

QLiveViewPanel::QLiveViewPanel(QWidget* parent) : QWidget(parent) {}

} // namespace app
