/*
 * Stands in for the main window when a controller is tested. Calls that set something end up in
 * public fields, which the test reads afterwards; a few of these fields, such as maximized and
 * yesNoAnswer, work the other way and are set by the test to decide what the controller is told.
 * Calls that would create a view, a menu entry or a button give back a null pointer, and nothing
 * here waits or blocks.
 */
#pragma once
#include "view_interfaces/IMainView.h"
#include "vyn/DeviceInfo.h"
#include "vyn/PropCategory.h"

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A main window without widgets, for controller tests: it remembers what the controller set and answers every
// question with "no" or nothing. Tests fire its event lists to play the user.
class FakeMainView : public app::IMainView {
public:
    bool isFullScreen() override { return fullScreen; }
    // Flips the same field that isFullScreen reports, so two calls bring the window back to where
    // it was.
    void toggleFullScreen() override { fullScreen = !fullScreen; }
    void focusWindow() override {}
    void setCursorShape(int kind) override { cursorShape = kind; }
    void setTitle(const std::wstring& text) override { title = text; }
    void setWindowGeometry(orvix::Vec2<int> p, orvix::Vec2<int> s) override
    {
        position = p;
        size = s;
    }
    // The null pointer means no dialog was opened; a test whose controller uses the dialog has to
    // override this.
    std::shared_ptr<app::IVideoformatFramerateDialog> showVideoformatFramerateDialog() override { return {}; }
    bool isMinimized() override { return false; }
    // No method here changes the field, so the test sets it before the controller asks.
    bool isMaximized() override { return maximized; }
    void setStatusInfo(const app::StatusInfo& info) override { statusInfo = info; }
    void setStatusItems(const helper::ParameterContainer&) override {}
    void showStatusMessage(const std::wstring& text) override { statusMessages.push_back(text); }
    // A flag and not a count: after two shows, a single hide already leaves it false.
    void showProgressBar() override { progressShown = true; }
    void hideProgressBar() override { progressShown = false; }
    void showMessageBox(const std::wstring& boxTitle, const std::wstring& text, std::shared_ptr<void>,
                        std::function<void()> done) override
    {
        // Title and text are joined to one entry: the title "Error" with the text "No device" is
        // kept as "Error: No device".
        messages.push_back(boxTitle + L": " + text);
        // The box counts as dismissed at once. The callback runs before this call returns, so
        // whatever it does, further message boxes included, has happened by the time the caller
        // goes on. The message is stored first, which keeps messages in the order in which the
        // boxes were shown.
        if (done) {
            done();
        }
    }
    // The question itself is not recorded; only the prepared answer matters.
    bool showMessageBoxYesNo(const std::wstring&, const std::wstring&) override { return yesNoAnswer; }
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
    // Always an empty list, whatever devices the controller has opened.
    std::vector<vyn::DeviceInfo> openDeviceInfos() override { return {}; }
    void setCaptureControlsEnabled(bool enabled) override { captureControlsEnabled = enabled; }
    void setViewControlsEnabled(bool enabled) override { viewControlsEnabled = enabled; }
    void setDeviceControlsEnabled(bool enabled) override { deviceControlsEnabled = enabled; }
    // Stored with vertical first: flipChecked.first is vertical and flipChecked.second is
    // horizontal.
    void setFlipButtonsChecked(bool vertical, bool horizontal) override { flipChecked = {vertical, horizontal}; }
    void addDockView(std::shared_ptr<app::IViewBase>&) override {}
    // Returns at once without reading the flag, so the caller goes on even while its condition is
    // still false.
    void waitUntil(const bool&) override {}

    std::wstring title;
    // Only the latest status is kept, unlike the messages, which pile up.
    app::StatusInfo statusInfo;
    orvix::Vec2<int> position{0, 0};
    orvix::Vec2<int> size{0, 0};
    bool maximized = false;
    bool fullScreen = false;
    bool progressShown = false;
    // False stands for "no"; a test sets it to true beforehand to let the controller go through
    // with what it asks about.
    bool yesNoAnswer = false;
    int cursorShape = 0;
    bool captureControlsEnabled = false;
    bool viewControlsEnabled = false;
    bool deviceControlsEnabled = false;
    std::pair<bool, bool> flipChecked{false, false};
    // Grows with each box and is never cleared here, so a test that checks one step clears it or
    // compares the size before and after.
    std::vector<std::wstring> messages;
    std::vector<std::wstring> statusMessages;
};

} // namespace testsupport
