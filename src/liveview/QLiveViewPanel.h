#pragma once
#include <QWidget>

namespace app {

// The panel of one live view tab. Its drawing window is a child of it, so the keyboard focus sits in a direct
// child of the panel while the user works in the live view (keys go to the live view's listeners then).
class QLiveViewPanel : public QWidget {
    Q_OBJECT
public:
    explicit QLiveViewPanel(QWidget* parent = nullptr);
};

} // namespace app
