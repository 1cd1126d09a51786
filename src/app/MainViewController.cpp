#include "app/MainViewController.h"

#include "app/DeviceEventsViewController.h"
#include "app/LutViewController.h"
#include "app/PropertyViewController.h"

#include "app/HostPluginContext.h"
#include "app/MainModel.h"
#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "qtview/interfaces/IMainView.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>

using nlohmann::json;

namespace app {
namespace {

std::filesystem::path settingsPath()
{
    return std::filesystem::path(application::get_user_data_directory()) / "window_settings.json";
}

// Moves a settings file that could not be used out of the way of the next write, under a name no earlier
// damaged file has.
void keepDamagedFile(const std::filesystem::path& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return;
    }
    std::filesystem::path kept = path;
    kept += ".broken";
    for (int n = 1; std::filesystem::exists(kept, ec); ++n) {
        kept = path;
        kept += '.';
        kept += std::to_string(n);
        kept += ".broken";
    }
    std::filesystem::rename(path, kept, ec);
    if (ec) {
        spdlog::error("Failed to keep the damaged file {} ({}); it is replaced when the window closes", path.string(),
                      ec.message());
        return;
    }
    spdlog::warn("Kept the damaged file as {}; the window settings start from what could be read", kept.string());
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
    statusParameters_.addString(L"Frames Delivered/Dropped", L"");
    statusParameters_.addString(L"Zoom", L"");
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
            return true;
        },
        1000, -1);
    view_->onLoad.push_back(handlers_.bind([this](IViewBase*) { onStartup(); }));
    updateUI();
}

MainViewController::~MainViewController() = default;

WindowSettings MainViewController::readWindowSettings()
{
    WindowSettings s;
    std::filesystem::path path;
    try {
        path = settingsPath();
        if (!std::filesystem::exists(path)) {
            return s;
        }
        const json doc = json::parse(helper::readFile(path.wstring()));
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
        const int width = member(size, "x").get<int>();
        const int height = member(size, "y").get<int>();
        const int x = member(position, "x").get<int>();
        const int y = member(position, "y").get<int>();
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
            keepDamagedFile(path);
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
    if (!genICamView_.expired()) {
        view_->closeGenICamPropertyView();
    }
    // A configuration load that runs below this call (its progress step processes events) stops at its next
    // step instead of opening devices after they were closed here.
    model_->abortConfigurationLoad();
    // Run now rather than queued for a tick: a tick that never comes (a handler stuck in a modal box) would
    // leave the close waiting forever. The plug-ins are unloaded only after this returns.
    model_->saveDefaultConfiguration();
}

void MainViewController::applyWindowSettings(const WindowSettings& s)
{
    language_ = s.language;
    windowPosition_ = {s.left, s.top};
    windowSize_ = {s.right - s.left, s.bottom - s.top};
    view_->setWindowGeometry(windowPosition_, windowSize_);
}

} // namespace app
