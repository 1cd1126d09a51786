#include "liveview_qt/QTabedLiveViewContainer.h"

#include "helper/TextUtil.h"

#include <spdlog/spdlog.h>

namespace app {

std::string liveViewTabText(const vyn::DeviceInfo& device)
{
    auto& ignore = vyn::Error::ignoreError();
    std::string text = device.modelName(ignore) + " (" + device.serial(ignore) + ")";
    const std::string user = device.userID(ignore);
    if (!user.empty())
        text += " [" + user + "]";
    return text;
}

QTabedLiveViewContainer::QTabedLiveViewContainer(QLiveViewPanel* panel, QWidget* parent)
    : QWidget(parent), panel_(panel)
{
    panel_->liveViewsReordered.push_back(
        [this](IViewBase*, std::vector<std::shared_ptr<LiveView>> views) { liveViewLayoutChanged(views); });
    panel_->liveViewAdded.push_back([this](IViewBase*, vyn::DeviceInfo device) { addTab(device); });
    panel_->liveViewRemoved.push_back([this](IViewBase*, vyn::DeviceInfo device) { removeTab(device); });
    panel_->maximizedChanged.push_back([this](IViewBase*, bool maximized) { setTabsShown(maximized); });
    tabWidget_ = new QTabBar(this);
    connect(tabWidget_, &QTabBar::currentChanged, this, &QTabedLiveViewContainer::tabSelected);
    layout_ = new QGridLayout(this);
    layout_->setSpacing(0);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addWidget(panel_, 0, 0);
    layout_->update();
    setLayout(layout_);
    tabWidget_->hide();
}

std::string QTabedLiveViewContainer::nameOf(const vyn::DeviceInfo& device)
{
    return device.isEmpty() ? std::string() : device.uniqueName(vyn::Error::ignoreError());
}

std::string QTabedLiveViewContainer::tabName(int index) const
{
    const QVariant data = tabWidget_->tabData(index);
    if (!data.canConvert<DeviceInfoContainer>())
        return {};
    return nameOf(data.value<DeviceInfoContainer>().device);
}

void QTabedLiveViewContainer::tabSelected(int index)
{
    if (index < 0)
        return;
    const QVariant data = tabWidget_->tabData(index);
    if (!data.canConvert<DeviceInfoContainer>())
        return;
    panel_->selectLiveView(helper::toWide(nameOf(data.value<DeviceInfoContainer>().device)));
}

void QTabedLiveViewContainer::addTab(const vyn::DeviceInfo& device)
{
    const int index = tabWidget_->addTab(QString::fromStdString(tabText(device)));
    if (index < 0)
        return;
    tabWidget_->setTabData(index, QVariant::fromValue(DeviceInfoContainer{device}));
    panel_->selectLiveView(helper::toWide(nameOf(device)));
}

void QTabedLiveViewContainer::removeTab(const vyn::DeviceInfo& device)
{
    const std::string name = nameOf(device);
    for (int i = 0; i < tabWidget_->count(); ++i) {
        if (tabWidget_->tabData(i).canConvert<DeviceInfoContainer>() && tabName(i) == name) {
            tabWidget_->removeTab(i);
            break;
        }
    }
    if (auto current = panel_->currentLiveView())
        panel_->selectLiveView(helper::toWide(nameOf(current->deviceInfo)));
}

void QTabedLiveViewContainer::liveViewLayoutChanged(const std::vector<std::shared_ptr<LiveView>>& views)
{
    if (tabWidget_->count() != static_cast<int>(views.size())) {
        spdlog::warn("liveViewLayoutChanged: view count does not match tabWidget count.");
        return;
    }
    const bool blocked = tabWidget_->blockSignals(true);
    for (int i = 0; i < tabWidget_->count(); ++i) {
        if (!tabWidget_->tabData(i).canConvert<DeviceInfoContainer>())
            continue;
        const auto& device = views[static_cast<size_t>(i)]->deviceInfo;
        if (nameOf(device) != tabName(i)) {
            tabWidget_->setTabData(i, QVariant::fromValue(DeviceInfoContainer{device}));
            tabWidget_->setTabText(i, QString::fromStdString(tabText(device)));
        }
    }
    tabWidget_->blockSignals(blocked);
}

void QTabedLiveViewContainer::setTabsShown(bool maximized)
{
    if (maximized) {
        layout_->addWidget(tabWidget_, 1, 0);
        tabWidget_->show();
        if (auto current = panel_->currentLiveView()) {
            const std::string name = nameOf(current->deviceInfo);
            for (int i = 0; i < tabWidget_->count(); ++i) {
                if (tabName(i) == name) {
                    tabWidget_->setCurrentIndex(i);
                    break;
                }
            }
        }
    } else if (layout_->count() > 1) {
        layout_->removeWidget(tabWidget_);
        tabWidget_->hide();
    }
}

} // namespace app
