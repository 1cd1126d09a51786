#include "script/ScriptManager.h"

#include "script/LuaScript.h"
#include "script/ScriptFolderWatcher.h"
#include "script/ScriptRoundBudget.h"
#include "script/ScriptTimeLimit.h"

#include "helper/FileUtil.h"
#include "helper/TextUtil.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace app {

ScriptManager::ScriptManager() : ScriptManager(ScriptFolderWatcher::instance()) {}

ScriptManager::ScriptManager(ScriptFolderWatcher& watcher)
    : watcher_(watcher), liveViewBudget_(&ScriptRoundBudget::liveViews()),
      frameBudget_(std::make_unique<ScriptRoundBudget>())
{
    watcher_ += this;
    items_ = watcher_.items();
}

ScriptManager::~ScriptManager()
{
    // Unregistered first, under the watcher's lock alone: no reload can run or start for this manager after it.
    watcher_ -= this;
    std::vector<ScriptItem> released;
    {
        std::lock_guard lock(mutex_);
        active_ = false;
        released.swap(items_);
    }
}

ScriptItem* ScriptManager::find(const std::string& name)
{
    const std::wstring wide = helper::toWide(name);
    for (ScriptItem& item : items_) {
        if (item.name() == wide) {
            return &item;
        }
    }
    return nullptr;
}

void ScriptManager::onRender(orvix::Graphics* graphics, bool liveView)
{
    if (graphics == nullptr) {
        spdlog::error("ScriptManager::onRender -> orvix::Graphics not available.");
        return;
    }
    std::vector<std::shared_ptr<LuaScript>> scripts;
    {
        std::lock_guard lock(mutex_);
        if (!active_) {
            return;
        }
        for (const ScriptItem& item : items_) {
            if (item.enabled && item.script && item.script->loaded()) {
                scripts.push_back(item.script);
            }
        }
    }
    // A saved or recorded frame is a round of its own, one at a time, so that one frame's round is not begun
    // afresh by another's; the live views share the GUI thread's.
    std::unique_lock<std::mutex> framePass;
    if (!liveView) {
        framePass = std::unique_lock(framePassMutex_);
    }
    ScriptRoundBudget& budget = liveView ? *liveViewBudget_ : *frameBudget_;
    std::vector<ScriptRoundBudget::Script> keys;
    for (const auto& script : scripts) {
        keys.push_back(script.get());
    }
    const std::vector<ScriptRoundBudget::Script> order = budget.beginView(this, keys);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& script =
            *std::find_if(scripts.begin(), scripts.end(), [&](const auto& s) { return s.get() == order[i]; });
        std::lock_guard lock(mutex_);
        const bool current = active_ && std::any_of(items_.begin(), items_.end(), [&](const ScriptItem& item) {
                                 return item.enabled && item.script == script;
                             });
        if (!current) {
            continue; // disabled or reloaded meanwhile
        }
        const auto limit = budget.turn(
            script.get(), std::vector<ScriptRoundBudget::Script>(order.begin() + std::ptrdiff_t(i) + 1, order.end()));
        if (!limit) {
            continue; // the round's budget is spent: its turn comes first in the next one
        }
        liveViewTarget = liveView;
        script->onRender(*this, *graphics, *limit);
        budget.spent(script.get(), script->lastCost());
    }
}

void ScriptManager::setEnabled(const std::string& name, bool enable)
{
    std::lock_guard lock(mutex_);
    if (!active_) {
        return;
    }
    try {
        ScriptItem* item = find(name);
        if (item == nullptr || item->enabled == enable) {
            return;
        }
        if (enable) {
            if (item->script) {
                item->script->close();
            }
            item->script = std::make_shared<LuaScript>(fs::path(item->path));
            item->enabled = true;
        } else {
            item->enabled = false;
            if (item->script && item->script->loaded()) {
                item->script->onClose(*this);
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("ScriptManager::setEnabled: {}", e.what());
    }
}

void ScriptManager::initializeScript(const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (!active_) {
        return;
    }
    ScriptItem* item = find(name);
    if (item != nullptr && item->script && item->script->loaded()) {
        item->script->onInitialize(*this);
    }
}

void ScriptManager::reloadScriptItem(const ScriptItem& file)
{
    std::lock_guard lock(mutex_);
    if (!active_) {
        return;
    }
    try {
        auto it = std::find_if(items_.begin(), items_.end(), [&](const ScriptItem& item) {
            return item.enabled && fs::path(item.path) == fs::path(file.path);
        });
        if (it == items_.end()) {
            return;
        }
        std::string saved;
        if (it->script) {
            saved = it->script->toJson();
            it->script->close();
            it->script.reset();
        }
        it->enabled = false;
        it->script = std::make_shared<LuaScript>(fs::path(it->path));
        if (it->script->loaded()) {
            it->script->onInitialize(*this);
            if (!saved.empty()) {
                it->script->fromJson(saved);
            }
        }
        it->lastWriteTime = file.lastWriteTime;
        it->enabled = true;
        if (reloadCallback_) {
            reloadCallback_(it->name());
        }
    } catch (const std::exception& e) {
        spdlog::error("ScriptManager::reloadScriptItem: {}", e.what());
    }
}

bool ScriptManager::isEnabled(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const ScriptItem* item = active_ ? find(name) : nullptr;
    return item != nullptr && item->enabled;
}

std::string ScriptManager::serializeScript(const std::string& name)
{
    std::lock_guard lock(mutex_);
    const ScriptItem* item = active_ ? find(name) : nullptr;
    if (item == nullptr || !item->script || !item->script->loaded()) {
        return {};
    }
    return item->script->toJson();
}

bool ScriptManager::deserializeScript(const std::string& name, const std::string& json)
{
    std::lock_guard lock(mutex_);
    const ScriptItem* item = active_ && !json.empty() ? find(name) : nullptr;
    if (item != nullptr && item->script && item->script->loaded()) {
        return item->script->fromJson(json);
    }
    return true;
}

void ScriptManager::saveScriptState(const std::wstring& folder, const std::string& base)
{
    std::vector<std::pair<std::wstring, std::string>> states;
    {
        std::lock_guard lock(mutex_);
        for (const ScriptItem& item : items_) {
            if (item.script) {
                states.emplace_back(item.name(), item.script->toJson());
            }
        }
    }
    for (const auto& [name, json] : states) {
        helper::writeFile((fs::path(folder) / stateFileName(helper::toWide(base), name)).wstring(), json);
    }
}

std::vector<ScriptItem> ScriptManager::items()
{
    std::lock_guard lock(mutex_);
    return active_ ? items_ : std::vector<ScriptItem>();
}

std::wstring ScriptManager::errorSummary()
{
    std::lock_guard lock(mutex_);
    std::wstring text;
    for (const ScriptItem& item : items_) {
        if (!item.enabled || !item.script || !item.script->hasError()) {
            continue;
        }
        text += item.name() + L": \n";
        for (const std::string* error :
             {&item.script->loadError(), &item.script->initializeLog(), &item.script->lastError()}) {
            if (!error->empty()) {
                text += helper::toWide(*error) + L"\n";
            }
        }
    }
    return text;
}

void ScriptManager::setReloadCallback(std::function<void(std::wstring)> callback)
{
    std::lock_guard lock(mutex_);
    reloadCallback_ = std::move(callback);
}

void ScriptManager::withScript(const std::string& name, const std::function<void(LuaScript*)>& f)
{
    std::lock_guard lock(mutex_);
    ScriptItem* item = active_ ? find(name) : nullptr;
    f(item != nullptr ? item->script.get() : nullptr);
}

} // namespace app
