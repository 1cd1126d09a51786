#pragma once
#include "vyn_ui/PropertyTreeWidget.h"

#include "view_interfaces/IGenICamPropertyView.h"

#include "vyn/DeviceInfo.h"

namespace app::QtView {

// The dock with the full feature tree of the selected device. Hides features that must not be changed here and,
// while the stream runs, those it locks, except a few that a stream restart can change as long as no recording
// is written.
class GenICamPropertyDialog : public vyn::ui::PropertyTreeWidgetBase<QDockWidget>, public app::IGenICamPropertyView {
public:
    GenICamPropertyDialog(vyn::PropCategory category, vyn::Grabber* grabber, Settings settings, QWidget* parent);
    ~GenICamPropertyDialog() override;

    void setGrabber(vyn::Grabber* grabber) override;
    void updateGrabber(vyn::Grabber* grabber);
    void clearProperties() override;
    bool close() override;
    void raise() override;
    void setRecordingActive(bool active) override;
    bool acceptProperty(const vyn::Property& property) const;

    static const std::vector<std::string> restartableFeatures;
    static const std::vector<std::string> hiddenFeatures;

    vyn::DeviceInfo device;
    bool recordingActive = false;

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace app::QtView
