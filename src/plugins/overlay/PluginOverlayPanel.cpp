// The overlay panel: the scripts of the current device, their switch and parameters, and the script commands.
#include "plugins/overlay/PluginOverlay.h"

#include "helper/FileUtil.h"
#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "plugin_framework/IPluginDevice.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "script/LuaScript.h"
#include "view_interfaces/IPropertyView.h"
#include "view_interfaces/IPropertyViewListParameter.h"
#include "view_interfaces/IPropertyViewPushParamater.h"
#include "view_interfaces/IPropertyViewSwitchParamater.h"

#include <spdlog/spdlog.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace app {
namespace {

std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

// A copy of one parameter in the panel's container, with the same kind, limits, value and display text.
void addCopy(helper::ParameterContainer& into, const helper::Parameter& p)
{
    // Stays null for a kind that none of the casts below matches. Such a parameter gets no copy,
    // so the panel shows no row for it.
    std::shared_ptr<helper::Parameter> made;
    const std::wstring name = p.getName();
    if (auto* i = dynamic_cast<const helper::IntParameter*>(&p)) {
        // Default and current value are passed separately: a parameter with default 5, limits 0 to
        // 10 and value 7 gives a copy that holds 7 and still has 5 as its default.
        made = into.addIntWithDefault(name, i->getDefault(), i->getMin(), i->getMax(), i->getValue());
    } else if (auto* f = dynamic_cast<const helper::floatParameter*>(&p)) {
        made = into.addFloatWithDefault(name, f->getDefault(), f->getMin(), f->getMax(), f->getValue());
    } else if (auto* b = dynamic_cast<const helper::boolParameter*>(&p)) {
        made = into.addBoolWithDefault(name, b->getDefault(), b->getValue());
    } else if (auto* c = dynamic_cast<const helper::ColorParamater*>(&p)) {
        made = into.addColorWithDefault(name, c->getDefault(), c->getValue());
    } else if (auto* l = dynamic_cast<const helper::listParameter*>(&p)) {
        made = into.addListWithDefault(name, l->getValues(), l->getDefault(), l->getValue());
    } else if (auto* s = dynamic_cast<const helper::stringParameter*>(&p)) {
        made = into.addStringWithDefault(name, s->getDefault(), s->getValue());
    }
    if (made) {
        made->setDescription(p.getDescription());
    }
}

// Writes the panel copy's value into the script's parameter of the same name and kind.
void copyValue(const helper::Parameter& from, helper::ParameterContainer& to)
{
    // The name is the only link between a copy and the script's own parameter, so addCopy must
    // keep names unchanged. A kind added there needs a branch here too, or edits to its row never
    // reach the script.
    const std::wstring name = from.getName();
    if (auto* i = dynamic_cast<const helper::IntParameter*>(&from)) {
        to.setInt(name, i->getValue());
    } else if (auto* f = dynamic_cast<const helper::floatParameter*>(&from)) {
        to.setFloat(name, f->getValue());
    } else if (auto* b = dynamic_cast<const helper::boolParameter*>(&from)) {
        to.setBool(name, b->getValue());
    } else if (auto* c = dynamic_cast<const helper::ColorParamater*>(&from)) {
        to.setColor(name, c->getValue());
    } else if (auto* l = dynamic_cast<const helper::listParameter*>(&from)) {
        to.setList(name, l->getValue());
    } else if (auto* s = dynamic_cast<const helper::stringParameter*>(&from)) {
        to.setString(name, s->getValue());
    }
}

} // namespace

// Null when there is no context or no selected device. The result shares ownership, so the
// workspace stays alive for as long as the caller holds it.
std::shared_ptr<OverlayWorkspace> PluginOverlay::currentWorkspace()
{
    const auto selected = context ? context->selectedDevice() : nullptr;
    return selected ? workspaceOf(selected->deviceInfo()) : nullptr;
}

// The returned pointer is borrowed: the shared_ptr taken here ends with this call, so the manager
// lives only as long as something else keeps its workspace. Fetch it anew for each action instead
// of storing it, and expect null when no device is selected.
ScriptManager* PluginOverlay::currentScriptManager()
{
    const auto workspace = currentWorkspace();
    return workspace ? workspace->scriptManager.get() : nullptr;
}

// Gives an empty list when no device is selected, which showPanel turns into an empty selection.
std::vector<std::wstring> PluginOverlay::scriptNames()
{
    std::vector<std::wstring> names;
    if (ScriptManager* manager = currentScriptManager()) {
        for (const ScriptItem& item : manager->items()) {
            names.push_back(item.name());
        }
    }
    return names;
}

void PluginOverlay::setScriptEnabled(const std::wstring& name, bool enabled)
{
    // The manager is looked up before renderMutex is taken. The mutex is not recursive, so no
    // caller may already hold it here or in initializeScript.
    if (ScriptManager* manager = currentScriptManager()) {
        std::lock_guard lock(renderMutex);
        manager->setEnabled(helper::toUtf8(name), enabled);
    }
}

void PluginOverlay::initializeScript(const std::wstring& name)
{
    if (ScriptManager* manager = currentScriptManager()) {
        std::lock_guard lock(renderMutex);
        manager->initializeScript(helper::toUtf8(name));
    }
}

// Builds the panel on the first call or after it was closed; otherwise it refreshes the open one
// and brings it to the front. The list of scripts is read only while building, so an open panel
// keeps the names it started with.
void PluginOverlay::showPanel()
{
    if (panel == nullptr && context != nullptr) {
        panel = context->addDockView(L"Overlay");
        if (panel == nullptr) {
            return;
        }
        // The close handler compares against the view it was made for. If that view closes after
        // panel was cleared or points to a newer view, the handler leaves the member alone.
        IPropertyView* built = panel;
        panel->onClosed.push_back([this, built](IViewBase*) {
            if (panel == built) {
                panel = nullptr;
            }
        });
        const std::vector<std::wstring> names = scriptNames();
        const std::wstring section = tr("Overlay/GeneralTab");
        overlayList = panel->addListParameter(L"", section, tr("Overlay/Overlays"), names,
                                              names.empty() ? std::wstring() : names.front());
        overlayList->setToolTip(tr("Tooltip/overlay-items"));
        overlayList->onValueChanged.push_back([this](IViewBase*, std::wstring name) { onOverlaySelected(name); });
        enabledSwitch = panel->addSwitchParameter(L"", section, tr("Overlay/Enabled"), false);
        enabledSwitch->setToolTip(tr("Tooltip/overlay-enabled"));
        enabledSwitch->onValueChanged.push_back([this](IViewBase*, bool on) { setSelectedScriptEnabled(on); });

        // Each entry refers to the member that holds its button, so the loop below fills
        // newScriptButton and the others through row. The table itself can still be const, because
        // a const struct does not make the target of its reference const.
        struct Command {
            std::shared_ptr<IPropertyViewPushParamater>& row;
            const wchar_t* text;
            const char* tooltip;
            void (PluginOverlay::*run)();
            bool enabled;
        };
        // Edit Script starts disabled because it needs a script that is switched on;
        // updateOverlyaView sets its real state at the end of this call.
        const Command commands[] = {
            {newScriptButton, L"New Script", "Tooltip/overlay-newScript", &PluginOverlay::newScript, true},
            {editScriptButton, L"Edit Script", "Tooltip/overlay-editScript", &PluginOverlay::editScript, false},
            {importScriptButton, L"Import Script", "Tooltip/overlay-importScript", &PluginOverlay::importScript, true},
        };
        for (const Command& command : commands) {
            command.row = panel->addPushParameter(L"", section, command.text);
            command.row->setToolTip(tr(command.tooltip));
            command.row->setLabel(L"");
            command.row->setText(command.text);
            command.row->setEnabled(command.enabled);
            // The member pointer is copied into the handler. Capturing command by reference would
            // leave it dangling, since the table ends with this block while the button lives on.
            command.row->onPressed.push_back([this, run = command.run](IViewBase*) { (this->*run)(); });
        }
        panel->setExpandedCategory(section);
    }
    updateOverlyaView();
    // The refresh above closes the panel and clears the pointer when no device has a script
    // manager, so it has to be tested again here.
    if (panel != nullptr) {
        panel->raiseView();
    }
}

void PluginOverlay::listParameters(ScriptManager& manager, const std::wstring& name)
{
    // The rows edit copies on the GUI thread; each edit reaches the script under the manager's lock, so a
    // render on a frame thread never reads a value while it is being written.
    auto copies = std::make_shared<helper::ParameterContainer>();
    // Stays false when the manager passes no script for this name. The Parameters section is then
    // left as the caller cleared it, and the previous copies are not replaced.
    bool found = false;
    manager.withScript(helper::toUtf8(name), [&](LuaScript* script) {
        if (script != nullptr) {
            found = true;
            for (const auto& parameter : script->getParameters()) {
                addCopy(*copies, *parameter);
            }
        }
    });
    if (!found) {
        return;
    }
    // Kept as an identity to compare with the current manager. The handler uses it only after that
    // comparison succeeds, so a pointer left over from a closed device is not followed.
    ScriptManager* target = &manager;
    const std::string key = helper::toUtf8(name);
    std::weak_ptr<int> alive = alive_;
    // The alive test must come first, because currentScriptManager already uses this plug-in. The
    // script is looked up by key on every edit instead of being captured, so an edit made after a
    // reload goes to whichever script the manager holds then.
    copies->onParameterChanged = [this, target, key, alive](helper::Parameter* changed) {
        if (alive.expired() || currentScriptManager() != target) {
            return; // the device closed or another one is current: its rows no longer apply
        }
        target->withScript(key, [&](LuaScript* script) {
            if (script != nullptr) {
                copyValue(*changed, *script);
            }
        });
    };
    // The member keeps the container and its change handler alive after this call; a local alone
    // would take the handler with it and edits would stop reaching the script.
    panelParameters = copies;
    panel->addParameters(tr("Overlay/Parameters"), copies->getParameters());
}

// Brings the switch, the parameter rows and the edit button in line with the selected script. It
// runs after a selection, a reload, a switch-on and when the panel is shown. It can close the
// panel, so callers must test panel again before using it.
void PluginOverlay::updateOverlyaView()
{
    if (panel == nullptr) {
        return;
    }
    ScriptManager* manager = currentScriptManager();
    if (manager == nullptr) {
        // The member is cleared before the view closes, so code that runs during closeView already
        // finds no panel and returns early instead of working on a view that is going away.
        IPropertyView* closing = panel;
        panel = nullptr;
        closing->closeView();
        return;
    }
    std::weak_ptr<int> alive = alive_;
    // A reload may be reported outside the GUI thread, so the handler only posts the work. The
    // plug-in can go away before the posted call runs, which is why alive is tested both when
    // posting and when running.
    manager->setReloadCallback([this, alive](std::wstring name) {
        if (!alive.expired()) {
            beginInvoke([this, alive, name] {
                if (!alive.expired()) {
                    onScriptReloaded(name);
                }
            });
        }
    });
    const std::wstring name = overlayList->value();
    const bool enabled = manager->isEnabled(helper::toUtf8(name));
    panel->clearCategory(tr("Overlay/Parameters"));
    // Setting the switch from code can fire its change handler. The flag makes
    // setSelectedScriptEnabled return at once; without it a mere refresh would switch the script
    // again and load or save its values.
    updating = true;
    enabledSwitch->setValue(enabled);
    updating = false;
    // Order matters: the context is refreshed before the script is initialized, and the rows are
    // listed last because they copy the parameters of the loaded script. A disabled script gets no
    // rows, so the section stays empty.
    if (enabled) {
        updateScriptContext();
        initializeScript(name);
        listParameters(*manager, name);
    }
    editScriptButton->setEnabled(enabled);
}

void PluginOverlay::onOverlaySelected(const std::wstring& name)
{
    // The name goes unused, since updateOverlyaView reads the selection from the list itself.
    if (!updating) {
        updateOverlyaView();
    }
}

void PluginOverlay::onScriptReloaded(const std::wstring& name)
{
    // Only a reload of the selected script changes what the panel shows. The rows are rebuilt
    // because the old copies may no longer match the parameters of the reloaded script.
    if (panel != nullptr && overlayList && name == overlayList->value()) {
        updateOverlyaView();
    }
}

// Handles the user's click on the switch. Switching on loads the stored values and rebuilds the
// rows; switching off writes the values to the device's state file. The rows are cleared first in
// both cases.
void PluginOverlay::setSelectedScriptEnabled(bool enabled)
{
    if (updating || panel == nullptr) {
        return;
    }
    panel->clearCategory(tr("Overlay/Parameters"));
    const std::wstring name = overlayList->value();
    setScriptEnabled(name, enabled);
    updateScriptContext();
    if (enabled) {
        initializeScript(name);
        // Stored values are applied after the script is initialized and before updateOverlyaView
        // copies the parameters, so the rows open with the stored values and not with the script's
        // defaults.
        deserializeScript(helper::toUtf8(name));
        updateOverlyaView();
    } else {
        // Disabling ran the script's onClose once; only its values remain to keep.
        serializeScript(helper::toUtf8(name));
    }
    // The refresh in the branch above may have closed the panel, for example when the device went
    // away meanwhile.
    if (panel != nullptr) {
        editScriptButton->setEnabled(enabled);
    }
}

bool PluginOverlay::isSafeScriptName(const std::wstring& name)
{
    // Two dots are refused anywhere in the name, not just as a path step: "grid" passes, while
    // "..", "../grid" and "my..grid" do not.
    if (name.empty() || name.find(L"..") != std::wstring::npos) {
        return false;
    }
    for (wchar_t c : name) {
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

bool PluginOverlay::askYesNo(const std::wstring& title, const std::wstring& text)
{
    // Without a context nobody can be asked, and the answer counts as yes. Callers that act on it
    // through the context must still test the context themselves, as offerRestart does.
    return !context || context->askYesNo(title, text);
}

void PluginOverlay::offerRestart()
{
    if (!askYesNo(L"Warning", L"Application needs to be restarted. Continue?")) {
        return;
    }
    if (context) {
        context->restartProgram();
    }
}

void PluginOverlay::newScript()
{
    std::wstring name;
    // A cancelled dialog and an empty name both end the command without a message.
    if (!context || !context->askText(L"New Script File", L"Filename", name) || name.empty()) {
        return;
    }
    // The name becomes a file of the scripts folder: it may neither leave the folder nor name another one.
    if (!isSafeScriptName(name)) {
        if (context) {
            context->showMessage(L"Error", L"\"" + name +
                                               L"\" cannot be used as a script name: it must not contain a folder, "
                                               L"\"..\" or control characters.");
        }
        return;
    }
    // The extension is appended whatever was typed: "grid" becomes grid.lua, and "grid.lua"
    // becomes grid.lua.lua.
    const fs::path file = LuaScript::scriptsFolder() / fs::path(name + L".lua");
    std::error_code ec;
    // A missing file is a normal answer and leaves ec clear. ec is set only when the check itself
    // fails, and then the command stops, because it could not tell whether a script would be
    // overwritten.
    const bool exists = fs::exists(file, ec);
    if (ec) {
        spdlog::error("PluginOverlay::newScript: {}: {}", helper::toUtf8(file.wstring()), ec.message());
        return;
    }
    if (exists && !askYesNo(L"Error", L"The file already exists. Do you want to overwrite it?")) {
        return;
    }
    try {
        helper::writeFile(file.wstring(), "function onInitialize()\n"
                                          "-- initialization code here\n"
                                          "end\n"
                                          "\n"
                                          "function onRender()\n"
                                          "-- rendering code here.\n"
                                          "end\n"
                                          "\n"
                                          "function onClose()\n"
                                          "-- deinitialization code here\n"
                                          "end\n");
    } catch (const std::exception& e) {
        // No script was made: a restart would not show one.
        spdlog::error("PluginOverlay::newScript: {}", e.what());
        if (context) {
            context->showMessage(L"Error", L"The script could not be written: " + helper::toWide(e.what()));
        }
        return;
    }
    offerRestart();
}

void PluginOverlay::editScript()
{
    ScriptManager* manager = currentScriptManager();
    if (manager == nullptr || !overlayList) {
        return;
    }
    // The item's own file, whatever the case of its extension.
    const std::wstring name = overlayList->value();
    for (const ScriptItem& item : manager->items()) {
        if (item.name() == name) {
            try {
                if (context) {
                    context->openFile(item.path);
                }
            } catch (const std::exception& e) {
                spdlog::error("PluginOverlay::editScript: {}", e.what());
            }
            // Stops at the first item of that name, even when opening it failed.
            return;
        }
    }
}

void PluginOverlay::importScript()
{
    std::wstring folder = getString(L"lastDirectory");
    std::wstring file;
    // The dialog starts from the folder of the last import and hands back the chosen file and
    // folder through the last two arguments.
    if (!context || !context->showOpenFileDialog(L"Import Script", L"Lua source file", {{L"Lua source file", L".lua"}},
                                                 file, folder)) {
        return;
    }
    try {
        // Stored before the copy, so the folder is remembered even when the copy fails.
        setString(L"lastDirectory", folder);
        const fs::path source(file);
        if (fs::exists(source)) {
            // copy_file without options throws when the target exists, so an import never replaces
            // a script of the same name. The handler below then logs the error and returns before
            // a restart is offered.
            fs::copy_file(source, LuaScript::scriptsFolder() / source.filename());
        }
    } catch (const std::exception& e) {
        spdlog::warn("{}", e.what());
        return;
    }
    offerRestart();
}

} // namespace app
