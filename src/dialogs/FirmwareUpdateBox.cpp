#include "dialogs/FirmwareUpdateBox.h"

#include "dialogs/CameraWork.h"
#include "dialogs/InterfaceMap.h"

#include "vyn/DeviceInterface.h"
#include "vyn/Grabber.h"
#include "vyn/ThreadHandOff.h"

#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>

const char* const FirmwareUpdateBox::producerDownloadUrl = "https://www.vantrel.com/downloads";

namespace {

QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

template <typename F> void scanRange(vyn::PropInteger selector, vyn::Error& err, F&& visit)
{
    for (int64_t i :
         FirmwareUpdateBox::selectorScanValues(selector.minimum(err), selector.maximum(err), selector.increment(err)))
        if (visit(i))
            return;
}

} // namespace

std::vector<int64_t> FirmwareUpdateBox::selectorScanValues(int64_t min, int64_t max, int64_t inc)
{
    // A broken interface description may give a step of 0 or a huge range: the scan ends in any case.
    constexpr size_t kMaxValues = 4096;
    if (inc < 1)
        inc = 1;
    std::vector<int64_t> values;
    for (int64_t i = min; i <= max && values.size() < kMaxValues; i += inc) {
        values.push_back(i);
        if (i > max - inc) // the next step would pass the maximum, or overflow
            break;
    }
    return values;
}

FirmwareUpdateBox::FirmwareUpdateBox(const QString& title)
    : FormGroupBox(title), link(std::make_shared<dialogs::WidgetLink>(this))
{
    stallTimer.setSingleShot(true);
    stallTimer.setInterval(120000);
    connect(&stallTimer, &QTimer::timeout, this, [this] {
        setStatusText(tr("The device stopped reporting the update's progress. Check the device and its connection."));
        endUpdate(FirmwareUpdateState::Error);
    });
}

FirmwareUpdateBox::~FirmwareUpdateBox()
{
    // A check still running ends on its own and tells nobody.
    link->cut();
    // Waits for a handler that runs right now; none runs afterwards.
    removeNotifications();
    if (!modelOverride.isEmpty())
        clearModelOverride();
}

void FirmwareUpdateBox::showMessage(QLabel* label)
{
    label->setWordWrap(true);
    messageLabel = label;
    formLayout->addRow(label);
}

bool FirmwareUpdateBox::deviceAccessible(const vyn::DeviceInfo& device)
{
    // A device that another program holds open (streaming) must not be flashed; a grabber that can open it
    // proves nobody holds it. Releasing the grabber closes it again.
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::Grabber grabber(err);
    return !err.isError() && grabber.deviceOpen(device, vyn::Error::ignoreError());
}

void FirmwareUpdateBox::checkAccess(const vyn::DeviceInfo& dev, std::function<void(bool)> then)
{
    // The open waits for the device's last connection to end (the panel's read of it may just have let go of it),
    // which a silent camera holds for the transport's retries, and fetches its description: off the GUI thread. A
    // result for a build the dialog has cleared since counts for nothing.
    dialogs::runCameraWork<bool>(
        link, "FirmwareUpdateBox::deviceAccessible()", [dev] { return deviceAccessible(dev); },
        [this, build = buildNumber, then = std::move(then)](bool accessible) {
            if (build == buildNumber)
                then(accessible);
            else if (!modelOverride.isEmpty())
                clearModelOverride();
        },
        [](const QString&) { return false; });
}

void FirmwareUpdateBox::clear()
{
    ++buildNumber;
}

void FirmwareUpdateBox::setup(const vyn::DeviceInfo& dev)
{
    messageLabel = nullptr;
    ++buildNumber;
    // Shift held as the device is chosen skips the check: a device that another program holds open is judged by
    // its interface's features alone.
    if (QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier)) {
        device = dev;
        build();
        return;
    }
    auto* checking = new QLabel(tr("Checking the device's access for firmware updates..."));
    checking->setObjectName(QStringLiteral("CheckingLabel"));
    checking->setWordWrap(true);
    formLayout->addRow(checking);
    checkAccess(dev, [this, dev, checking = QPointer<QLabel>(checking)](bool accessible) {
        if (checking)
            formLayout->removeRow(checking);
        if (!accessible) {
            showMessage(new QLabel(QStringLiteral("The device is currently not accessible for firmware updates.")));
            return;
        }
        device = dev;
        build();
    });
}

void FirmwareUpdateBox::build()
{
    vyn::DeviceInterface itf;
    interfaceMap = dialogs::interfaceMapFor(device, &itf);
    if (interfaceMap.isEmpty()) {
        showMessage(new QLabel(QStringLiteral("The device is currently not accessible for firmware updates.")));
        return;
    }
    if (!selectDeviceOnInterface())
        return;

    vyn::Error& ignore = vyn::Error::ignoreError();
    for (const char* feature :
         {"FirmwareUpdateUpload", "DeviceReachableStatus", "FirmwareUpdateProgress", "FirmwareUpdateProgressPercent",
          "FirmwareUpdateState", "FirmwareUpdateModelOverride", "FirmwarePackageModels",
          "FirmwarePackageModelsSelector", "FirmwareUpdatePackageFile"}) {
        if (!interfaceMap.find(feature, ignore).isEmpty())
            continue;
        const int32_t type = itf.transportLayerType(ignore);
        if (type == 1 || type == 2) {
            auto* label = new QLabel(
                QStringLiteral("The installed version of the GenTL Producer does not support firmware updates. "
                               "Install the current version to enable firmware upgrades: <a href=\"%1\">%1</a>")
                    .arg(QString::fromLatin1(producerDownloadUrl)));
            label->setTextFormat(Qt::RichText);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                                           Qt::LinksAccessibleByKeyboard);
            label->setOpenExternalLinks(true);
            showMessage(label);
        } else {
            showMessage(new QLabel(tr("This GenTL Producer does not support firmware updates.")));
        }
        return;
    }
    if (interfaceMap.getValueString("DeviceReachableStatus", ignore) != "Reachable") {
        showMessage(new QLabel(tr("The device is currently not accessible for firmware updates.")));
        return;
    }
    if (interfaceMap.getValueString("FirmwareUpdateState", ignore) == "Success") {
        showMessage(new QLabel(tr("Firmware update SUCCESSFUL. Please reconnect the device.")));
        return;
    }

    statusLabel = new QLabel(tr("Select firmware file to start firmware update."));
    statusLabel->setWordWrap(true);
    statusLabel->setTextFormat(Qt::PlainText);
    formLayout->addRow(statusLabel);
    progressBar = new QProgressBar;
    progressBar->setVisible(false);
    formLayout->addRow(progressBar);
    auto* row = new QHBoxLayout;
    fileEdit = new QLineEdit(this);
    browseButton = new QPushButton(QString(QChar(0x2026)), this);
    auto* model = new QFileSystemModel(fileEdit);
    model->setRootPath(QDir::homePath());
    fileEdit->setCompleter(new QCompleter(model, fileEdit));
    row->addWidget(fileEdit);
    row->addWidget(browseButton);
    formLayout->addRow(row);
    connect(fileEdit, &QLineEdit::textChanged, this, &FirmwareUpdateBox::checkPackageFile);
    connect(browseButton, &QPushButton::pressed, this, &FirmwareUpdateBox::browsePackage);
    uploadButton = new QPushButton(QStringLiteral("Upload Firmware"), this);
    uploadButton->installEventFilter(this);
    uploadButton->setEnabled(false);
    uploadButton->setToolTip(tr("Shift+click: apply the package for one of the models it contains."));
    formLayout->addRow(uploadButton);
    connect(uploadButton, &QPushButton::pressed, this, &FirmwareUpdateBox::onWriteFWButtonPressed);
    if (!lastPackageFile.isEmpty())
        fileEdit->setText(lastPackageFile);
}

bool FirmwareUpdateBox::selectDeviceOnInterface()
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropInteger selector = interfaceMap.findInteger("DeviceSelector", err);
    if (selector.isEmpty())
        return false;
    const std::string serial = device.serial(vyn::Error::ignoreError());
    bool found = false;
    scanRange(selector, err, [&](int64_t i) {
        vyn::Error e(vyn::ErrorMode::Record);
        if (!selector.setValue(i, e))
            return false;
        std::string s = interfaceMap.getValueString("DeviceSerialNumber", e);
        found = !e.isError() && s == serial;
        return found;
    });
    return found;
}

void FirmwareUpdateBox::setStatusText(const QString& text)
{
    if (statusLabel)
        statusLabel->setText(text);
}

void FirmwareUpdateBox::checkPackageFile(const QString& text)
{
    if (!uploadButton)
        return;
    if (!text.endsWith(QStringLiteral(".fwpack"), Qt::CaseSensitive) || !QFileInfo::exists(text)) {
        setStatusText(tr("Select firmware file to start firmware update."));
        uploadButton->setEnabled(false);
        return;
    }
    vyn::Error err(vyn::ErrorMode::Record);
    if (interfaceMap.setValue("FirmwareUpdatePackageFile", fileEdit->text().toUtf8().constData(), err)) {
        lastPackageFile = text;
        setStatusText(tr("Select firmware file to start firmware update."));
        uploadButton->setEnabled(!running);
    } else {
        // The interface still holds the file accepted before: uploading now would flash another file than the
        // one shown.
        setStatusText(QStringLiteral("Firmware file is not usable. Select a different one."));
        uploadButton->setEnabled(false);
    }
}

void FirmwareUpdateBox::browsePackage()
{
    const QString start = lastPackageFile.isEmpty() ? QDir::homePath() : QFileInfo(lastPackageFile).absolutePath();
    const QString path =
        QFileDialog::getOpenFileName(this, tr("Open Firmware File"), start, tr("Firmware File - fwpack (*.fwpack)"));
    if (!path.isEmpty() && fileEdit)
        fileEdit->setText(QDir::toNativeSeparators(path));
}

bool FirmwareUpdateBox::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: the button's own destructor sends events through here, and reading the guarded
    // pointer then casts a widget no longer a button.
    if (event->type() != QEvent::MouseButtonPress || watched != uploadButton ||
        static_cast<QMouseEvent*>(event)->modifiers() != Qt::ShiftModifier)
        return QObject::eventFilter(watched, event);
    if (!uploadButton->isEnabled() || running)
        return true; // a disabled button does nothing, with or without Shift
    auto* menu = new QMenu(this);
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropInteger selector = interfaceMap.findInteger("FirmwarePackageModelsSelector", err);
    if (!selector.isEmpty())
        scanRange(selector, err, [&](int64_t i) {
            vyn::Error e(vyn::ErrorMode::Record);
            if (selector.setValue(i, e)) {
                std::string model = interfaceMap.getValueString("FirmwarePackageModels", e);
                if (!e.isError())
                    menu->addAction(fromUtf8(model));
            }
            return false;
        });
    connect(menu, &QMenu::triggered, this, &FirmwareUpdateBox::setModelOverride);
    menu->popup(mapToGlobal(uploadButton->pos()));
    return true;
}

void FirmwareUpdateBox::setModelOverride(QAction* chosen)
{
    modelOverride = chosen->text();
    interfaceMap.setValue("FirmwareUpdateModelOverride", modelOverride.toUtf8().constData(), vyn::Error::ignoreError());
    QMetaObject::invokeMethod(this, &FirmwareUpdateBox::onWriteFWButtonPressed, Qt::QueuedConnection);
}

void FirmwareUpdateBox::clearModelOverride()
{
    modelOverride.clear();
    interfaceMap.setValue("FirmwareUpdateModelOverride", "", vyn::Error::ignoreError());
}

bool FirmwareUpdateBox::registerNotification(vyn::Property feature, void (FirmwareUpdateBox::*handler)(vyn::Property&),
                                             vyn::Error& err)
{
    if (feature.isEmpty())
        return false;
    vyn::NotificationToken token =
        feature.eventAddNotification([this, handler](vyn::Property& p) { (this->*handler)(p); }, err);
    if (!token)
        return false;
    std::lock_guard lock(mutex);
    notifications.emplace_back(std::move(feature), token);
    return true;
}

void FirmwareUpdateBox::removeNotifications()
{
    std::vector<std::pair<vyn::Property, vyn::NotificationToken>> taken;
    {
        std::lock_guard lock(mutex);
        taken.swap(notifications);
    }
    for (auto& [feature, token] : taken)
        feature.eventRemoveNotification(token, vyn::Error::ignoreError());
}

void FirmwareUpdateBox::onWriteFWButtonPressed()
{
    if (!uploadButton || !uploadButton->isEnabled() || running) {
        if (!modelOverride.isEmpty())
            clearModelOverride();
        return;
    }
    QString question = tr("Really update firmware?\nAny interruption of this process may render the device unusable.");
    if (!modelOverride.isEmpty())
        question +=
            tr("\n\nThe package will be applied for the model \"%1\", whatever the device reports.").arg(modelOverride);
    const auto answer = QMessageBox::question(this, tr("Confirm Firmware Update"), question,
                                              QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // The box runs an event loop: a refresh may have rebuilt the panel meanwhile.
    if (answer != QMessageBox::Yes || !uploadButton || !uploadButton->isEnabled()) {
        if (!modelOverride.isEmpty())
            clearModelOverride();
        return;
    }
    // Busy while the device is checked; a rebuild meanwhile drops the upload.
    fileEdit->setEnabled(false);
    browseButton->setEnabled(false);
    uploadButton->setEnabled(false);
    checkAccess(device, [this](bool accessible) { startUpload(accessible); });
}

void FirmwareUpdateBox::startUpload(bool accessible)
{
    if (!fileEdit || !browseButton || !uploadButton || !progressBar) {
        if (!modelOverride.isEmpty())
            clearModelOverride();
        return;
    }
    if (!accessible || !selectDeviceOnInterface()) {
        setStatusText(tr("The device is currently not accessible for firmware updates."));
        fileEdit->setEnabled(true);
        browseButton->setEnabled(true);
        uploadButton->setEnabled(true);
        if (!modelOverride.isEmpty())
            clearModelOverride();
        return;
    }
    progressBar->reset();
    vyn::Error err(vyn::ErrorMode::Record);
    bool registered = registerNotification(interfaceMap.findString("FirmwareUpdateProgress", err),
                                           &FirmwareUpdateBox::onProgressText, err) &&
                      registerNotification(interfaceMap.findInteger("FirmwareUpdateProgressPercent", err),
                                           &FirmwareUpdateBox::onProgressPercent, err) &&
                      registerNotification(interfaceMap.findEnumeration("FirmwareUpdateState", err),
                                           &FirmwareUpdateBox::onUpdateState, err);
    progressBar->setEnabled(true);
    progressBar->setVisible(true);
    fileEdit->setEnabled(false);
    browseButton->setEnabled(false);
    uploadButton->setEnabled(false);
    if (registered) {
        running = true;
        stallTimer.start();
        registered = interfaceMap.executeCommand("FirmwareUpdateUpload", err);
    }
    if (!registered) {
        running = false;
        stallTimer.stop();
        setStatusText(QStringLiteral("Failed to start firmware update: %1").arg(fromUtf8(err.message())));
        removeNotifications();
    }
    clearModelOverride();
}

void FirmwareUpdateBox::onProgressText(vyn::Property& feature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    const std::string text = feature.castToString(err).getValue(err);
    if (err.isError() || text.empty())
        return;
    QMetaObject::invokeMethod(this, vyn::handedOver([this, t = fromUtf8(text)] {
                                  // Also after the end: the state and the last texts may come in one batch, the state
                                  // first.
                                  if (running)
                                      stallTimer.start();
                                  setStatusText(t);
                              }),
                              Qt::QueuedConnection);
}

void FirmwareUpdateBox::onProgressPercent(vyn::Property& feature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    int64_t value = feature.castToInteger(err).getValue(err);
    const int percent = err.isError() ? 0 : int(std::clamp<int64_t>(value, 0, 100));
    QMetaObject::invokeMethod(this, vyn::handedOver([this, percent] {
                                  if (running)
                                      stallTimer.start();
                                  if (progressBar)
                                      progressBar->setValue(percent);
                              }),
                              Qt::QueuedConnection);
}

void FirmwareUpdateBox::onUpdateState(vyn::Property& feature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    const std::string name = feature.castToEnumeration(err).selectedEntryName(err);
    if (err.isError())
        return;
    QMetaObject::invokeMethod(this, vyn::handedOver([this, n = fromUtf8(name)] { handleStateName(n); }),
                              Qt::QueuedConnection);
}

void FirmwareUpdateBox::handleStateName(const QString& name)
{
    if (!running)
        return;
    if (name == QLatin1String("Running")) {
        stallTimer.start();
        emit state_changed(FirmwareUpdateState::Running);
    } else if (name.startsWith(QLatin1String("Error"))) {
        FirmwareUpdateState state = FirmwareUpdateState::Error;
        if (name == QLatin1String("ErrorUnsupportedFirmwarePackage"))
            state = FirmwareUpdateState::ErrorUnsupportedFirmwarePackage;
        else if (name == QLatin1String("ErrorModelNotSupportedByPackage"))
            state = FirmwareUpdateState::ErrorModelNotSupportedByPackage;
        else if (name == QLatin1String("ErrorWritingToDevice"))
            state = FirmwareUpdateState::ErrorWritingToDevice;
        endUpdate(state);
    } else if (name.startsWith(QLatin1String("Success"))) {
        // Another end of success: the dialog is unlocked all the same, without a message.
        endUpdate(name == QLatin1String("Success") ? FirmwareUpdateState::Success : FirmwareUpdateState::NotStarted);
    }
}

void FirmwareUpdateBox::endUpdate(FirmwareUpdateState state)
{
    running = false;
    stallTimer.stop();
    removeNotifications();
    if (state != FirmwareUpdateState::Success) {
        if (fileEdit)
            fileEdit->setEnabled(true);
        if (browseButton)
            browseButton->setEnabled(true);
    }
    emit state_changed(state);
}
