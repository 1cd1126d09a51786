#include "vyn_ui/GenICamPropertyDialog.h"
#include "vyn_ui_records/DockFeatureNames.h"

#include "application/IApplicationContext.h"

#include "vyn/Grabber.h"

#include <QCloseEvent>

#include <algorithm>

namespace app::QtView {

const std::vector<std::string> GenICamPropertyDialog::restartableFeatures = vyn::ui::dockRestartableFeatureNames();

const std::vector<std::string> GenICamPropertyDialog::hiddenFeatures = vyn::ui::dockHiddenFeatureNames();

namespace {

bool contains(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

float horizontalScreenScale()
{
    // Without a running application (a dock built in a test) the scale is 1.
    try {
        if (auto context = application::get_application_context())
            return context->get_screen_scale().first;
    } catch (const std::exception&) {
    }
    return 1.0f;
}

} // namespace

GenICamPropertyDialog::GenICamPropertyDialog(vyn::PropCategory category, vyn::Grabber* grabber, Settings settings,
                                             QWidget* parent)
    : PropertyTreeWidgetBase<QDockWidget>(new vyn::ui::PropertyTreeModel(std::move(category)), grabber,
                                          std::move(settings), parent)
{
    float s = horizontalScreenScale();
    if (s <= 1.25f)
        s += 0.2f;
    setMinimumWidth(static_cast<int>(s * 360));
    setMaximumSize(2160, 2160);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setWindowTitle(QStringLiteral("GenICam Properties"));
    proxy.setPropertyFilter([this](const vyn::Property& p) { return acceptProperty(p); });
}

GenICamPropertyDialog::~GenICamPropertyDialog() = default;

bool GenICamPropertyDialog::acceptProperty(const vyn::Property& property) const
{
    vyn::Error err(vyn::ErrorMode::Record);
    const std::string name = property.name(err);
    if (err.isError())
        return true;
    if (!recordingActive && contains(restartableFeatures, name))
        return true;
    if (property.isLikelyLockedByStream(vyn::Error::ignoreError()))
        return false;
    return !contains(hiddenFeatures, name);
}

void GenICamPropertyDialog::setGrabber(vyn::Grabber* grabber)
{
    if (!grabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::DeviceInfo info = grabber->device(err);
    if (err.isError() || info.isEmpty())
        return;
    if (!device.isEmpty() && info == device)
        return;
    device = info;
    updateGrabber(grabber);
}

void GenICamPropertyDialog::updateGrabber(vyn::Grabber* grabber)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber->devicePropertyMap(err);
    if (err.isError() || map.isEmpty())
        return;
    vyn::PropCategory root = map.findCategory("Root", err);
    if (err.isError() || root.isEmpty())
        return;
    itemDelegate.grabber = grabber;
    setModel(root);
}

void GenICamPropertyDialog::clearProperties()
{
    // Forgetting the device lets the next setGrabber fill the dock again, also with the same device.
    device = vyn::DeviceInfo();
    clearModel();
}

bool GenICamPropertyDialog::close()
{
    return QDockWidget::close();
}

void GenICamPropertyDialog::raise()
{
    QDockWidget::raise();
}

void GenICamPropertyDialog::setRecordingActive(bool active)
{
    if (recordingActive == active)
        return;
    recordingActive = active;
    // At once: a write to a restartable feature would stop the stream in the middle of the recording.
    proxy.invalidateProperties();
}

void GenICamPropertyDialog::closeEvent(QCloseEvent* event)
{
    clearProperties();
    for (const auto& handler : onClosed)
        vyn::ui::guarded("GenICamPropertyDialog::closeEvent()", [&] { handler(this); });
    QDockWidget::closeEvent(event);
}

} // namespace app::QtView
