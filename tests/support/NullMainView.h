/*
 * Answers the calls of the main-window interface at once with neutral values: false for a
 * question, null or an empty list for views, buttons and devices, nothing for a command. It holds
 * no state, so calls may come in any order and closing a view that was never shown is harmless.
 * Code under test that asks for a view or a button gets null back, so a test that goes on to use
 * one has to override that call.
 */
#pragma once
// A main window that does nothing: tests of controllers derive from it and override what they watch. Needs the
// device types complete, so its users link vyn_ui_records.
#include "qtview/interfaces/IMainView.h"

#include "vyn/DeviceInfo.h"
#include "vyn/PropCategory.h"
#include "vyn_ui/StreamRestartInfo.h"

namespace testsupport {

// Toggling full screen leaves isFullScreen at false, because no field links the two; a derived
// class that overrides one of such a pair usually has to keep the state for both.
class NullMainView : public app::IMainView {
public:
    bool isFullScreen() override { return false; }
    void toggleFullScreen() override {}
    void focusWindow() override {}
    void setCursorShape(int) override {}
    void setTitle(const std::wstring&) override {}
    void setWindowGeometry(orvix::Vec2<int>, orvix::Vec2<int>) override {}
    std::shared_ptr<app::IVideoformatFramerateDialog> showVideoformatFramerateDialog() override { return {}; }
    bool isMinimized() override { return false; }
    bool isMaximized() override { return false; }
    void setStatusInfo(const app::StatusInfo&) override {}
    void setStatusItems(const helper::ParameterContainer&) override {}
    void showProgressBar() override {}
    void hideProgressBar() override {}
    // The callback is neither stored nor called, so whatever it would start does not happen under
    // this window.
    void showMessageBox(const std::wstring&, const std::wstring&, std::shared_ptr<void>, std::function<void()>) override
    {
    }
    // Returns false and leaves the caller's string untouched, whatever it held before.
    bool showInputDialog(std::string, std::string, std::string&) override { return false; }
    void showContextMenu(int, int, std::vector<app::ContextMenuEntry>) override {}
    std::shared_ptr<app::IPropertyView> showPropertyView() override { return {}; }
    app::IPropertyView* showGenericPropertyView(const std::wstring&) override { return nullptr; }
    void closePropertyView() override {}
    std::shared_ptr<app::ILutView> showLutView() override { return {}; }
    void closeLutView() override {}
    std::shared_ptr<app::IDeviceEventView> showDeviceEventView() override { return {}; }
    void closeDeviceEventView() override {}
    std::shared_ptr<app::IParameterView> showFilterSettingsView() override { return {}; }
    void closeFilterSettingsView() override {}
    std::shared_ptr<app::IGenICamPropertyView> showGenICamPropertyView(vyn::PropCategory, vyn::Grabber*,
                                                                       app::GenICamStreamRestart) override
    {
        return {};
    }
    void closeGenICamPropertyView() override {}
    app::IMenuButton* addMenuItem(const std::wstring&, const std::wstring&) override { return nullptr; }
    app::IMenuListButton* addRibbonListButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    app::IMenuListButton* addRibbonListButtonUtf8(const char*, const char*, const char*) override { return nullptr; }
    app::IMenuButton* addRibbonButton(const std::wstring&, const std::wstring&, const std::wstring&) override
    {
        return nullptr;
    }
    void removeRibbonButton(const std::wstring&, const std::wstring&, const std::wstring&) override {}
    std::shared_ptr<app::ILiveView> createLiveView(const std::wstring&) override { return {}; }
    void addLiveView(std::shared_ptr<app::ILiveView>) override {}
    void removeLiveView(std::shared_ptr<app::ILiveView>) override {}
    std::vector<vyn::DeviceInfo> openDeviceInfos() override { return {}; }
    void setCaptureControlsEnabled(bool) override {}
    void setViewControlsEnabled(bool) override {}
    void setDeviceControlsEnabled(bool) override {}
    void setFlipButtonsChecked(bool, bool) override {}
    void addDockView(std::shared_ptr<app::IViewBase>&) override {}
    // Returns without reading the flag, so it may still be false afterwards. A test whose code
    // relies on the flag being true has to override this.
    void waitUntil(const bool&) override {}
};

} // namespace testsupport
