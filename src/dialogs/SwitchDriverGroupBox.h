// The "Kernel Driver" panel, for a USB3 Vision camera the program cannot open. Where the camera library can
// install a compatible driver (DeviceInstallCompatibleDriver on the interface) it offers that; otherwise, as on
// Linux, it explains what the user can do, and never runs a privileged command itself.
#pragma once

#include "dialogs/FormGroupBox.h"

#include "vyn/DeviceInfo.h"
#include "vyn/PropertyMap.h"

class QLabel;
class QPushButton;

class SwitchDriverGroupBox : public FormGroupBox {
    Q_OBJECT
public:
    explicit SwitchDriverGroupBox(const QString& title);

    void setup(vyn::DeviceInfo& device);
    void switchDriver();

    // What a user of this system does about a USB3 Vision device that cannot be opened (status as the interface
    // reports it, e.g. "NoPermission"): plain text.
    static QString linuxHelpText(const QString& status);

    QPushButton* switchButton = nullptr;
    QLabel* helpLabel = nullptr;

private:
    vyn::DeviceInfo device;
    vyn::PropertyMap interfaceMap;
};
