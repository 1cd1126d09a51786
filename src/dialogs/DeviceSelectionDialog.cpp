#include "dialogs/DeviceSelectionDialog.h"

#include "dialogs/CameraWork.h"
#include "dialogs/IPConfigGroupBox.h"
#include "dialogs/SwitchDriverGroupBox.h"
#include "vyn_ui/PropControlBase.h"
#include "vyn_ui/UiStyle.h"

#include "vyn/Library.h"
#include "vyn/ThreadHandOff.h"
#include "vyn/VYNException.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileSelector>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextEdit>
#include <QThreadPool>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <bit>

namespace {

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Rich text built from device texts must never fetch anything: an <img> in a device name or error text would
// otherwise make the text edit load a local file.
class NoResourceTextEdit : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

void addTextRow(QFormLayout* form, const QString& label, const QString& value)
{
    auto* edit = new QLineEdit(value);
    edit->setReadOnly(true);
    edit->setCursorPosition(0);
    // A value wider than the panel (an MTU per adapter, a long name) still reads whole when hovered.
    edit->setToolTip(value);
    form->addRow(DeviceSelectionDialog::tr(label.toUtf8().constData()), edit);
}

// A row only when the feature can be read; a missing feature gives no row, never an empty one.
void addFeatureRow(QFormLayout* form, const vyn::PropertyMap& map, const char* label, const char* feature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    std::string value = map.getValueString(feature, err);
    if (!err.isError())
        addTextRow(form, QString::fromUtf8(label), fromUtf8(value));
}

// Selector ranges of a broken interface description may be huge; the scans stop after this many values.
constexpr int64_t kMaxSubnets = 256;

} // namespace

QFileSelector& themedFileSelector()
{
    static QFileSelector selector;
    static const bool configured = [] {
        const QPalette palette;
        const bool dark = palette.color(QPalette::WindowText).lightness() > palette.color(QPalette::Window).lightness();
        selector.setExtraSelectors({dark ? QStringLiteral("theme_dark") : QStringLiteral("theme_light")});
        return true;
    }();
    (void)configured;
    return selector;
}

QString formatAddressWithPrefix(const vyn::PropertyMap& map, const char* addressFeature, const char* maskFeature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    const std::string address = map.getValueString(addressFeature, err);
    if (err.isError())
        return {};
    const auto mask = uint32_t(map.getValueInt64(maskFeature, err));
    if (err.isError())
        return {};
    const int ones = std::countl_one(mask);
    if (ones + std::countr_zero(mask) == 32 || mask == 0)
        return QStringLiteral("%1/%2").arg(fromUtf8(address)).arg(ones);
    const std::string maskText = map.getValueString(maskFeature, err);
    if (err.isError())
        return {};
    return QStringLiteral("%1/%2").arg(fromUtf8(address), fromUtf8(maskText));
}

QStringList interfaceSubnetTexts(const vyn::PropertyMap& map)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropInteger selector = map.findInteger("GevInterfaceSubnetSelector", err);
    if (selector.isEmpty())
        return {};
    const int64_t max = std::min(selector.maximum(vyn::Error::ignoreError()), kMaxSubnets - 1);
    QStringList texts;
    for (int64_t i = 0; i <= max; ++i) {
        if (!selector.setValue(i, err))
            continue;
        const QString text = formatAddressWithPrefix(map, "GevInterfaceSubnetIPAddress", "GevInterfaceSubnetMask");
        if (!text.isEmpty())
            texts << text;
    }
    return texts;
}

void alignLabelWidths(std::vector<QFormLayout*> forms)
{
    int widest = 0;
    for (QFormLayout* form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
                if (auto* label = qobject_cast<QLabel*>(item->widget()))
                    widest = std::max(widest, QFontMetrics(label->font()).size(0, label->text()).width());
    for (QFormLayout* form : forms)
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
                if (item->widget())
                    item->widget()->setMinimumWidth(widest);
}

DeviceSelectionDialog::DeviceSelectionDialog(QWidget* parent, std::shared_ptr<vyn::Grabber> grabber_,
                                             std::function<bool(const vyn::DeviceInfo&)> filter,
                                             bool enableFirmwareUpdate)
    : QDialog(parent), deviceFilter(std::move(filter)), grabber(std::move(grabber_)),
      link(std::make_shared<dialogs::WidgetLink>(this)), deviceEnum(vyn::Error::ignoreError()),
      firmwareUpdateEnabled(enableFirmwareUpdate)
{
    qRegisterMetaType<InterfaceDeviceItemData>("InterfaceDeviceItemData");
    qRegisterMetaType<FirmwareUpdateState>("FirmwareUpdateState");
    refreshTimer.setSingleShot(true);
    refreshTimer.setInterval(300);
    connect(&refreshTimer, &QTimer::timeout, this, [this] { refresh(true); });
    createUI();
    onRefreshButton();
    vyn::Error err(vyn::ErrorMode::Record);
    // The library's device watcher thread: posts only, while the dialog is there.
    auto listChanged = [l = link](vyn::DeviceEnum&) {
        std::lock_guard lock(l->mutex);
        if (l->target) {
            auto* event = new QEvent(QEvent::Type(deviceListChangedEvent));
            vyn::handOver(event);
            QCoreApplication::postEvent(l->target, event);
        }
    };
    if (!deviceEnum.handle() || !deviceEnum.eventAddDeviceListChanged(listChanged, err))
        qWarning("DeviceSelectionDialog: the device list is not followed: %s", err.message().c_str());
}

DeviceSelectionDialog::~DeviceSelectionDialog()
{
    if (openAbandoned)
        openAbandoned->store(true);
    link->cut();
}

QThreadPool& DeviceSelectionDialog::cameraPool()
{
    return dialogs::cameraPool();
}

template <class Result>
void DeviceSelectionDialog::runOffGui(const char* where, std::function<Result()> work,
                                      std::function<void(Result)> done, std::function<Result(const QString&)> failed)
{
    dialogs::runCameraWork<Result>(link, where, std::move(work), std::move(done), std::move(failed));
}

void DeviceSelectionDialog::showStatus(const QString& text)
{
    statusLabel->setText(text);
    statusLabel->setVisible(!text.isEmpty());
}

void DeviceSelectionDialog::createUI()
{
    Q_INIT_RESOURCE(dialogs);
    const vyn::ui::UiStyle& style = vyn::ui::uiStyle;
    setWindowTitle(tr("Select Device"));
    setMinimumSize(style.dialogMinimumSize);
    if (style.resizeToMinimumSize)
        resize(style.dialogMinimumSize);
    setSizeGripEnabled(style.sizeGripEnabled);

    deviceTree = new QTreeWidget;
    deviceTree->setIconSize(QSize(24, 24));
    deviceTree->setIndentation(16);
    deviceTree->setStyleSheet(style.deviceTreeStyleSheet);
    deviceTree->setRootIsDecorated(false);
    deviceTree->setMinimumWidth(450);
    deviceTree->setItemsExpandable(false);
    deviceTree->setHeaderLabels({tr("Device"), tr("Serial Number"), tr("IP Address"), tr("Device User ID")});
    const int widths[] = {160, 100, 100, 80};
    for (int i = 0; i < 4; ++i)
        deviceTree->setColumnWidth(i, widths[i]);
    deviceTree->setHeaderHidden(false);
    connect(deviceTree, &QTreeWidget::currentItemChanged, this, &DeviceSelectionDialog::onCurrentItemChanged);
    if (grabber)
        connect(deviceTree, &QTreeWidget::itemDoubleClicked, this, [this] { onOK(); });

    buttonRow = new QWidget(this);
    auto* buttons = new QHBoxLayout(buttonRow);
    auto* info = new QPushButton(tr("System Info"));
    connect(info, &QPushButton::pressed, this, &DeviceSelectionDialog::onSystemInfoButton);
    auto* refreshButton = new QPushButton(tr("Refresh (F5)"));
    refreshButton->setShortcut(QKeySequence::Refresh);
    connect(refreshButton, &QPushButton::pressed, this, &DeviceSelectionDialog::onRefreshButton);
    buttons->addWidget(info);
    buttons->addWidget(refreshButton);
    if (grabber) {
        auto* cancel = new QPushButton(tr("Cancel"));
        connect(cancel, &QPushButton::pressed, this, [this] { reject(); });
        okButton = new QPushButton(tr("OK"));
        okButton->setDefault(true);
        connect(okButton, &QPushButton::pressed, this, &DeviceSelectionDialog::onOK);
        buttons->addWidget(cancel);
        buttons->addWidget(okButton);
    } else {
        buttons->addSpacing(150);
        auto* close = new QPushButton(tr("Close"));
        close->setDefault(true);
        connect(close, &QPushButton::pressed, this, [this] { reject(); });
        buttons->addWidget(close);
    }

    interfaceInfoBox = new FormGroupBox(tr("Interface Information"));
    interfaceInfoBox->setVisible(false);
    deviceInfoBox = new FormGroupBox(tr("Device Information"));
    deviceInfoBox->setVisible(false);
    ipConfigBox = new IPConfigGroupBox(tr("IP Configuration"));
    ipConfigBox->setVisible(false);
    switchDriverBox = new SwitchDriverGroupBox(tr("Kernel Driver"));
    switchDriverBox->setVisible(false);
    if (firmwareUpdateEnabled) {
        firmwareUpdateBox = new FirmwareUpdateBox(tr("Firmware Update"));
        firmwareUpdateBox->setVisible(false);
        connect(firmwareUpdateBox, &FirmwareUpdateBox::state_changed, this,
                &DeviceSelectionDialog::onFirmwareUpdateStateChanged);
    }

    rightScroll = new QScrollArea;
    rightScroll->setObjectName("rightScroll");
    rightScroll->setStyleSheet(style.rightScrollStyleSheet);
    auto* rightBox = new QFrame;
    rightBox->setObjectName("rightBox");
    rightBox->setStyleSheet(style.rightBoxStyleSheet);
    rightLayout = new QVBoxLayout(rightBox);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(interfaceInfoBox);
    rightLayout->addWidget(switchDriverBox);
    rightLayout->addWidget(deviceInfoBox);
    rightLayout->addWidget(ipConfigBox);
    if (firmwareUpdateBox)
        rightLayout->addWidget(firmwareUpdateBox);
    rightLayout->addStretch(1);
    rightScroll->setWidget(rightBox);
    rightScroll->setWidgetResizable(true);

    statusLabel = new QLabel;
    statusLabel->setObjectName("statusLabel");
    statusLabel->setWordWrap(true);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setVisible(false);
    auto* left = new QVBoxLayout;
    left->addWidget(deviceTree);
    left->addWidget(statusLabel);
    left->addWidget(buttonRow);
    auto* main = new QHBoxLayout(this);
    main->addLayout(left, 1);
    main->addWidget(rightScroll, 2);
}

void DeviceSelectionDialog::fillDeviceTree()
{
    deviceTree->clear();
    const QBrush text = QPalette().windowText();
    auto messageRow = [&](const QString& message) {
        auto* item = new QTreeWidgetItem(deviceTree, QStringList{message});
        item->setDisabled(true);
        item->setForeground(0, text);
        item->setFirstColumnSpanned(true);
    };
    vyn::DeviceEnum enumerator; // the tree is filled from a fresh list, not the dialog's notification enumerator
    const std::vector<vyn::DeviceInterface> interfaces = enumerator.enumInterfaces();
    vyn::Error& ignore = vyn::Error::ignoreError();
    bool someDevice = false;
    int rows = 0;
    for (const vyn::DeviceInterface& itf : interfaces) {
        const std::vector<vyn::DeviceInfo> all = itf.enumDevices();
        someDevice = someDevice || !all.empty();
        std::vector<vyn::DeviceInfo> kept;
        for (const vyn::DeviceInfo& d : all)
            if (!deviceFilter || deviceFilter(d))
                kept.push_back(d);
        if (kept.empty())
            continue;
        vyn::Error err(vyn::ErrorMode::Record);
        vyn::PropertyMap map = itf.propertyMap(err);
        if (err.isError() || map.isEmpty())
            continue;
        auto* itfItem = new QTreeWidgetItem(deviceTree, QStringList{fromUtf8(itf.displayName())});
        itfItem->setForeground(0, text);
        itfItem->setData(0, itemDataRole, QVariant::fromValue(InterfaceDeviceItemData{itf, map, {}, 0}));
        itfItem->setFirstColumnSpanned(true);
        for (const vyn::DeviceInfo& d : kept) {
            const int64_t index = std::find(all.begin(), all.end(), d) - all.begin();
            map.setValue("DeviceSelector", index, ignore);
            QString ip;
            vyn::PropInteger ipFeature = map.findInteger("GevDeviceIPAddress", ignore);
            if (!ipFeature.isEmpty()) {
                vyn::Error e(vyn::ErrorMode::Record);
                const auto v = uint32_t(ipFeature.getValue(e));
                if (!e.isError())
                    ip = QStringLiteral("%1.%2.%3.%4")
                             .arg(v >> 24)
                             .arg((v >> 16) & 0xFF)
                             .arg((v >> 8) & 0xFF)
                             .arg(v & 0xFF);
            }
            auto* item =
                new QTreeWidgetItem(itfItem, QStringList{fromUtf8(d.modelName(ignore)), fromUtf8(d.serial(ignore)), ip,
                                                         fromUtf8(d.userID(ignore))});
            item->setData(0, itemDataRole, QVariant::fromValue(InterfaceDeviceItemData{itf, map, d, index}));
            bool reachable = true;
            if (!map.findEnumeration("DeviceReachableStatus", ignore).isEmpty())
                reachable = map.getValueString("DeviceReachableStatus", ignore) == "Reachable";
            item->setIcon(0, reachable
                                 ? QIcon(themedFileSelector().select(QStringLiteral(":/images/camera_icon_usb3.png")))
                                 : style()->standardIcon(QStyle::SP_MessageBoxWarning));
            ++rows;
        }
    }
    if (interfaces.empty()) {
        messageRow(QStringLiteral("No interfaces found."));
        messageRow(QStringLiteral("This is likely caused by no vyn GenTL Producers being installed."));
    } else if (rows == 0 && someDevice) {
        messageRow(QStringLiteral("All available devices are already open."));
    }
    deviceTree->expandAll();
}

bool DeviceSelectionDialog::selectItem(const QVariant& saved)
{
    const auto data = saved.value<InterfaceDeviceItemData>();
    for (int i = 0; i < deviceTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = deviceTree->topLevelItem(i);
        const auto topData = top->data(0, itemDataRole).value<InterfaceDeviceItemData>();
        if (data.deviceInfo.isEmpty()) {
            if (!topData.deviceInterface.isEmpty() && topData.deviceInterface == data.deviceInterface) {
                deviceTree->setCurrentItem(top);
                return true;
            }
            continue;
        }
        for (int c = 0; c < top->childCount(); ++c)
            if (top->child(c)->data(0, itemDataRole).value<InterfaceDeviceItemData>().deviceInfo == data.deviceInfo) {
                deviceTree->setCurrentItem(top->child(c));
                return true;
            }
    }
    return false;
}

void DeviceSelectionDialog::onRefreshButton()
{
    refresh(false);
}

void DeviceSelectionDialog::refresh(bool keepPanels)
{
    if (firmwareUpdateRunning)
        return;
    if (openAbandoned) {
        refreshAfterOpen = true;
        return;
    }
    refreshTimer.stop();
    QTreeWidgetItem* current = deviceTree->currentItem();
    const QVariant saved = current ? current->data(0, itemDataRole) : QVariant();
    bool found = false;
    {
        const QSignalBlocker block(deviceTree);
        try {
            fillDeviceTree();
        } catch (const std::exception& e) {
            deviceTree->clear();
            auto* item = new QTreeWidgetItem(
                deviceTree, QStringList{tr("Failed to list the devices: %1").arg(QString::fromUtf8(e.what()))});
            item->setDisabled(true);
            item->setFirstColumnSpanned(true);
        }
        found = saved.isValid() && selectItem(saved);
        if (!found)
            deviceTree->setCurrentItem(nullptr);
    }
    if (found && keepPanels)
        return; // the panels still describe this row
    onCurrentItemChanged(deviceTree->currentItem(), nullptr);
}

void DeviceSelectionDialog::customEvent(QEvent* event)
{
    vyn::takeOver(event);
    // Changes often come in bursts (a camera's interfaces appearing one by one): one refresh for the burst.
    if (event->type() != QEvent::Type(deviceListChangedEvent) || firmwareUpdateRunning)
        return;
    if (openAbandoned)
        refreshAfterOpen = true;
    else if (!refreshTimer.isActive())
        refreshTimer.start();
}

void DeviceSelectionDialog::onOK()
{
    if (!okButton || !okButton->isEnabled() || !grabber || openAbandoned)
        return;
    QTreeWidgetItem* current = deviceTree->currentItem();
    if (!current)
        return;
    const auto data = current->data(0, itemDataRole).value<InterfaceDeviceItemData>();
    if (data.deviceInfo.isEmpty())
        return;
    if (readingPanels || panelReadRunning) {
        // Opened once its panels tell that it can be, and once no read holds a camera.
        openAfterRead = true;
        showStatus(tr("Opening the camera once its description and settings are read..."));
        return;
    }
    open(data.deviceInfo);
}

void DeviceSelectionDialog::open(const vyn::DeviceInfo& device)
{
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    openAbandoned = abandoned;
    okButton->setEnabled(false);
    deviceTree->setEnabled(false);
    vyn::Error ignore(vyn::ErrorMode::Record);
    showStatus(tr("Opening %1 (%2): reading its description...")
                   .arg(fromUtf8(device.modelName(ignore)), fromUtf8(device.serial(ignore))));
    runOffGui<QString>(
        "DeviceSelectionDialog::open()",
        [g = grabber, device, abandoned] {
            QString failure;
            try {
                vyn::Error err(vyn::ErrorMode::Throw);
                if (g->isDeviceOpen())
                    g->deviceClose(err);
                g->deviceOpen(device, err);
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
            // Cancelled meanwhile: nobody takes the camera.
            if (failure.isEmpty() && abandoned->load()) {
                vyn::Error err(vyn::ErrorMode::Record);
                g->deviceClose(err);
            }
            return failure;
        },
        [this, device](QString failure) { openFinished(device, failure); },
        [](const QString& what) { return what; });
}

void DeviceSelectionDialog::openFinished(const vyn::DeviceInfo& device, const QString& failure)
{
    const bool abandoned = openAbandoned && openAbandoned->load();
    openAbandoned.reset();
    deviceTree->setEnabled(true);
    showStatus({});
    if (std::exchange(refreshAfterOpen, false) && !abandoned && !failure.isEmpty())
        refreshTimer.start();
    if (abandoned) {
        if (failure.isEmpty() && grabber->isDeviceOpen())
            grabber->deviceClose(vyn::Error::ignoreError());
        return;
    }
    if (!failure.isEmpty()) {
        okButton->setEnabled(true);
        QMessageBox::critical(this, tr("Open Device"), tr("The device could not be opened:\n%1").arg(failure));
        return;
    }
    chosen = device;
    accept();
}

void DeviceSelectionDialog::reject()
{
    if (firmwareUpdateRunning)
        return;
    // The open cannot be stopped: it ends on its own, and closes the camera again.
    if (openAbandoned)
        openAbandoned->store(true);
    QDialog::reject();
}

void DeviceSelectionDialog::closeEvent(QCloseEvent* event)
{
    if (firmwareUpdateRunning)
        event->ignore();
    else
        event->accept();
}

void DeviceSelectionDialog::onFirmwareUpdateStateChanged(FirmwareUpdateState state)
{
    const bool running = state == FirmwareUpdateState::Running;
    ipConfigBox->setControlsEnabled(!running);
    deviceTree->setEnabled(!running);
    buttonRow->setEnabled(!running);
    firmwareUpdateRunning = running;
    if (running)
        return;
    switch (state) {
    case FirmwareUpdateState::Success:
        QMessageBox::information(this, tr("Firmware Update SUCCESS"),
                                 tr("The firmware update was successful. Please reconnect the camera."));
        break;
    case FirmwareUpdateState::Error:
    case FirmwareUpdateState::ErrorWritingToDevice:
        QMessageBox::critical(this, tr("Firmware Update FAILED"),
                              tr("The firmware update failed. The camera may be in an unusable state."));
        break;
    case FirmwareUpdateState::ErrorUnsupportedFirmwarePackage:
        QMessageBox::critical(this, tr("Firmware Update"),
                              tr("The selected firmware package is not supported by the camera driver."));
        break;
    case FirmwareUpdateState::ErrorModelNotSupportedByPackage:
        QMessageBox::critical(this, tr("Firmware Update"),
                              tr("The selected firmware package does not contain a firmware for the device."));
        break;
    default:
        break;
    }
    QTimer::singleShot(10000, this, &DeviceSelectionDialog::onRefreshButton);
}

void DeviceSelectionDialog::onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    try {
        showPanels(current);
    } catch (const std::exception& e) {
        // A device that vanished or a library that refuses: the row stays, without its panels.
        qWarning("DeviceSelectionDialog::onCurrentItemChanged() failed: %s", e.what());
        rightScroll->setVisible(true);
    }
}

void DeviceSelectionDialog::showPanels(QTreeWidgetItem* current)
{
    ++panelRead;
    readingPanels = false;
    openAfterRead = false;
    showStatus({});
    rightScroll->setVisible(false);
    if (okButton)
        okButton->setEnabled(false);
    std::vector<FormGroupBox*> panels{interfaceInfoBox, deviceInfoBox, ipConfigBox};
    if (firmwareUpdateBox)
        panels.push_back(firmwareUpdateBox);
    panels.push_back(switchDriverBox);
    for (FormGroupBox* p : panels) {
        p->setVisible(false);
        p->clearRows();
    }
    if (!current || !current->data(0, itemDataRole).isValid()) {
        rightScroll->setVisible(true);
        return;
    }
    auto data = current->data(0, itemDataRole).value<InterfaceDeviceItemData>();
    vyn::Error& ignore = vyn::Error::ignoreError();
    const int32_t type = data.deviceInterface.transportLayerType(ignore);
    vyn::PropertyMap map = data.interfaceMap;
    const bool deviceRow = !data.deviceInfo.isEmpty();
    if (deviceRow && map.setValue("DeviceSelector", data.deviceIndex, ignore) && okButton)
        okButton->setEnabled(true);

    interfaceInfoBox->setVisible(true);
    QFormLayout* itfForm = interfaceInfoBox->formLayout;
    addFeatureRow(itfForm, map, "Interface Name", "InterfaceDisplayName");
    if (type == 1) {
        const QStringList subnets = interfaceSubnetTexts(map);
        if (subnets.size() == 1) {
            addTextRow(itfForm, QStringLiteral("IP Address"), subnets.front());
        } else if (subnets.size() > 1) {
            auto* edit = new QPlainTextEdit(subnets.join(QStringLiteral("\r\n")));
            edit->setReadOnly(true);
            edit->document()->setDocumentMargin(2);
            edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            const QMargins m = edit->contentsMargins();
            edit->setFixedHeight(int(subnets.size()) * QFontMetrics(edit->font()).height() +
                                 2 * (2 + edit->frameWidth()) + m.top() + m.bottom());
            itfForm->addRow(tr("IP Addresses"), edit);
        }
        vyn::Error err(vyn::ErrorMode::Record);
        if (const QString mtu = fromUtf8(map.getValueString("MaximumTransmissionUnit", err)); !err.isError()) {
            // Adapters of different MTUs: the row names the smallest, then each adapter with its own.
            const QString each = fromUtf8(map.getValueString("MaximumTransmissionUnitByAdapter", err));
            addTextRow(itfForm, QStringLiteral("Maximum Transmission Unit"),
                       err.isError() || each.isEmpty() ? mtu
                                                       : QStringLiteral("%1 (adapters differ: %2)").arg(mtu, each));
        }
    }
    if (const QString n = fromUtf8(data.deviceInterface.transportLayerName(ignore)); !n.isEmpty())
        addTextRow(itfForm, QStringLiteral("Driver Name"), n);
    if (const QString v = fromUtf8(data.deviceInterface.transportLayerVersion(ignore)); !v.isEmpty())
        addTextRow(itfForm, QStringLiteral("Driver Version"), v);

    if (deviceRow) {
        deviceInfoBox->setVisible(true);
        QFormLayout* devForm = deviceInfoBox->formLayout;
        addFeatureRow(devForm, map, "Model Name", "DeviceModelName");
        addFeatureRow(devForm, map, "Vendor Name", "DeviceVendorName");
        addFeatureRow(devForm, map, "Serial Number", "DeviceSerialNumber");
        addFeatureRow(devForm, map, "Device Version", "DeviceVersion");
        addFeatureRow(devForm, map, "Device User ID", "DeviceUserID");
        if (type == 1) {
            if (const QString ip = formatAddressWithPrefix(map, "GevDeviceIPAddress", "GevDeviceSubnetMask");
                !ip.isEmpty())
                addTextRow(devForm, QStringLiteral("Device IP Address"), ip);
            addFeatureRow(devForm, map, "Device Gateway", "GevDeviceGateway");
            addFeatureRow(devForm, map, "Device MAC Address", "GevDeviceMACAddress");
        }

        bool usable = true;
        const std::string status = map.getValueString("DeviceReachableStatus", ignore);
        if (type == 1) {
            rightLayout->removeWidget(ipConfigBox);
            if (status.empty() || status == "Reachable") {
                ipConfigBox->showReading(tr("Reading the camera's description and settings..."));
                rightLayout->insertWidget(3, ipConfigBox);
                readReachable(data.deviceInfo);
                usable = false; // until the read tells
            } else {
                ipConfigBox->setupUnreachable(map);
                rightLayout->insertWidget(1, ipConfigBox);
                usable = false;
            }
            ipConfigBox->setVisible(true);
        } else if (type == 2 && !status.empty() && status != "Reachable") {
            switchDriverBox->setup(data.deviceInfo);
            switchDriverBox->setVisible(true);
            usable = false;
        }
        if (!usable && okButton && !readingPanels)
            okButton->setEnabled(false);
        if (firmwareUpdateBox && usable) {
            firmwareUpdateBox->setup(data.deviceInfo);
            firmwareUpdateBox->setVisible(true);
        }
    }
    alignLabelWidths({deviceInfoBox->formLayout, interfaceInfoBox->formLayout, ipConfigBox->formLayout});
    rightScroll->verticalScrollBar()->setValue(0);
    rightScroll->setVisible(true);
}

void DeviceSelectionDialog::readReachable(const vyn::DeviceInfo& device)
{
    readingPanels = true;
    if (panelReadRunning)
        queuedRead = QueuedRead{device, panelRead};
    else
        startPanelRead(device, panelRead);
}

void DeviceSelectionDialog::startPanelRead(const vyn::DeviceInfo& device, uint64_t read)
{
    panelReadRunning = true;
    runOffGui<IPConfigGroupBox::ReachableSettings>(
        "DeviceSelectionDialog::readReachable()", [device] { return IPConfigGroupBox::readReachable(device); },
        [this, read, device](IPConfigGroupBox::ReachableSettings settings) {
            panelReadFinished(device, read, settings);
        },
        [](const QString& what) {
            IPConfigGroupBox::ReachableSettings failed;
            failed.problem = what;
            return failed;
        });
}

void DeviceSelectionDialog::panelReadFinished(const vyn::DeviceInfo& device, uint64_t read,
                                              const IPConfigGroupBox::ReachableSettings& settings)
{
    panelReadRunning = false;
    std::optional<QueuedRead> next = std::exchange(queuedRead, std::nullopt);
    if (next && next->read != panelRead)
        next.reset(); // asked for a row left since
    if (read == panelRead || (next && next->device == device)) {
        // The same camera asked for again while it was read: this read answers both.
        showReachable(device, settings);
        return;
    }
    if (next)
        startPanelRead(next->device, next->read);
    else if (std::exchange(openAfterRead, false))
        onOK(); // waited only for a read of another row
}

void DeviceSelectionDialog::showReachable(const vyn::DeviceInfo& device,
                                          const IPConfigGroupBox::ReachableSettings& settings)
{
    readingPanels = false;
    ipConfigBox->clearRows();
    rightLayout->removeWidget(ipConfigBox);
    const bool opened = ipConfigBox->setupReachable(device, settings);
    rightLayout->insertWidget(opened ? 3 : 1, ipConfigBox);
    // A device the panel could not open cannot be opened by OK either.
    if (!opened && okButton)
        okButton->setEnabled(false);
    if (opened && firmwareUpdateBox) {
        firmwareUpdateBox->setup(device);
        firmwareUpdateBox->setVisible(true);
    }
    alignLabelWidths({deviceInfoBox->formLayout, interfaceInfoBox->formLayout, ipConfigBox->formLayout});
    showStatus({});
    if (opened && std::exchange(openAfterRead, false))
        onOK();
    openAfterRead = false;
}

QString DeviceSelectionDialog::systemInfoText()
{
    // Every value comes from the devices or the library and is escaped: a "<" or "&" in a model name or an error
    // text is shown as written, in a report meant to be copied into support requests.
    auto esc = [](const std::string& s) { return fromUtf8(s).toHtmlEscaped(); };
    vyn::Error& ignore = vyn::Error::ignoreError();
    QString text = QStringLiteral("<pre>");
    if (!QCoreApplication::applicationVersion().isEmpty())
        text += QStringLiteral("Application:\n   %1: %2\n\n")
                    .arg(QGuiApplication::applicationDisplayName().toHtmlEscaped(),
                         QCoreApplication::applicationVersion().toHtmlEscaped());
    text += esc(vyn::getVersionInfo(0, ignore)) + QStringLiteral("\n\n");
    vyn::Error err(vyn::ErrorMode::Record);
    std::vector<vyn::DeviceInterface> interfaces;
    {
        vyn::DeviceEnum enumerator(err);
        if (!err.isError())
            interfaces = enumerator.enumInterfaces(err);
    }
    if (err.isError()) {
        text += QStringLiteral("    (Failed to enumerate device interfaces: %1)\n").arg(esc(err.message()));
    } else {
        text += QStringLiteral("Detected Interfaces/Devices:\n");
        for (const vyn::DeviceInterface& itf : interfaces) {
            text += QStringLiteral("    ") + esc(itf.displayName(ignore)) + QStringLiteral("\n");
            const std::vector<vyn::DeviceInfo> devices = itf.enumDevices(err);
            if (err.isError())
                text += QStringLiteral("        (Failed to enumerate devices: %1)\n").arg(esc(err.message()));
            else if (devices.empty())
                text += QStringLiteral("        (No devices found)\n");
            else
                for (const vyn::DeviceInfo& d : devices)
                    text += QStringLiteral("        %1 (%2, %3)\n")
                                .arg(esc(d.modelName(ignore)), esc(d.serial(ignore)), esc(d.version(ignore)));
            text += QStringLiteral("\n");
        }
    }
    return text + QStringLiteral("</pre>");
}

QDialog* DeviceSelectionDialog::createSystemInfoWindow()
{
    auto* window = new QDialog(this);
    window->setWindowTitle(QStringLiteral("System Info"));
    window->setMinimumSize(640, 320);
    auto* layout = new QVBoxLayout;
    auto* edit = new NoResourceTextEdit;
    edit->setObjectName("systemInfoText");
    edit->setReadOnly(true);
    edit->setHtml(systemInfoText());
    layout->addWidget(edit);
    auto* buttons = new QHBoxLayout;
    auto* copy = new QPushButton(tr("Copy to Clipboard"));
    copy->setObjectName("copyButton");
    auto* close = new QPushButton(tr("Close"));
    buttons->addWidget(copy);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    window->setLayout(layout);
    connect(copy, &QPushButton::released, this, [edit, copy] {
        const QTextCursor saved = edit->textCursor();
        edit->selectAll();
        edit->copy();
        edit->setTextCursor(saved);
        copy->setText(tr("Copied!"));
        QTimer::singleShot(1000, copy, [copy] { copy->setText(tr("Copy to Clipboard")); });
    });
    connect(close, &QPushButton::pressed, window, &QWidget::close);
    return window;
}

void DeviceSelectionDialog::onSystemInfoButton()
{
    std::unique_ptr<QDialog> window(createSystemInfoWindow());
    window->exec();
}
