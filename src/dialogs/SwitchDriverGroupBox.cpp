#include "dialogs/SwitchDriverGroupBox.h"

#include "dialogs/IPConfigGroupBox.h"
#include "dialogs/InterfaceMap.h"
#include "vyn_ui/UiStyle.h"

#include "vyn/DeviceInterface.h"

#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

SwitchDriverGroupBox::SwitchDriverGroupBox(const QString& title) : FormGroupBox(title) {}

QString SwitchDriverGroupBox::linuxHelpText(const QString& status)
{
    QString text = tr("This build cannot switch kernel drivers. The device reports the status \"%1\".").arg(status);
    text += tr("\n\nUSB3 Vision cameras are used through the usbfs device files, which need no special driver. "
               "Usually the user running this program may not open the camera's device file. To allow it, "
               "ask an administrator to install a udev rule for the camera, for example a file "
               "/etc/udev/rules.d/99-usb3vision.rules holding the line\n\n"
               "SUBSYSTEM==\"usb\", ATTR{bDeviceClass}==\"ef\", MODE=\"0666\"\n\n"
               "(or a rule that names the camera's vendor ID with ATTRS{idVendor}), then reload the rules with "
               "\"udevadm control --reload-rules\" and plug the camera in again. If another kernel driver has "
               "claimed the camera, unload or blacklist that driver.");
    return text;
}

void SwitchDriverGroupBox::setup(vyn::DeviceInfo& dev)
{
    device = dev;
    vyn::Error& ignore = vyn::Error::ignoreError();
    interfaceMap = dialogs::interfaceMapFor(device);
    formLayout->addRow(IPConfigGroupBox::addWarningFrame(
        tr("The device is currently not usable, because an incompatible kernel driver is installed for its USB3 "
           "Vision interface. The correct driver has to be enabled to operate the device."),
        style()->standardIcon(QStyle::SP_MessageBoxWarning), vyn::ui::uiStyle.driverWarningFrameStyleSheet));
    switchButton = nullptr;
    helpLabel = nullptr;
    vyn::Error err(vyn::ErrorMode::Record);
    if (!interfaceMap.findCommand("DeviceInstallCompatibleDriver", err).isEmpty()) {
        switchButton = new QPushButton(tr("Switch Driver"));
        formLayout->addRow(switchButton);
        connect(switchButton, &QPushButton::pressed, this, &SwitchDriverGroupBox::switchDriver);
        return;
    }
    helpLabel =
        new QLabel(linuxHelpText(QString::fromUtf8(interfaceMap.getValueString("DeviceReachableStatus", ignore))));
    helpLabel->setTextFormat(Qt::PlainText);
    helpLabel->setWordWrap(true);
    helpLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    formLayout->addRow(helpLabel);
}

void SwitchDriverGroupBox::switchDriver()
{
    vyn::Error err(vyn::ErrorMode::Record);
    if (!interfaceMap.executeCommand("DeviceInstallCompatibleDriver", err))
        QMessageBox::critical(
            this, QString(),
            QStringLiteral("Failed to set install compatible driver:\n%1").arg(QString::fromStdString(err.message())));
}
