/*
 * Lets a plug-in run against real VideoDeviceControllers without a main window. CaptureTest opens
 * a virtual camera, wraps it in an OpenCamera and enters it in a CaptureContext as the open and
 * selected device. The plug-in then asks the context for devices, transforms, buttons and dialogs;
 * a test steers the answers through public fields and reads back what was recorded. The recorded
 * texts and saves are written under one mutex, so these calls may come from several threads.
 */
#pragma once
// What the capture plug-ins' tests give them for a main window and a model: open devices (the virtual cameras
// behind real device controllers), a selection, a live view's turn and flips, an overlay pass, questions that
// answer as told, and a ribbon and docks that record what they were given.
#include "../app/FakeDevice.h"
#include "../app/MenuFakes.h"
#include "../device/DeviceFixture.h"
#include "../vyn/VirtualCameras.h"
#include "support/FakePropertyView.h"
#include "support/TempHome.h"

#include "device/VideoDeviceController.h"
#include "plugin_framework/PluginContext.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// An open virtual camera: the model's device whose controller records.
class OpenCamera : public FakeDevice {
public:
    // The device info is taken over only when the grabber opened. With a null grabber or a failed
    // open the object still exists with a controller, so callers check controller->isValid().
    explicit OpenCamera(std::shared_ptr<vyn::Grabber> grabber)
        : controller(std::make_shared<app::VideoDeviceController>())
    {
        if (grabber && controller->openDevice(grabber)) {
            info = grabber->device();
        }
    }
    // One controller serves as recorder, region device and histogram source, so what is done
    // through one interface shows in the others and in the public field.
    std::shared_ptr<app::IVideoRecorder> recorder() override { return controller; }
    std::shared_ptr<app::IRoiDevice> roiDevice() override { return controller; }
    std::shared_ptr<app::IHistogramSource> histogramSource() override { return controller; }

    std::shared_ptr<app::VideoDeviceController> controller;
};

class CaptureContext : public app::Plugin::PluginContext {
public:
    std::vector<std::shared_ptr<app::IPluginDevice>> openDevices() override { return {devices.begin(), devices.end()}; }
    app::IPropertyView* addDockView(const std::wstring& title) override
    {
        // The context owns the dock and hands out a bare pointer. Each dock is allocated on its
        // own, so earlier pointers stay valid when the vector grows. A dock that closes stays in
        // the list for the test to look at.
        docks.push_back(std::make_unique<fakeview::PropertyView>());
        docks.back()->title = title;
        return docks.back().get();
    }
    void removeMenuButton(const std::wstring&, const std::wstring&, const std::wstring& item) override
    {
        ribbon.remove(item);
    }
    app::IMenuButton* addMenuButton(const std::wstring&, const std::wstring&, const std::wstring& item) override
    {
        return ribbon.button(item);
    }
    // No title bar button is offered, so a plug-in under test has to cope with null here.
    app::IMenuButton* addTitleBarButton(const std::wstring&, const std::wstring&) override { return nullptr; }
    app::IMenuListButton* addMenuListButton(const std::wstring&, const std::wstring&, const std::wstring& item) override
    {
        return ribbon.list(item);
    }
    std::shared_ptr<app::IPluginDevice> selectedDevice() override { return selected; }
    bool liveViewTransform(const vyn::DeviceInfo&, app::FlipState& transform) override
    {
        // With view empty the caller's transform is left as it was and the result is false, which
        // stands for a device without a live view.
        if (view) {
            transform = *view;
        }
        return view.has_value();
    }
    void renderOverlays(const vyn::DeviceInfo& device, const kelpix::image_descriptor& image) override
    {
        if (overlay) {
            overlay(device, image);
        }
    }
    bool askYesNo(const std::wstring& title, const std::wstring& text) override
    {
        {
            // The lock ends before whileAsking runs. That callback may make the plug-in call
            // showMessage or ask again, and std::mutex cannot be locked twice by one thread.
            std::lock_guard lock(mutex);
            questions.push_back(title + L": " + text);
        }
        if (whileAsking) {
            whileAsking(); // what the GUI thread's event loop runs while the box is open
        }
        return answer;
    }
    void showMessage(const std::wstring& title, const std::wstring& text) override
    {
        std::lock_guard lock(mutex);
        messages.push_back(title + L": " + text);
    }
    void showToast(const vyn::DeviceInfo&, const std::wstring& text) override
    {
        std::lock_guard lock(mutex);
        toasts.push_back(text);
    }
    void tellOnClose(const vyn::DeviceInfo&, const std::wstring& text) override
    {
        std::lock_guard lock(mutex);
        closeNotes.push_back(text);
    }
    bool saveImage(const kelpix::image_descriptor& image, const app::FlipState& transform,
                   const vyn::DeviceInfo& device, const std::wstring& file, int quality,
                   const std::function<void(const std::wstring& error)>& written) override
    {
        {
            std::lock_guard lock(mutex);
            // Recorded before the save is tried, so refused ones are listed too. Only the size of
            // the image is kept, since the descriptor merely points at the caller's pixels.
            saved.push_back({file, transform, quality, image.width, image.height});
        }
        // A writer takes over both the result and the duty to call written, now or later. Without
        // one, written is called before this function returns, with the text "refused" when
        // acceptSaves is false.
        if (writer) {
            return writer(image, transform, device, file, quality, written);
        }
        // Written at once, or refused.
        if (written) {
            written(acceptSaves ? L"" : L"refused");
        }
        return acceptSaves;
    }

    bool isTextInputFocused() override { return typing; }

    struct Saved {
        std::wstring file;
        app::FlipState transform;
        int quality;
        uint32_t width, height;
    };
    std::vector<std::shared_ptr<app::IDeviceController>> devices;
    std::shared_ptr<app::IDeviceController> selected;
    // Starts with a default transform, so a live view is there unless a test resets this.
    std::optional<app::FlipState> view = app::FlipState{};
    std::function<void(const vyn::DeviceInfo&, const kelpix::image_descriptor&)> overlay;
    bool answer = true;
    std::function<void()> whileAsking;
    bool acceptSaves = true;
    bool typing = false; // a text field has the keys
    // When set, what saves the images instead.
    std::function<bool(const kelpix::image_descriptor&, const app::FlipState&, const vyn::DeviceInfo&,
                       const std::wstring&, int, const std::function<void(const std::wstring&)>&)>
        writer;
    // Guards questions, messages, toasts, closeNotes and saved. The ribbon, the docks and the
    // fields that steer the answers are used without it, so a test sets those up while no other
    // thread uses them.
    std::mutex mutex;
    std::vector<std::wstring> questions, messages, toasts, closeNotes;
    std::vector<Saved> saved;
    FakeRibbon ribbon;
    std::vector<std::unique_ptr<fakeview::PropertyView>> docks;
};

// A virtual camera opened as the selected device, with a private user folder.
class CaptureTest : public VirtualCameraTest {
protected:
    void SetUp() override
    {
        VirtualCameraTest::SetUp();
        // A failed ASSERT in the base's SetUp only returns from that function, so it has to be
        // asked for here before a camera is opened.
        if (HasFatalFailure())
            return;
        // Made before the camera and the plug-ins of derived fixtures, so that the private folder
        // is in place when they look for their files.
        home = std::make_unique<testsupport::TempHome>();
        camera = std::make_shared<OpenCamera>(open());
        ASSERT_TRUE(camera->controller->isValid());
        context.devices = {camera};
        context.selected = camera;
    }
    void TearDown() override
    {
        // The context is a member and outlives this function, so its references go first;
        // otherwise the camera would still be held after the reset below and while the base takes
        // its part down. Derived fixtures drop their plug-in before calling this. It also runs
        // after a SetUp that gave up early, when the pointers are still null, which reset allows.
        context.devices.clear();
        context.selected.reset();
        camera.reset();
        home.reset();
        VirtualCameraTest::TearDown();
    }
    // Needs camera to be set, so it cannot be called after TearDown has reset it.
    vyn::DeviceInfo device() const { return camera->deviceInfo(); }
    std::filesystem::path userData() const { return home->configDir() / "Vantrel 4"; }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<OpenCamera> camera;
    CaptureContext context;
};
