// The "Firmware Update" panel: uploads a ".fwpack" package into the selected device through its interface's
// firmware features and follows the update's progress and end state.
#pragma once

#include "dialogs/CameraWork.h"
#include "dialogs/FormGroupBox.h"

#include "vyn/DeviceInfo.h"
#include "vyn/Property.h"
#include "vyn/PropertyMap.h"

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

enum class FirmwareUpdateState : int {
    NotStarted = 0,
    Running = 1,
    Success = 2,
    Error = 3,
    ErrorUnsupportedFirmwarePackage = 4,
    ErrorModelNotSupportedByPackage = 5,
    ErrorWritingToDevice = 6,
};
Q_DECLARE_METATYPE(FirmwareUpdateState)

class FirmwareUpdateBox : public FormGroupBox {
    Q_OBJECT
public:
    explicit FirmwareUpdateBox(const QString& title);
    ~FirmwareUpdateBox() override;

    // Checks off the GUI thread that the device can be opened (nobody holds it), then builds the panel; the panel
    // says meanwhile that it checks.
    void setup(const vyn::DeviceInfo& device);
    // The build ends: a check still running counts for nothing.
    void clear() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void checkPackageFile(const QString& text);
    void browsePackage();
    void onWriteFWButtonPressed();
    void setModelOverride(QAction* chosen);
    bool selectDeviceOnInterface();

    // How long a running update may stay silent before it counts as failed (the device was unplugged, or the
    // interface stopped reporting), so that the dialog does not stay locked.
    void setStallTimeout(int milliseconds) { stallTimer.setInterval(milliseconds); }
    bool isRunning() const { return running; }

    // The selector values a scan tries, in order: from min to max by inc (at least 1), at most 4096 of them.
    static std::vector<int64_t> selectorScanValues(int64_t min, int64_t max, int64_t inc);

    // The link of the message shown when the interface offers no firmware features.
    static const char* const producerDownloadUrl;

    QPointer<QLineEdit> fileEdit;
    QPointer<QPushButton> browseButton;
    QPointer<QPushButton> uploadButton;
    QPointer<QProgressBar> progressBar;
    QPointer<QLabel> statusLabel;
    QPointer<QLabel> messageLabel; // the one label of a panel that cannot offer an update

signals:
    void state_changed(FirmwareUpdateState state);

private:
    // Library threads: read the feature there, hand the value to the GUI thread.
    void onProgressText(vyn::Property& feature);
    void onProgressPercent(vyn::Property& feature);
    void onUpdateState(vyn::Property& feature);
    // GUI thread.
    void handleStateName(const QString& name);
    void endUpdate(FirmwareUpdateState state);
    void setStatusText(const QString& text);
    void showMessage(QLabel* label);
    // Opens the device for a moment on a grabber of its own: any thread but the GUI's.
    static bool deviceAccessible(const vyn::DeviceInfo& device);
    // deviceAccessible on a camera pool thread; then gets its answer on the GUI thread while this build lasts.
    void checkAccess(const vyn::DeviceInfo& device, std::function<void(bool)> then);
    // The panel's rows for the device that passed the check.
    void build();
    // The upload confirmed, once the device was checked.
    void startUpload(bool accessible);
    bool registerNotification(vyn::Property feature, void (FirmwareUpdateBox::*handler)(vyn::Property&),
                              vyn::Error& err);
    void removeNotifications();
    void clearModelOverride();

    vyn::DeviceInfo device;
    vyn::PropertyMap interfaceMap;
    QString lastPackageFile;
    QString modelOverride;
    bool running = false;
    QTimer stallTimer;
    std::mutex mutex;
    std::vector<std::pair<vyn::Property, vyn::NotificationToken>> notifications;
    // Counts the builds (each setup, each clear of the rows).
    uint64_t buildNumber = 0;
    std::shared_ptr<dialogs::WidgetLink> link;
};
