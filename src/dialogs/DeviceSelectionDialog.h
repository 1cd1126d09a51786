// The modal dialog in which the user chooses the camera to open: interfaces and their devices in a tree that
// follows devices coming and going, information and configuration panels for the current row, a copyable system
// report, and OK, which opens the chosen device on the caller's grabber. Reading a camera for its panels and
// opening it run off the GUI thread, the dialog telling what it waits for.
#pragma once

#include "dialogs/CameraWork.h"
#include "dialogs/FirmwareUpdateBox.h"
#include "dialogs/IPConfigGroupBox.h"

#include "vyn/DeviceEnum.h"
#include "vyn/DeviceInfo.h"
#include "vyn/DeviceInterface.h"
#include "vyn/Grabber.h"
#include "vyn/PropertyMap.h"

#include <QDialog>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QFileSelector;
class QFormLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QThreadPool;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class FormGroupBox;
class SwitchDriverGroupBox;

// What every interface and device row of the tree carries (column 0, role Qt::UserRole + 1).
struct InterfaceDeviceItemData {
    vyn::DeviceInterface deviceInterface;
    vyn::PropertyMap interfaceMap; // shared by the interface row and its device rows of one fill
    vyn::DeviceInfo deviceInfo;    // empty on an interface row
    int64_t deviceIndex = 0;       // the "DeviceSelector" value of the device on its interface
};
Q_DECLARE_METATYPE(InterfaceDeviceItemData)

class DeviceSelectionDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int itemDataRole = Qt::UserRole + 1;
    static constexpr int deviceListChangedEvent = QEvent::User + 3;

    // grabber: where OK opens the chosen device (null for a dialog that only shows the devices); shared with the
    // open, which runs off the GUI thread and may end after a Cancel. filter: a device is listed when it returns
    // true (empty: every device).
    DeviceSelectionDialog(QWidget* parent, std::shared_ptr<vyn::Grabber> grabber,
                          std::function<bool(const vyn::DeviceInfo&)> filter, bool enableFirmwareUpdate);
    ~DeviceSelectionDialog() override;

    // The report of the application, the camera library and every interface and device, as HTML.
    static QString systemInfoText();
    // The "System Info" window, not yet shown; the caller owns it.
    QDialog* createSystemInfoWindow();
    // The device opened by OK; empty until the dialog was accepted.
    const vyn::DeviceInfo& chosenDevice() const { return chosen; }
    // The threads of the dialogs' camera work (reads for the panels, opens): apart from Qt's global pool, whose
    // threads the painting of the GUI thread waits for. GUI thread.
    static QThreadPool& cameraPool();
    // How long device-list changes are gathered into one refresh.
    void setRefreshDelay(int milliseconds) { refreshTimer.setInterval(milliseconds); }

public slots:
    void onOK();
    void onSystemInfoButton();
    void onRefreshButton();
    void onCurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onFirmwareUpdateStateChanged(FirmwareUpdateState state);
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

protected:
    void customEvent(QEvent* event) override;

public:
    // The widgets, for the callers that check the dialog's state (null until built; okButton null without
    // grabber, firmwareUpdateBox null without firmware updates).
    QTreeWidget* deviceTree = nullptr;
    QPushButton* okButton = nullptr;
    QWidget* buttonRow = nullptr;
    // What the dialog waits for (a camera being read or opened); hidden while it waits for nothing.
    QLabel* statusLabel = nullptr;
    QScrollArea* rightScroll = nullptr;
    FormGroupBox* interfaceInfoBox = nullptr;
    FormGroupBox* deviceInfoBox = nullptr;
    IPConfigGroupBox* ipConfigBox = nullptr;
    SwitchDriverGroupBox* switchDriverBox = nullptr;
    FirmwareUpdateBox* firmwareUpdateBox = nullptr;

private:
    void createUI();
    void fillDeviceTree();
    bool selectItem(const QVariant& saved);
    // keepPanels: an automatic refresh that finds the same row again leaves its panels (and what the user is
    // typing there) alone.
    void refresh(bool keepPanels);
    void showPanels(QTreeWidgetItem* current);
    // Work on a camera, which waits on the network (its description's fetch and check take seconds for a large
    // one), runs on a pool thread; done gets its result on the GUI thread, and never once the dialog is gone. Work
    // that throws is logged and gives failed's result instead.
    template <class Result>
    void runOffGui(const char* where, std::function<Result()> work, std::function<void(Result)> done,
                   std::function<Result(const QString&)> failed);
    void readReachable(const vyn::DeviceInfo& device);
    void startPanelRead(const vyn::DeviceInfo& device, uint64_t read);
    void panelReadFinished(const vyn::DeviceInfo& device, uint64_t read,
                           const IPConfigGroupBox::ReachableSettings& settings);
    void showReachable(const vyn::DeviceInfo& device, const IPConfigGroupBox::ReachableSettings& settings);
    void open(const vyn::DeviceInfo& device);
    void openFinished(const vyn::DeviceInfo& device, const QString& failure);
    void showStatus(const QString& text);

    std::function<bool(const vyn::DeviceInfo&)> deviceFilter;
    std::shared_ptr<vyn::Grabber> grabber;
    // The device-list-changed handler runs on a library thread, and the camera work on the camera pool: they reach
    // the dialog only through this link, which the destructor cuts before the dialog goes.
    std::shared_ptr<dialogs::WidgetLink> link;
    vyn::DeviceEnum deviceEnum;
    QVBoxLayout* rightLayout = nullptr;
    bool firmwareUpdateEnabled = false;
    bool firmwareUpdateRunning = false;
    QTimer refreshTimer;
    vyn::DeviceInfo chosen;
    // The current row's camera is read for its panels; a read for a row left since counts for nothing.
    uint64_t panelRead = 0;
    bool readingPanels = false;
    bool openAfterRead = false; // OK came while the panels were read
    // A camera is opened for one read at a time (a second connection would be refused): a read asked for
    // meanwhile waits here, the latest only.
    bool panelReadRunning = false;
    struct QueuedRead {
        vyn::DeviceInfo device;
        uint64_t read = 0;
    };
    std::optional<QueuedRead> queuedRead;
    // Device-list changes that came while an open ran: the tree follows them once it ends.
    bool refreshAfterOpen = false;
    // An open runs; set by Cancel, after which the open closes what it opened.
    std::shared_ptr<std::atomic<bool>> openAbandoned;
};

// The process's file selector for themed resources ("theme_dark" or "theme_light", chosen once).
QFileSelector& themedFileSelector();
// "address/prefix" for a contiguous mask, else "address/mask"; empty when either cannot be read.
QString formatAddressWithPrefix(const vyn::PropertyMap& map, const char* addressFeature, const char* maskFeature);
// One such text per subnet of a GigE Vision interface.
QStringList interfaceSubnetTexts(const vyn::PropertyMap& map);
// Gives the label columns of the forms one width.
void alignLabelWidths(std::vector<QFormLayout*> forms);
