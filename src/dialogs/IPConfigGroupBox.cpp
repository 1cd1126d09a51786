#include "dialogs/IPConfigGroupBox.h"

#include "dialogs/CameraWork.h"
#include "dialogs/IpAddressRules.h"
#include "vyn_ui/UiStyle.h"

#include "vyn/Grabber.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

QValidator::State IPV4Validator::validate(QString& text, int&) const
{
    return dialogs::parseIpv4(text) ? Acceptable : Intermediate;
}

ReturnFocusNextLineEdit::ReturnFocusNextLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

void ReturnFocusNextLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (hasAcceptableInput())
            focusNextChild();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

namespace {

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

IPConfigGroupBox::ReachableSettings::Flag readFlag(const vyn::PropertyMap& map, const char* feature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropBoolean prop = map.findBoolean(feature, err);
    IPConfigGroupBox::ReachableSettings::Flag flag;
    if (prop.isEmpty())
        return flag;
    flag.present = true;
    flag.value = prop.getValue(err);
    flag.readOnly = prop.isReadOnly(err);
    return flag;
}

std::optional<QString> readText(const vyn::PropertyMap& map, const char* feature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    std::string text = map.getValueString(feature, err);
    return err.isError() ? std::nullopt : std::optional<QString>(fromUtf8(text));
}

QCheckBox* addBoolRow(QFormLayout* form, const IPConfigGroupBox::ReachableSettings::Flag& flag, const char* label)
{
    auto* box = new QCheckBox;
    box->setChecked(flag.present && flag.value);
    box->setEnabled(flag.present && !flag.readOnly);
    box->setMinimumHeight(24);
    form->addRow(QObject::tr(label), box);
    return box;
}

void showInputState(QLineEdit* edit)
{
    const bool dark =
        QPalette().color(QPalette::WindowText).lightness() > QPalette().color(QPalette::Window).lightness();
    const vyn::ui::UiStyle& style = vyn::ui::uiStyle;
    edit->setStyleSheet(edit->hasAcceptableInput()
                            ? style.acceptableInputStyleSheet
                            : (dark ? style.invalidInputDarkStyleSheet : style.invalidInputLightStyleSheet));
}

ReturnFocusNextLineEdit* addAddressRow(QFormLayout* form, const std::optional<QString>& text,
                                       const QString& defaultText, const char* label)
{
    auto* edit = new ReturnFocusNextLineEdit(text.value_or(defaultText), nullptr);
    edit->setEnabled(true);
    edit->setValidator(new IPV4Validator(edit));
    form->addRow(QObject::tr(label), edit);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] { showInputState(edit); });
    return edit;
}

void executeCommand(QWidget* panel, vyn::PropCommand command, const QString& name)
{
    vyn::Error err(vyn::ErrorMode::Record);
    if (!command.execute(err))
        QMessageBox::critical(panel, QString(),
                              QStringLiteral("Failed to execute %1:\n%2").arg(name, fromUtf8(err.message())));
}

void addCommandButton(IPConfigGroupBox* panel, const vyn::PropertyMap& map, const char* feature, const char* label)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropCommand command = map.findCommand(feature, err);
    if (command.isEmpty())
        return;
    auto* button = new QPushButton(QString::fromUtf8(label));
    panel->formLayout->addRow(button);
    const QString name = QString::fromUtf8(feature);
    QObject::connect(button, &QPushButton::pressed, button,
                     [panel, command, name] { executeCommand(panel, command, name); });
}

} // namespace

IPConfigGroupBox::IPConfigGroupBox(const QString& title)
    : FormGroupBox(title), link(std::make_shared<dialogs::WidgetLink>(this))
{
}

IPConfigGroupBox::~IPConfigGroupBox()
{
    // An apply still running ends on its own and tells nobody.
    link->cut();
}

QFrame* IPConfigGroupBox::addWarningFrame(const QString& text, const QIcon& icon, const QString& styleSheet)
{
    auto* frame = new QFrame;
    frame->setObjectName("WarningFrame");
    frame->setStyleSheet(styleSheet);
    auto* iconLabel = new QLabel(frame);
    iconLabel->setPixmap(icon.pixmap(icon.actualSize(QSize(32, 32)), QIcon::Normal, QIcon::Off));
    auto* textLabel = new QLabel(text, frame);
    textLabel->setWordWrap(true);
    textLabel->setTextFormat(Qt::PlainText);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(iconLabel, 0);
    layout->addWidget(textLabel, 1);
    return frame;
}

QLabel* IPConfigGroupBox::addProblemLabel()
{
    auto* label = new QLabel;
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    formLayout->addRow(label);
    formLayout->setRowVisible(label, false);
    return label;
}

IPConfigGroupBox::ReachableSettings IPConfigGroupBox::readReachable(const vyn::DeviceInfo& dev)
{
    // The settings are read from the camera while it is open: the map of a closed device reads nothing, and a
    // form of zeros would write zeros with the next Apply.
    ReachableSettings settings;
    vyn::PropertyMap driver;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::Grabber grabber(err);
    if (!err.isError() && grabber.deviceOpen(dev, err))
        driver = grabber.driverPropertyMap(err);
    if (err.isError() || driver.isEmpty()) {
        // The library's reason, which names the camera, when it gave one: it may be refused for good (a description
        // that cannot be evaluated), and a guess that it is already open above it would only mislead.
        settings.problem = err.isError() && !err.message().empty()
                               ? QString::fromUtf8(err.message())
                               : tr("Error: Unable to access device to change IP Configuration settings. The "
                                    "camera might be already opened.");
        return settings;
    }
    settings.persistentIPEnable = readFlag(driver, "GevDeviceIPConfigPersistentIPEnable");
    settings.persistentIP = readText(driver, "GevDeviceIPConfigPersistentIPAddress");
    settings.persistentSubnet = readText(driver, "GevDeviceIPConfigPersistentSubnetMask");
    settings.persistentGateway = readText(driver, "GevDeviceIPConfigPersistentGateway");
    settings.dhcpEnable = readFlag(driver, "GevDeviceIPConfigDHCPEnable");
    settings.linkLocalEnable = readFlag(driver, "GevDeviceIPConfigLinkLocalAddressEnable");
    // Read: the camera is free for the program (and for Apply) again.
    grabber.deviceClose(err);
    return settings;
}

void IPConfigGroupBox::showReading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName("ReadingLabel");
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    formLayout->addRow(label);
}

bool IPConfigGroupBox::setupReachable(const vyn::DeviceInfo& dev, const ReachableSettings& settings)
{
    if (!settings.problem.isEmpty()) {
        // OK stays off.
        formLayout->addRow(addWarningFrame(settings.problem, style()->standardIcon(QStyle::SP_MessageBoxCritical),
                                           vyn::ui::uiStyle.ipWarningFrameStyleSheet));
        return false;
    }
    device = dev;
    persistentIPEnableBox = addBoolRow(formLayout, settings.persistentIPEnable, "Enable Persistent IP");
    persistentIPEdit = addAddressRow(formLayout, settings.persistentIP, "0.0.0.0", "Persistent IP Address");
    persistentSubnetEdit = addAddressRow(formLayout, settings.persistentSubnet, "0.0.0.0", "Persistent Subnet Mask");
    persistentGatewayEdit =
        addAddressRow(formLayout, settings.persistentGateway, "0.0.0.0", "Persistent Default Gateway");
    dhcpEnableBox = addBoolRow(formLayout, settings.dhcpEnable, "Enable DHCP");
    addBoolRow(formLayout, settings.linkLocalEnable, "Enable Link-Local Address");

    connect(persistentIPEnableBox, &QCheckBox::stateChanged, this,
            [this](int state) { persistentIPEnableChanged(Qt::CheckState(state)); });
    persistentIPEnableChanged(persistentIPEnableBox->checkState());

    problemLabel = addProblemLabel();
    applyButton = new QPushButton(tr("Apply Permanent IP Configuration"));
    formLayout->addRow(applyButton);
    connect(applyButton, &QPushButton::pressed, this, &IPConfigGroupBox::applyPersistentIP);

    for (QLineEdit* edit : {persistentIPEdit, persistentSubnetEdit, persistentGatewayEdit})
        connect(edit, &QLineEdit::textChanged, this, &IPConfigGroupBox::updateApplyButton);
    connect(persistentIPEnableBox, &QCheckBox::stateChanged, this, &IPConfigGroupBox::updateApplyButton);
    // The rule holds from the start: what the camera holds now may itself be unusable.
    updateApplyButton();
    return true;
}

void IPConfigGroupBox::persistentIPEnableChanged(Qt::CheckState state)
{
    for (QLineEdit* edit : {persistentIPEdit, persistentSubnetEdit, persistentGatewayEdit})
        if (edit)
            edit->setEnabled(state == Qt::Checked);
}

void IPConfigGroupBox::setupUnreachable(vyn::PropertyMap map)
{
    interfaceMap = map;
    formLayout->addRow(addWarningFrame(tr("The device is currently not reachable by unicast messages. It has to be "
                                          "reconfigured to be in (one of) the subnet(s) of the network adapter."),
                                       style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                       vyn::ui::uiStyle.ipWarningFrameStyleSheet));
    addCommandButton(this, interfaceMap, "IPConfigAssignFreeTemporaryIP", "Auto-Assign Temporary Address");
    addCommandButton(this, interfaceMap, "IPConfigAssignFreePersistentIP", "Auto-Assign Persistent Address");
    addCommandButton(this, interfaceMap, "IPConfigDHCPEnable", "Enable DHCP");
    forceIPEdit =
        addAddressRow(formLayout, readText(interfaceMap, "GevDeviceForceIPAddress"), "0.0.0.0", "Force IP Address");
    forceSubnetEdit =
        addAddressRow(formLayout, readText(interfaceMap, "GevDeviceForceSubnetMask"), "0.0.0.0", "Force Subnet Mask");
    forceGatewayEdit =
        addAddressRow(formLayout, readText(interfaceMap, "GevDeviceForceGateway"), "0.0.0.0", "Force Default Gateway");
    problemLabel = addProblemLabel();
    forceButton = new QPushButton(tr("Force Temporary IP Configuration"));
    formLayout->addRow(forceButton);
    connect(forceButton, &QPushButton::pressed, this, &IPConfigGroupBox::forceTemporaryIP);
    for (QLineEdit* edit : {forceIPEdit, forceSubnetEdit, forceGatewayEdit})
        connect(edit, &QLineEdit::textChanged, this, &IPConfigGroupBox::updateForceButton);
    updateForceButton();
}

void IPConfigGroupBox::clear()
{
    ++formNumber;
    persistentIPEnableBox = dhcpEnableBox = nullptr;
    persistentIPEdit = persistentSubnetEdit = persistentGatewayEdit = nullptr;
    forceIPEdit = forceSubnetEdit = forceGatewayEdit = nullptr;
    applyButton = forceButton = nullptr;
    problemLabel = nullptr;
}

void IPConfigGroupBox::setControlsEnabled(bool enabled)
{
    for (QWidget* w : std::initializer_list<QWidget*>{persistentIPEnableBox, dhcpEnableBox, persistentIPEdit,
                                                      persistentSubnetEdit, persistentGatewayEdit, applyButton})
        if (w)
            w->setEnabled(enabled);
    if (enabled && applyButton)
        updateApplyButton();
}

QString IPConfigGroupBox::settingsProblem(const QLineEdit* ip, const QLineEdit* mask, const QLineEdit* gateway)
{
    const auto a = dialogs::parseIpv4(ip->text()), m = dialogs::parseIpv4(mask->text()),
               g = dialogs::parseIpv4(gateway->text());
    if (!a || !m || !g)
        return tr("Enter the address, subnet mask and gateway as four numbers 0 to 255 without leading zeros, "
                  "e.g. 192.168.1.10.");
    return dialogs::ipSettingsProblem(*a, *m, *g);
}

void IPConfigGroupBox::updateApplyButton()
{
    if (!applyButton || !persistentIPEnableBox)
        return;
    QString problem;
    if (persistentIPEnableBox->checkState() == Qt::Checked)
        problem = settingsProblem(persistentIPEdit, persistentSubnetEdit, persistentGatewayEdit);
    applyButton->setEnabled(problem.isEmpty() && !applying);
    problemLabel->setText(problem);
    formLayout->setRowVisible(problemLabel, !problem.isEmpty());
}

void IPConfigGroupBox::updateForceButton()
{
    if (!forceButton)
        return;
    const QString problem = settingsProblem(forceIPEdit, forceSubnetEdit, forceGatewayEdit);
    forceButton->setEnabled(problem.isEmpty());
    problemLabel->setText(problem);
    formLayout->setRowVisible(problemLabel, !problem.isEmpty());
}

IPConfigGroupBox::PersistentIPResult IPConfigGroupBox::writePersistentIP(const PersistentIPRequest& request)
{
    vyn::Error err(vyn::ErrorMode::Record);
    auto failed = [&](const QString& what) { return PersistentIPResult{what.arg(fromUtf8(err.message())), {}}; };
    vyn::Grabber grabber(err);
    if (err.isError() || !grabber.deviceOpen(request.device, err))
        return failed(QStringLiteral("Failed to acquire device access:\n%1"));
    vyn::PropertyMap driver = grabber.driverPropertyMap(err);
    if (err.isError() || driver.isEmpty())
        return failed(QStringLiteral("Failed to query driver property map:\n%1"));
    // The driver holds every setting back until GevDeviceIPConfigApply writes them to the camera together, so a
    // failure on the way leaves the camera as it was.
    if (!driver.setValue("GevDeviceIPConfigPersistentIPEnable", request.persistent, err))
        return failed(QStringLiteral("Failed to set GevDeviceIPConfigPersistentIPEnable:\n%1"));
    if (!driver.setValue("GevDeviceIPConfigDHCPEnable", request.dhcp, err))
        return failed(QStringLiteral("Failed to set GevDeviceIPConfigDHCPEnable:\n%1"));
    if (request.persistent) {
        const std::pair<const char*, const std::string*> rows[] = {
            {"GevDeviceIPConfigPersistentIPAddress", &request.address},
            {"GevDeviceIPConfigPersistentSubnetMask", &request.subnetMask},
            {"GevDeviceIPConfigPersistentGateway", &request.gateway}};
        for (const auto& [feature, text] : rows)
            if (!driver.setValue(feature, text->c_str(), err))
                return failed(
                    QStringLiteral("Failed to set %1:\n%2").arg(QString::fromUtf8(feature), QStringLiteral("%1")));
    }
    if (!driver.executeCommand("GevDeviceIPConfigApply", err))
        return failed(QStringLiteral("Failed to execute GevDeviceIPConfigApply:\n%1"));

    // What the camera holds now, read back through the driver.
    vyn::Error& ignore = vyn::Error::ignoreError();
    auto onOff = [&](const char* feature) { return driver.getValueInt64(feature, ignore) ? tr("on") : tr("off"); };
    QString report = tr("The camera now holds this IP configuration:\n\nPersistent IP: %1\n")
                         .arg(onOff("GevDeviceIPConfigPersistentIPEnable"));
    report += tr("Persistent IP address: %1\nPersistent subnet mask: %2\nPersistent default gateway: %3\n")
                  .arg(fromUtf8(driver.getValueString("GevDeviceIPConfigPersistentIPAddress", ignore)),
                       fromUtf8(driver.getValueString("GevDeviceIPConfigPersistentSubnetMask", ignore)),
                       fromUtf8(driver.getValueString("GevDeviceIPConfigPersistentGateway", ignore)));
    report += tr("DHCP: %1\n\nThe settings take effect when the camera starts again.")
                  .arg(onOff("GevDeviceIPConfigDHCPEnable"));
    return {{}, report};
}

void IPConfigGroupBox::applyPersistentIP()
{
    if (!applyButton || !applyButton->isEnabled() || applying)
        return;
    const bool persistent = persistentIPEnableBox->checkState() == Qt::Checked;
    if (persistent) {
        // The edits may have been changed without a text signal reaching the rule (setText with blocked signals).
        if (QString problem = settingsProblem(persistentIPEdit, persistentSubnetEdit, persistentGatewayEdit);
            !problem.isEmpty()) {
            QMessageBox::critical(this, QString(), problem);
            return;
        }
    }
    PersistentIPRequest request{device,
                                persistent,
                                dhcpEnableBox->checkState() == Qt::Checked,
                                persistentIPEdit->text().toStdString(),
                                persistentSubnetEdit->text().toStdString(),
                                persistentGatewayEdit->text().toStdString()};
    // The open waits for the camera's last connection to end, which a silent camera holds for the transport's
    // retries: the panel stays usable meanwhile, its Apply taken once.
    applying = true;
    applyButton->setEnabled(false);
    setCursor(Qt::BusyCursor);
    dialogs::runCameraWork<PersistentIPResult>(
        link, "IPConfigGroupBox::applyPersistentIP()", [request] { return writePersistentIP(request); },
        [this, form = formNumber](PersistentIPResult result) { applyFinished(form, result); },
        [](const QString& what) {
            return PersistentIPResult{what, {}};
        });
}

void IPConfigGroupBox::applyFinished(uint64_t form, const PersistentIPResult& result)
{
    applying = false;
    unsetCursor();
    // A form built since belongs to the camera now shown: its button follows its own rule.
    if (applyButton) {
        if (form == formNumber && result.failure.isEmpty())
            applyButton->setEnabled(false);
        else
            updateApplyButton();
    }
    if (!result.failure.isEmpty())
        QMessageBox::critical(this, QString(), result.failure);
    else
        QMessageBox::information(this, tr("IP Configuration"), result.report);
}

void IPConfigGroupBox::forceTemporaryIP()
{
    if (!forceButton || !forceButton->isEnabled())
        return;
    if (QString problem = settingsProblem(forceIPEdit, forceSubnetEdit, forceGatewayEdit); !problem.isEmpty()) {
        QMessageBox::critical(this, QString(), problem);
        return;
    }
    vyn::Error err(vyn::ErrorMode::Record);
    const std::pair<const char*, QLineEdit*> rows[] = {{"GevDeviceForceIPAddress", forceIPEdit},
                                                       {"GevDeviceForceSubnetMask", forceSubnetEdit},
                                                       {"GevDeviceForceGateway", forceGatewayEdit}};
    for (const auto& [feature, edit] : rows)
        if (!interfaceMap.setValue(feature, edit->text().toUtf8().constData(), err)) {
            QMessageBox::critical(
                this, QString(),
                QStringLiteral("Failed to set %1:\n%2").arg(QString::fromUtf8(feature), fromUtf8(err.message())));
            return;
        }
    if (!interfaceMap.executeCommand("GevDeviceForceIP", err)) {
        QMessageBox::critical(this, QString(),
                              QStringLiteral("Failed to execute GevDeviceForceIP:\n%1").arg(fromUtf8(err.message())));
        return;
    }
    forceButton->setEnabled(false);
    QMessageBox::information(
        this, tr("IP Configuration"),
        tr("The temporary address %1 (subnet mask %2, gateway %3) was sent to the device. It keeps it until it "
           "restarts; the device list shows it at its new address once it answers there.")
            .arg(forceIPEdit->text(), forceSubnetEdit->text(), forceGatewayEdit->text()));
}
