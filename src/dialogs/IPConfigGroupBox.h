// The "IP Configuration" panel: the persistent IP settings of a reachable GigE Vision camera, or a forced
// temporary address for one that the network adapter cannot reach by unicast.
#pragma once

#include "dialogs/CameraWork.h"
#include "dialogs/FormGroupBox.h"

#include "vyn/DeviceInfo.h"
#include "vyn/PropertyMap.h"

#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QPushButton;

// Accepts strict dotted IPv4 text; anything else is Intermediate (the user may still be typing), never Invalid.
class IPV4Validator : public QValidator {
    Q_OBJECT
public:
    explicit IPV4Validator(QObject* parent) : QValidator(parent) {}
    State validate(QString& text, int& pos) const override;
};

// Return and Enter move the focus on when the text is acceptable, and are swallowed either way.
class ReturnFocusNextLineEdit : public QLineEdit {
    Q_OBJECT
public:
    ReturnFocusNextLineEdit(const QString& text, QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class IPConfigGroupBox : public FormGroupBox {
    Q_OBJECT
public:
    explicit IPConfigGroupBox(const QString& title);
    ~IPConfigGroupBox() override;

    // What the panel shows of a reachable camera, read while the camera is open for a moment.
    struct ReachableSettings {
        struct Flag {
            bool present = false;
            bool value = false;
            bool readOnly = true;
        };
        // Why the camera could not be read; empty when it was.
        QString problem;
        Flag persistentIPEnable, dhcpEnable, linkLocalEnable;
        // None where the camera gave no text.
        std::optional<QString> persistentIP, persistentSubnet, persistentGateway;
    };
    // Opens the device for a moment on a grabber of its own: the fetch of its description and its check take
    // seconds for a large one, so any thread but the GUI's.
    static ReachableSettings readReachable(const vyn::DeviceInfo& device);
    // Tells that the camera is being read, in place of its rows.
    void showReading(const QString& text);
    // The rows of what was read; false when the camera could not be read (the panel then shows why).
    bool setupReachable(const vyn::DeviceInfo& device, const ReachableSettings& settings);
    // Both at once, on the calling thread.
    bool setupReachable(vyn::DeviceInfo& device) { return setupReachable(device, readReachable(device)); }
    void setupUnreachable(vyn::PropertyMap map);
    void clear() override;
    void setControlsEnabled(bool enabled);

    void persistentIPEnableChanged(Qt::CheckState state);
    // Writes the persistent settings on a camera pool thread and tells the result in a box once they are written;
    // Apply stays disabled meanwhile.
    void applyPersistentIP();
    bool isApplying() const { return applying; }
    void forceTemporaryIP();

    // Observing pointers of the rows; null for the form that is not shown.
    QCheckBox* persistentIPEnableBox = nullptr;
    QCheckBox* dhcpEnableBox = nullptr;
    ReturnFocusNextLineEdit* persistentIPEdit = nullptr;
    ReturnFocusNextLineEdit* persistentSubnetEdit = nullptr;
    ReturnFocusNextLineEdit* persistentGatewayEdit = nullptr;
    QPushButton* applyButton = nullptr;
    ReturnFocusNextLineEdit* forceIPEdit = nullptr;
    ReturnFocusNextLineEdit* forceSubnetEdit = nullptr;
    ReturnFocusNextLineEdit* forceGatewayEdit = nullptr;
    QPushButton* forceButton = nullptr;
    // Why the apply or force button is disabled; empty while the input is sound.
    QLabel* problemLabel = nullptr;

    static QFrame* addWarningFrame(const QString& text, const QIcon& icon, const QString& styleSheet);

private:
    // What an apply writes, taken from the form when Apply is pressed.
    struct PersistentIPRequest {
        vyn::DeviceInfo device;
        bool persistent = false;
        bool dhcp = false;
        std::string address, subnetMask, gateway;
    };
    // How an apply ended: the failure's message, or the report of what the camera holds now.
    struct PersistentIPResult {
        QString failure, report;
    };
    // Opens the device on a grabber of its own and writes the settings: any thread but the GUI's.
    static PersistentIPResult writePersistentIP(const PersistentIPRequest& request);
    // GUI thread; form: the form whose Apply started it.
    void applyFinished(uint64_t form, const PersistentIPResult& result);
    // The three edits as one configuration: the reason it cannot be used, empty when it can.
    static QString settingsProblem(const QLineEdit* ip, const QLineEdit* mask, const QLineEdit* gateway);
    void updateApplyButton();
    void updateForceButton();
    QLabel* addProblemLabel();

    vyn::DeviceInfo device;
    vyn::PropertyMap interfaceMap;
    // Counts the forms built: a result of an apply started on an earlier form leaves the current one's button to
    // its rule.
    uint64_t formNumber = 0;
    bool applying = false;
    std::shared_ptr<dialogs::WidgetLink> link;
};
