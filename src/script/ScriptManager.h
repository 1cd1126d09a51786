#pragma once
#include "script/ScriptItem.h"
#include "script/ScriptState.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvix {
class Graphics;
}

namespace app {

class ScriptFolderWatcher;
class ScriptRoundBudget;

// The scripts of one device: its own copy of the folder's list with an enabled flag and a loaded script per
// item. It is the state its scripts' functions see. Every operation is serialised by its mutex; a render takes
// it once per script, so a thread that waits for the manager waits for one callback at most, never for a whole
// pass. The scripts share one callback's time limit (ScriptRoundBudget): those of a saved or recorded frame among
// themselves, those of the live view with the scripts of every other live view in the GUI thread's round of
// paints, so that the GUI thread is held no longer than one script may hold it however many views are open. Either
// budget keeps the scripts' turns from frame to frame: one left out for want of time goes first in the next frame.
// Scripts are named by their file's stem, as UTF-8.
class ScriptManager : public ScriptState {
public:
    explicit ScriptManager(ScriptFolderWatcher& watcher);
    ScriptManager();
    ~ScriptManager();
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // Runs onRender of every enabled, loaded script; liveView false for a saved or recorded frame.
    void onRender(orvix::Graphics* graphics, bool liveView = true);
    // Enabling loads the script afresh (no callback runs: initializeScript follows); disabling runs onClose.
    void setEnabled(const std::string& name, bool enable);
    void initializeScript(const std::string& name);
    // Watcher thread: a changed file of an enabled script is loaded again, initialised and given its values.
    void reloadScriptItem(const ScriptItem& file);
    bool isEnabled(const std::string& name);
    std::string serializeScript(const std::string& name);
    // False when a started script could not read the state whole; a script not started ignores it.
    bool deserializeScript(const std::string& name, const std::string& json);
    // The file that keeps a script's state for a device: base + "_overlay_" + name + ".json".
    static std::wstring stateFileName(const std::wstring& base, const std::wstring& name)
    {
        return base + L"_overlay_" + name + L".json";
    }
    // Writes stateFileName(base, name) into the folder for every script loaded at some time; a write
    // failure reaches the caller (the files written before it stay).
    void saveScriptState(const std::wstring& folder, const std::string& base);
    std::vector<ScriptItem> items();
    // For each enabled script with an error: its name, ": ", a line break, then each of its error texts on
    // lines of their own. Empty when no enabled script has one.
    std::wstring errorSummary();
    // Called on the watcher thread, under this manager's lock, after a reload; it must only post work.
    void setReloadCallback(std::function<void(std::wstring)> callback);
    // Runs f with the lock held and the named script (null when it has none): how the GUI thread changes a
    // script's parameters while renders read them.
    void withScript(const std::string& name, const std::function<void(LuaScript*)>& f);

    // The budget the live view's renders share (ScriptRoundBudget::liveViews() unless set); not owned.
    void setLiveViewBudget(ScriptRoundBudget& budget) { liveViewBudget_ = &budget; }

private:
    ScriptItem* find(const std::string& name);

    ScriptFolderWatcher& watcher_;
    std::vector<ScriptItem> items_;
    bool active_ = true;
    std::mutex mutex_;
    std::function<void(std::wstring)> reloadCallback_;
    ScriptRoundBudget* liveViewBudget_;
    // The saved and recorded frames' budget; their passes (the save worker's, a recording's) take turns on
    // framePassMutex_, which comes before mutex_.
    std::unique_ptr<ScriptRoundBudget> frameBudget_;
    std::mutex framePassMutex_;
};

} // namespace app
