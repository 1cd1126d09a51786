#include "app/MainViewController.h"

#include "view_controllers/DeviceEventsViewController.h"
#include "view_controllers/LutViewController.h"
#include "view_controllers/PropertyViewController.h"

#include "app/HostPluginContext.h"
#include "app/MainModel.h"
#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "view_interfaces/IMainView.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using nlohmann::json;

namespace app {
namespace {

std::filesystem::path settingsPath()
{
    return std::filesystem::path(application::get_user_data_directory()) / "window_settings.json";
}

// A stored coordinate or size as an int. Numbers far beyond any screen (1e30, 2^40) read as a bound that no
// sum overflows, instead of an undefined conversion; the window is fitted to the screens afterwards.
int storedInt(const json& value)
{
    if (!value.is_number()) {
        return value.get<int>(); // the type error of a value that is no number
    }
    const double d = value.get<double>();
    if (!std::isfinite(d)) {
        throw std::runtime_error("a window coordinate is not a finite number");
    }
    constexpr double bound = 1 << 20;
    return static_cast<int>(std::clamp(d, -bound, bound));
}

} // namespace

MainViewController::MainViewController(std::shared_ptr<IMainView> view, std::shared_ptr<MainModel> model)
    : MainViewController(std::move(view), std::move(model), readWindowSettings())
{
}

MainViewController::MainViewController(std::shared_ptr<IMainView> view, std::shared_ptr<MainModel> model,
                                       const WindowSettings& settings)
    : view_(std::move(view)), model_(std::move(model))
{
    makeParts();
    // Plug-ins still registered hold the context that the new one replaces (and deletes): they go first.
    if (!MainModel::getPlugins().empty()) {
        MainModel::dispatchOnUnload();
    }
    Plugin::setPluginContext(std::make_unique<Plugin::HostPluginContext>(this));
    model_->createPlugins(Plugin::currentPluginContext());
    view_->setTitle(helper::toWide(application::get_window_title()));
    applyWindowSettings(settings);
    register_main_view_events();
    register_model_events();
    addTimeout(
        [this] {
            updateDeviceInfo();
            // A file read after start (a camera's settings, the LUT editor's curves) may have been kept too. The
            // start tells its own once it is complete, however long it takes: a tick inside it (a box of the
            // configuration load runs the event loop) must not tell part of them in a box of their own.
            if (started_) {
                tellKeptFiles();
            }
            return true;
        },
        1000, -1);
    view_->onLoad.push_back(handlers_.bind([this](IViewBase*) { onStartup(); }));
    updateUI();
}

void MainViewController::makeParts()
{
    const ControllerWiring wiring{*view_, *model_, *this, handlers_};
    status_ = std::make_unique<DeviceStatusBar>(wiring, [this] { updateDialogsMenu(); });
    liveViews_ = std::make_unique<LiveViewTabs>(wiring, *status_, [this] { updateUI(); });
    docks_ = std::make_unique<DeviceDocks>(wiring, *status_, [this] { updateStartStopMenu(); });
    menus_ = std::make_unique<DeviceSettingsMenus>(
        wiring, *status_, *liveViews_, [this] { updateUI(); },
        [this](const std::wstring& name) { update_device(name); });
    deviceEvents_ = std::make_unique<DeviceEventRelay>(wiring, *menus_, *docks_, *liveViews_);
    devices_ = std::make_unique<DeviceCommands>(wiring, *liveViews_, *docks_, *deviceEvents_, [this] { updateUI(); });
    snapshots_ = std::make_unique<SnapshotCommand>(wiring);
}

MainViewController::~MainViewController()
{
    // The plug-ins reach the window and the model through this controller: they must not outlive it loaded
    // (closing the window unloaded them already; a controller replaced without closing has not).
    MainModel::dispatchOnUnload();
}

WindowSettings MainViewController::readWindowSettings()
{
    WindowSettings s;
    std::filesystem::path path;
    try {
        path = settingsPath();
        if (!std::filesystem::exists(path)) {
            return s;
        }
        const std::string text = helper::readStoredFile(path, helper::maxSettingsFileBytes);
        const json doc = json::parse(text);
        const json null;
        // A missing member reads as null, and so does every member of null, so that a wrong file gives the JSON
        // library's type errors only where a value is used.
        auto member = [&null](const json& j, const char* key) -> const json& {
            if (j.is_null()) {
                return null;
            }
            if (!j.is_object()) {
                return j[key]; // throws type error 305 for a non-object
            }
            const auto it = j.find(key);
            return it == j.end() ? null : *it;
        };
        const json& positionSize = member(doc, "position-size");
        const json& position = member(positionSize, "position");
        const json& size = member(positionSize, "size");
        s.language = helper::toWide(member(doc, "language").get<std::string>());
        s.maximized = member(positionSize, "maximized").get<bool>();
        const int width = storedInt(member(size, "x"));
        const int height = storedInt(member(size, "y"));
        const int x = storedInt(member(position, "x"));
        const int y = storedInt(member(position, "y"));
        s.left = x;
        s.top = y;
        if (width == 0 || height == 0) {
            s.right = x + 1024;
            s.bottom = y + 768;
        } else {
            s.right = x + width;
            s.bottom = y + height;
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to load file. what(): {}", e.what());
        if (!path.empty()) {
            helper::keepDamagedFile(path, "window settings");
        }
    }
    return s;
}

void MainViewController::writeWindowSettings()
{
    try {
        json doc;
        std::wstring language = Localization::currentLanguage();
        if (language_ != language && Localization::hasLanguageFile(language_)) {
            language = language_;
        }
        doc["language"] = helper::toUtf8(language);
        doc["position-size"] = {{"position", {{"x", windowPosition_.x}, {"y", windowPosition_.y}}},
                                {"size", {{"x", windowSize_.x}, {"y", windowSize_.y}}},
                                {"maximized", view_->isMaximized()}};
        helper::writeFile(settingsPath().wstring(), doc.dump(4));
    } catch (const std::exception& e) {
        spdlog::error("Failed to save file. what(): {}", e.what());
    }
}

void MainViewController::onClose()
{
    writeWindowSettings();
    if (docks_->genICamViewOpen()) {
        view_->closeGenICamPropertyView();
    }
    // A configuration load that runs below this call (its progress step processes events) stops at its next
    // step instead of opening devices after they were closed here.
    model_->abortConfigurationLoad();
    // Run now rather than queued for a tick: a tick that never comes (a handler stuck in a modal box) would
    // leave the close waiting forever. The plug-ins are unloaded only after this returns. The cameras' settings are
    // read and their files written off the GUI thread (each read of a camera gone silent waits out the network's
    // timeouts): the window stands and answers until they are, its user's input held back for a program that ends,
    // and the failures of every file are told once.
    model_->saveDefaultConfiguration([] {
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 50);
        }
    });
    tellSaveFailures();
}

void MainViewController::tellKeptFiles()
{
    if (closed_) {
        return;
    }
    const std::vector<std::string> kept = helper::takeKeptDamagedFiles();
    const std::vector<std::string> unreadable = helper::takeUnreadableFiles();
    if (kept.empty() && unreadable.empty()) {
        return;
    }
    std::wstring text;
    const auto paragraph = [&text](const wchar_t* heading, const std::vector<std::string>& files) {
        if (files.empty()) {
            return;
        }
        text += (text.empty() ? L"" : L"\n\n") + std::wstring(heading);
        for (const std::string& file : files) {
            text += L"\n" + helper::toWide(file);
        }
    };
    paragraph(L"These files could not be read whole. Each was kept beside itself, and defaults are used:", kept);
    paragraph(L"These files could not be read. Each was left as it is and will not be replaced, and defaults are used:",
              unreadable);
    view_->showMessageBox(L"Error", text, nullptr, {});
}

void MainViewController::tellSaveFailures()
{
    const std::vector<std::string> failures = helper::takeWriteFailures();
    // A user told at start that nothing will be saved is not told again; a close by a signal has no one to answer
    // a box, and the log holds every failure.
    if (failures.empty() || !application::user_data_problem().empty() || quietClose_) {
        return;
    }
    std::wstring text = L"Your settings could not be saved:";
    for (const std::string& failure : failures) {
        text += L"\n" + helper::toWide(failure);
    }
    view_->showMessageBox(L"Error", text, nullptr, {});
}

void MainViewController::applyWindowSettings(const WindowSettings& s)
{
    language_ = s.language;
    windowPosition_ = {s.left, s.top};
    windowSize_ = {s.right - s.left, s.bottom - s.top};
    view_->setWindowGeometry(windowPosition_, windowSize_);
}

} // namespace app
