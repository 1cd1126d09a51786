#pragma once
#include "liveview_qt/QLiveViewPanel.h"

#include "vyn/DeviceInfo.h"

#include <QGridLayout>
#include <QMetaType>
#include <QTabBar>
#include <QWidget>

#include <functional>
#include <string>

namespace app {

// A device in a QVariant: the data of a live view tab.
struct DeviceInfoContainer {
    vyn::DeviceInfo device;
};

// The device text of a tab: model name and serial number in parentheses, then the user id in square brackets
// when it is not empty.
std::string liveViewTabText(const vyn::DeviceInfo& device);

// The live view panel with a tab bar naming every open device; the tab bar is shown while the panel shows one
// view maximised, and picking a tab selects that device's view. Follows the panel's list events.
class QTabedLiveViewContainer : public QWidget {
    Q_OBJECT
public:
    QTabedLiveViewContainer(QLiveViewPanel* panel, QWidget* parent);

    QTabBar* tabBar() const { return tabWidget_; }
    // How a tab names its device (the device controller's device text once it is there).
    std::function<std::string(const vyn::DeviceInfo&)> tabText = &liveViewTabText;

private:
    void tabSelected(int index);
    void liveViewLayoutChanged(const std::vector<std::shared_ptr<LiveView>>& views);
    void addTab(const vyn::DeviceInfo& device);
    void removeTab(const vyn::DeviceInfo& device);
    void setTabsShown(bool maximized);
    static std::string nameOf(const vyn::DeviceInfo& device);
    std::string tabName(int index) const;

    QGridLayout* layout_;
    QLiveViewPanel* panel_;
    QTabBar* tabWidget_;
};

} // namespace app

Q_DECLARE_METATYPE(app::DeviceInfoContainer)
