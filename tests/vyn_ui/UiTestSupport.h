#pragma once
#include "VirtualCameras.h"

#include "vyn/PropertyMap.h"
#include "vyn/QueueSink.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

// Answers every message box that opens while it lives and keeps what it said.
class BoxCatcher {
public:
    BoxCatcher();
    ~BoxCatcher();
    QStringList texts;
    QStringList titles;
    // Whether each box had a parent widget.
    std::vector<bool> parented;

private:
    QTimer timer_;
};

// Keeps the stream's queue empty.
class DrainingListener : public vyn::QueueSinkListener {
public:
    void framesQueued(vyn::QueueSink& sink) override;
};

// A virtual camera opened on a grabber, its feature map, and a stream to start.
class UiCameraTest : public OpenedCameraTest {
protected:
    void TearDown() override;

    vyn::PropertyMap features() const { return grabber->devicePropertyMap(); }
    // Opens each virtual camera in turn on the grabber (the colour and the mono one; a GigE camera another test
    // serves on loopback may be listed too) and runs body with it.
    void forEachVirtualCamera(const std::function<void(const vyn::DeviceInfo&)>& body);
    void startStream(vyn::StreamSetupOption option = vyn::StreamSetupOption::AcquisitionStart);
    // Opens a camera of the given test configuration instead of the default one.
    void reopenWith(const std::string& deviceJson);

    DrainingListener listener;
    std::shared_ptr<vyn::QueueSink> sink;
};

// Processes Qt events until the condition holds or the time-out passes.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Where screenshots go: the build folder.
QString screenshotPath(const QString& name);
