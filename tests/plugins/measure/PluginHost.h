#pragma once
// The measurement plug-in as the host drives it in these tests: one 640 x 480 device shown at zoom 1 in an
// 800 x 600 live view (the picture from (80, 60) to (720, 540)), the plug-in loaded and that device selected.
// Other sizes for the benchmark's frames.
#include "../../app/FakeDevice.h"
#include "../../app/PluginFixture.h"
#include "liveview/FakeLiveView.h"
#include "support/FakePropertyView.h"
#include "support/TempHome.h"

#include "plugins/measure/PluginMeasure.h"

#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "liveview/LiveViewController.h"
#include "orvix/Pixmap.h"
#include "orvix/Services.h"
#include "orvix_gui/input_manager.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace measuretest {

class Keys : public orvix::input_manager {
public:
    std::set<int> down;
    bool is_key_down(int key) override { return down.count(key) != 0; }
    int key_hits(int key) override { return down.count(key) ? 1 : 0; }
    orvix::MouseState mouse_state() override { return {}; }
};

class View : public lvtest::FakeLiveView {
public:
    using FakeLiveView::FakeLiveView;
    std::shared_ptr<orvix::input_manager> inputManager() override { return keys; }
    std::shared_ptr<Keys> keys = std::make_shared<Keys>();
};

class Context : public NullContext {
public:
    std::vector<std::shared_ptr<app::IPluginDevice>> openDevices() override { return {device}; }
    std::shared_ptr<app::IPluginDevice> selectedDevice() override { return device; }
    std::shared_ptr<app::ILiveViewMapping> viewMapping(const vyn::DeviceInfo&) override { return controller; }
    // Docks are fakes unless a test makes its own.
    app::IPropertyView* addDockView(const std::wstring& title) override
    {
        if (makeDock) {
            return makeDock(title);
        }
        docks.push_back(std::make_shared<fakeview::PropertyView>());
        return docks.back().get();
    }
    void showMessage(const std::wstring& title, const std::wstring& text) override
    {
        messages.push_back(title + L": " + text);
    }
    void showStatusMessage(const std::wstring& text) override { statusLines.push_back(text); }
    // The file the user picks in the open dialog; none cancels it.
    bool showOpenFileDialog(const std::wstring&, const std::wstring&, const FileFilters&, std::wstring& file,
                            std::wstring& folder) override
    {
        file = pickedFile;
        folder = std::filesystem::path(pickedFile).parent_path().wstring();
        return !pickedFile.empty();
    }
    // The file the user names in the save dialog; none cancels it.
    bool showSaveFileDialog(const std::wstring&, const std::wstring&, const FileFilters&, std::wstring& file,
                            std::wstring& folder) override
    {
        file = savedFile;
        folder = std::filesystem::path(savedFile).parent_path().wstring();
        return !savedFile.empty();
    }
    // The text the user enters; none cancels the question.
    bool askText(const std::wstring&, const std::wstring&, std::wstring& value) override
    {
        if (enteredText.empty()) {
            return false;
        }
        value = enteredText;
        return true;
    }
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::wstring pickedFile;
    std::wstring savedFile;
    std::wstring enteredText;
    std::shared_ptr<app::LiveViewController> controller;
    std::vector<std::wstring> messages; // the boxes shown, as "title: text"
    std::vector<std::wstring> statusLines;
    std::vector<std::shared_ptr<fakeview::PropertyView>> docks;
    std::function<app::IPropertyView*(const std::wstring&)> makeDock;
};

struct Host {
    // A picture of another size in a view of another size, shown at zoom 1.
    Host(int pictureWidth = 640, int pictureHeight = 480, float viewWidth = 800, float viewHeight = 600)
        : pixels(std::size_t(pictureWidth) * pictureHeight, 40)
    {
        orvix::set_base_directory(testsupport::dataDir().wstring());
        helper::setResourceDirectory(testsupport::dataDir().wstring());
        Localization::loadLanguage(L"en-US");
        context.device->format = videoFormat(pictureWidth, pictureHeight, "Mono8");
        view = std::make_shared<View>(viewWidth, viewHeight);
        context.controller = std::make_shared<app::LiveViewController>(view);
        context.controller->setGpuBufferFactory([](int w, int h, int pitch, orvix::PixelFormat f) {
            return std::make_shared<orvix::Pixmap>(w, h, pitch, f);
        });
        kelpix::image_descriptor frame{};
        frame.format = orvix::MONO8;
        frame.width = pictureWidth;
        frame.height = pictureHeight;
        frame.stride = pictureWidth;
        frame.data = pixels.data();
        context.controller->updateImage(frame, true);
        view->paint();
        context.controller->setZoomAndPan(0, 0, 1.0f);
        plugin = std::make_shared<app::PluginMeasure>(&context);
        plugin->onLoad();
        plugin->deviceSelected(context.device->deviceInfo());
        workspace = plugin->activeWorkspace();
        if (workspace) {
            workspace->readMicroscopes("{}"); // a device without identity reads no file
        }
    }
    ~Host()
    {
        if (plugin) {
            plugin->onUnload();
        }
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    testsupport::TempHome home;
    std::vector<uint8_t> pixels;
    Context context;
    std::shared_ptr<View> view;
    std::shared_ptr<app::PluginMeasure> plugin;
    std::shared_ptr<Measure::Workspace> workspace;
};

} // namespace measuretest
