/*
 * Carries out what plug-ins ask of the running program and keeps the one context they are given.
 * Requests take one of two main routes: windows, buttons, messages, devices and images go through
 * the controller to its view, model or live-view controller, while file dialogs, opening a file
 * and focus questions go to the application context, which is looked up anew on each call. Where a
 * target may be missing, the operation tests for it and gives a fixed answer or does nothing.
 * currentPluginContext returns null until setPluginContext has stored a context.
 */
#include "app/HostPluginContext.h"

#include "app/MainModel.h"
#include "app/MainViewController.h"
#include "app/PluginHost.h"
#include "application/IApplicationContext.h"
#include "liveview/LiveViewController.h"
#include "plugin_framework/PluginHelpers.h"
#include "plugins/histogram/Histogram.h"
#include "view_interfaces/IMainView.h"

#include <spdlog/spdlog.h>

namespace app::Plugin {
namespace {

// A local static is built on the first call, so the slot is ready even if another static
// initializer asks for it. The reference lets setPluginContext replace the owner itself.
std::unique_ptr<PluginContext>& slot()
{
    static std::unique_ptr<PluginContext> context;
    return context;
}

// Turns a failed lookup into null, so that callers need one test instead of a try block each. What
// the returned context throws later is not caught here.
std::shared_ptr<application::IApplicationContext> applicationContext()
{
    try {
        return application::get_application_context();
    } catch (const std::exception&) {
        return nullptr; // a process without the Qt context: nobody to ask
    }
}

} // namespace

// Passing null empties the slot, and currentPluginContext then returns null again.
void setPluginContext(std::unique_ptr<PluginContext> context)
{
    if (slot()) {
        // Has to come before the assignment below, which deletes the old context: the host is
        // handed that pointer to tell which plug-ins go with it.
        PluginHost::removeWithContext(slot().get());
    }
    slot() = std::move(context);
}

// The pointer is borrowed and dangles once setPluginContext replaces the context, so ask again
// rather than keep it.
PluginContext* currentPluginContext()
{
    return slot().get();
}

std::vector<std::shared_ptr<IPluginDevice>> HostPluginContext::openDevices()
{
    // One named list supplies both iterators. The result is a new vector whose shared pointers
    // keep the devices alive for as long as the caller holds it.
    const auto devices = controller->getModel()->getDevices();
    return {devices.begin(), devices.end()};
}

IPropertyView* HostPluginContext::addDockView(const std::wstring& title)
{
    return controller->getView()->showGenericPropertyView(title);
}

void HostPluginContext::removeMenuButton(const std::wstring& tab, const std::wstring& group, const std::wstring& item)
{
    controller->getView()->removeRibbonButton(tab, group, item);
}

IMenuButton* HostPluginContext::addMenuButton(const std::wstring& tab, const std::wstring& group,
                                              const std::wstring& item)
{
    return controller->getView()->addRibbonButton(tab, group, item);
}

IMenuButton* HostPluginContext::addTitleBarButton(const std::wstring& text, const std::wstring& icon)
{
    return controller->getView()->addMenuItem(text, icon);
}

IMenuListButton* HostPluginContext::addMenuListButton(const std::wstring& tab, const std::wstring& group,
                                                      const std::wstring& item)
{
    return controller->getView()->addRibbonListButton(tab, group, item);
}

std::shared_ptr<IPluginDevice> HostPluginContext::selectedDevice()
{
    return controller->getModel()->selectedDevice();
}

// False means that the camera has no live view. The transform then keeps the caller's values,
// since its three fields are written only after the test.
bool HostPluginContext::liveViewTransform(const vyn::DeviceInfo& device, FlipState& transform)
{
    const auto live = controller->getLiveViewController(device);
    if (!live) {
        return false;
    }
    transform.rotation = live->rotation();
    transform.horizontal_flip = live->isFlipHorizontal();
    transform.vertical_flip = live->isFlipVertical();
    return true;
}

void HostPluginContext::renderOverlays(const vyn::DeviceInfo& device, const kelpix::image_descriptor& image)
{
    controller->getModel()->renderOverlays(device, image);
}

bool HostPluginContext::askYesNo(const std::wstring& title, const std::wstring& text)
{
    const auto view = controller->getView();
    // With no main window there is nobody to ask and the answer counts as yes, so a caller that
    // asks before it replaces something would go ahead.
    return !view || view->showMessageBoxYesNo(title, text);
}

void HostPluginContext::showMessage(const std::wstring& title, const std::wstring& text)
{
    if (const auto view = controller->getView()) {
        view->showMessageBox(title, text, nullptr, nullptr);
    }
}

void HostPluginContext::showToast(const vyn::DeviceInfo& device, const std::wstring& text)
{
    if (const auto live = controller->getLiveViewController(device)) {
        live->addToastMessage(text);
    }
}

void HostPluginContext::tellOnClose(const vyn::DeviceInfo& device, const std::wstring& text)
{
    controller->tellOnClose(device, text);
}

void HostPluginContext::showStatusMessage(const std::wstring& text)
{
    if (const auto view = controller->getView()) {
        view->showStatusMessage(text);
    }
}

bool HostPluginContext::saveImage(const kelpix::image_descriptor& image, const FlipState& transform,
                                  const vyn::DeviceInfo& device, const std::wstring& file, int quality,
                                  const std::function<void(const std::wstring& error)>& written)
{
    return controller->getModel()->saveImage(image, transform, device, file, quality, written);
}

std::shared_ptr<ILiveViewMapping> HostPluginContext::viewMapping(const vyn::DeviceInfo& device)
{
    // The live-view controller itself serves as the mapping. The result is null when the camera
    // has no live view.
    return controller->getLiveViewController(device);
}

std::shared_ptr<IHistogramData> HostPluginContext::histogramData(const vyn::DeviceInfo& device)
{
    const auto model = controller->getModel();
    return model ? model->getHistogramWorkspace(device) : nullptr;
}

bool HostPluginContext::showOpenFileDialog(const std::wstring& caption, const std::wstring& allFilesTitle,
                                           const FileFilters& filters, std::wstring& file, std::wstring& folder)
{
    const auto application = applicationContext();
    // Without an application context the && stops at once: the result is false and file and folder
    // stay as the caller passed them. The other dialogs below work the same way.
    return application && application->show_open_file_dialog(caption, allFilesTitle, filters, file, folder);
}

bool HostPluginContext::showSaveFileDialog(const std::wstring& caption, const std::wstring& allFilesTitle,
                                           const FileFilters& filters, std::wstring& file, std::wstring& folder)
{
    const auto application = applicationContext();
    return application && application->show_save_file_dialog(caption, allFilesTitle, filters, file, folder);
}

bool HostPluginContext::showDirectoryDialog(const std::wstring& startFolder, std::wstring& chosenFolder)
{
    const auto application = applicationContext();
    return application && application->show_directory_dialog(startFolder, chosenFolder);
}

bool HostPluginContext::askText(const std::wstring& title, const std::wstring& label, std::wstring& value)
{
    return helper::askQuestion(title, label, value);
}

bool HostPluginContext::openFile(const std::wstring& path)
{
    const auto application = applicationContext();
    return application && application->open_file(path);
}

void HostPluginContext::restartProgram()
{
    const auto view = controller->getView();
    // Without a main window nothing happens at all, not even the exit below.
    if (!view) {
        return;
    }
    // As when the user closes the window: its close handlers run before the program ends.
    for (const auto& handler : std::vector(view->onClose)) {
        // The loop runs over a copy of the list, so a handler may add or remove onClose entries
        // without invalidating the iteration. The handlers get a null sender.
        handler(nullptr);
    }
    // The lookup already turns its own failure into null, so this catch is for what exit throws:
    // it is logged and the program goes on.
    try {
        if (const auto application = applicationContext()) {
            application->exit(-1);
        }
    } catch (const std::exception& e) {
        spdlog::error("HostPluginContext::restartProgram() failed: {}", e.what());
    }
}

bool HostPluginContext::isTextInputFocused()
{
    const auto application = applicationContext();
    return application && application->is_text_input_focused();
}

bool HostPluginContext::isLiveViewFocused()
{
    const auto application = applicationContext();
    // The default is the reverse of isTextInputFocused: without a context no text field has the
    // focus and a live view does, so a caller that checks both before acting on a key is let
    // through.
    return !application || application->is_live_view_focused();
}

} // namespace app::Plugin
