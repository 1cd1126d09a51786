// The image sequence's settings and timer dialogs.
#include "plugins/sequence/PluginSequence.h"

#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PropertyRows.h"
#include "view_interfaces/IPropertyView.h"

#include <algorithm>
#include <stdexcept>

namespace app {

namespace {

std::wstring tr(const char* key)
{
    return Localization::getString(key);
}

bool listed(const std::vector<std::wstring>& list, const std::wstring& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

} // namespace

// Hands the active workspace to `work`, unless updateSettingsDialog is just then filling the rows:
// a row that reports such a change must not store it back halfway through the refresh. Without an
// active workspace `work` is skipped silently. An exception from `work` passes through to the
// caller, and the timer refresh is then not reached.
void PluginSequence::withWorkspace(bool thenTimer, const std::function<void(ImageSequence2&)>& work)
{
    if (updatingDialogs_) {
        return;
    }
    if (const auto workspace = activeWorkspace()) {
        work(*workspace);
    }
    if (thenTimer) {
        updateTimerDialog();
    }
}

// The dialog is built on first use and kept until it closes; later calls refresh it from the
// workspace and bring it to the front. The timer dialog's settings button ends up here too.
void PluginSequence::onShowSequenceSettingsDialog()
{
    if (!settingsDialog_) {
        buildSettingsDialog();
    }
    updateSettingsDialog();
    // Tested again because building leaves the pointer null when there is no context or no dock
    // could be added.
    if (settingsDialog_) {
        settingsDialog_->raiseView();
    }
}

void PluginSequence::onShowSequenceTimerDialog()
{
    if (!timerDialog_) {
        buildTimerDialog();
    }
    updateTimerDialog();
    if (timerDialog_) {
        timerDialog_->raiseView();
    }
}

void PluginSequence::closeDialogs()
{
    // Each pointer is cleared before its view is closed. The onClosed handler then finds that the
    // member no longer matches its view and does nothing, and code that runs during the close sees
    // the dialog as gone.
    for (IPropertyView** dialog : {&settingsDialog_, &timerDialog_}) {
        if (IPropertyView* open = *dialog) {
            *dialog = nullptr;
            open->closeView();
        }
    }
}

// Creates the dock and its rows with start values; the workspace's own values come from
// updateSettingsDialog, which the caller runs next. The row members filled here are used by the
// handlers below, mostly without a null check, so a row dropped from the table needs its uses
// dropped as well.
void PluginSequence::buildSettingsDialog()
{
    IPropertyView* view = context ? context->addDockView(tr("SequenceSettings/Title")) : nullptr;
    if (!view) {
        return;
    }
    settingsDialog_ = view;
    // The comparison keeps a late close of an earlier dock from clearing the pointer to a newer
    // one. The view is captured for that comparison and is not dereferenced.
    view->onClosed.push_back([this, view](IViewBase*) {
        if (settingsDialog_ == view) {
            settingsDialog_ = nullptr;
        }
    });
    const std::wstring c = L"Config";
    const std::wstring g1 = tr("SequenceSettings/Page/FilenameAndtarget"), g2 = tr("SequenceSettings/Page/FileType"),
                       g3 = tr("SequenceSettings/Page/Miscelaneous"),
                       g4 = tr("SequenceSettings/Page/AutomatedSequenceIntervall"),
                       g5 = tr("SequenceSettings/Page/AutomaticallyEndSequence");
    using Plugin::keepRow;
    using Plugin::PropertyRow;
    using Plugin::RowKind;
    using Store = std::function<void(ImageSequence2&, int64_t)>;
    // A number the workspace stores; thenTimer: the timer dock shows what follows from it.
    auto range = [&](const std::wstring& group, const char* label, const char* tip, int64_t value, int64_t max,
                     bool thenTimer, Store set, std::shared_ptr<IPropertyViewRangeParameter>& slot) {
        // `slot` is the member through which later code reaches the finished row. The row's value
        // is a start value, and the setter passed in as `set` decides whether the number needs
        // limiting.
        return PropertyRow{.kind = RowKind::Range,
                           .group = group,
                           .label = tr(label),
                           .toolTip = tr(tip),
                           .value = value,
                           .maximum = max,
                           .onRange =
                               [this, set, thenTimer](IViewBase*, int64_t v) {
                                   // `set` and `thenTimer` are captured by copy because this
                                   // handler outlives the helper lambda and its arguments. The
                                   // inner lambda may capture by reference, since withWorkspace
                                   // runs it before returning.
                                   withWorkspace(thenTimer, [&](ImageSequence2& ws) { set(ws, v); });
                               },
                           .made = keepRow(slot)};
    };
    // Takes a finished label rather than a translation key, because one of the switches has a
    // fixed text. The handler is a member function, as a switch also has to enable or disable the
    // rows that depend on it.
    auto toggle = [&](const std::wstring& group, const std::wstring& label, const char* tip,
                      void (PluginSequence::*changed)(bool), std::shared_ptr<IPropertyViewSwitchParamater>& slot) {
        return PropertyRow{.kind = RowKind::Switch,
                           .group = group,
                           .label = label,
                           .toolTip = tr(tip),
                           .onSwitch = [this, changed](IViewBase*, bool v) { (this->*changed)(v); },
                           .made = keepRow(slot)};
    };
    // The first entry is the preselected text, so `entries` must not be empty: front() on an empty
    // vector is undefined.
    auto list = [&](const std::wstring& group, const char* label, const char* tip,
                    const std::vector<std::wstring>& entries, void (PluginSequence::*chosen)(const std::wstring&),
                    std::shared_ptr<IPropertyViewListParameter>& slot) {
        return PropertyRow{.kind = RowKind::List,
                           .group = group,
                           .label = tr(label),
                           .toolTip = tr(tip),
                           .entries = entries,
                           .text = entries.front(),
                           .onText = [this, chosen](IViewBase*, std::wstring text) { (this->*chosen)(text); },
                           .made = keepRow(slot)};
    };
    // For rows placed right below the switch that governs them, where a second label would repeat
    // the first. The row is taken by value, changed and handed back.
    auto labelHidden = [](PropertyRow row) {
        row.hideLabel = true;
        return row;
    };
    // clang-format off
    Plugin::buildPropertyRows(*view, c, {
        {.kind = RowKind::Filename, .group = g1, .label = tr("SequenceSettings/Param/TargetDirectory"),
         .toolTip = tr("Tooltip/sequence-TargetDir"), .text = helper::knownFolderPath(helper::FolderPictures),
         .onPress = [this](IViewBase*) { chooseTargetDirectory(); }, .made = keepRow(targetRow_)},
        {.kind = RowKind::Text, .group = g1, .label = tr("SequenceSettings/Param/PrefixFilename"),
         .toolTip = tr("Tooltip/sequence-FilenamePrefix"), .text = L"image",
         .onText = [this](IViewBase*, std::wstring text) { onPrefixEdited(text); }, .made = keepRow(prefixRow_)},
        toggle(g1, tr("SequenceSettings/Param/IndexEnabled"), "Tooltip/sequence-IndexEnabled",
               &PluginSequence::onIndexEnabled, indexEnabledRow_),
        labelHidden(range(g1, "SequenceSettings/Param/Index", "Tooltip/sequence-Index", 0, 1000, true,
                          [](ImageSequence2& ws, int64_t v) { ws.setIndex(v); }, indexRow_)),
        toggle(g1, tr("SequenceSettings/Param/TimeStampEnabled"), "Tooltip/sequence-TimestampEnabled",
               &PluginSequence::onTimestampEnabled, timestampEnabledRow_),
        labelHidden(list(g1, "SequenceSettings/Param/TimeStampEnabled", "Tooltip/sequence-Timestamp",
                         timestampFormats, &PluginSequence::onTimestampFormatSelected, timestampFormatRow_)),
        toggle(g1, L"Millisecs", "Tooltip/sequence-Millisecs", &PluginSequence::onMillisecsEnabled, millisecsRow_),
        list(g2, "SequenceSettings/Param/ImageFileType", "Tooltip/sequence-Filetype", imageFileTypes,
             &PluginSequence::onImageFileTypeSelected, fileTypeRow_),
        range(g2, "SequenceSettings/Param/JpegQuality", "Tooltip/sequence-Quality", 75, 100, false,
              [](ImageSequence2& ws, int64_t v) { ws.setJpgQuality(std::clamp<int64_t>(v, 0, 100)); }, qualityRow_),
        list(g3, "SequenceSettings/Param/HotKey", "Tooltip/sequence-Hotkey", hotkeys,
             &PluginSequence::onHotkeySelected, hotkeyRow_),
        range(g4, "SequenceSettings/Param/Minutes", "Tooltip/sequence-IntervallMinutes", 0, 60, true,
              [](ImageSequence2& ws, int64_t v) { ws.setIntervallMinutes(v); }, intervalMinutesRow_),
        range(g4, "SequenceSettings/Param/Seconds", "Tooltip/sequence-IntervallSeconds", 0, 60, true,
              [](ImageSequence2& ws, int64_t v) { ws.setIntervallSeconds(v); }, intervalSecondsRow_),
        {.kind = RowKind::Info, .group = g4, .label = tr("SequenceSettings/Param/Info"),
         .toolTip = tr("Tooltip/sequence-InfoParam"), .text = tr("SequenceSettings/Param/InfoValue"),
         .hideLabel = true, .made = keepRow(infoRow_)},
        toggle(g5, tr("SequenceSettings/Param/EndAfterTime"), "Tooltip/sequence-EndAfterTimerEnabled",
               &PluginSequence::onEndAfterTime, endAfterTimeRow_),
        range(g5, "SequenceSettings/Param/Minutes", "Tooltip/sequence-EndMinutes", 0, 60, true,
              [](ImageSequence2& ws, int64_t v) { ws.setEndTimeMinutes(v); }, endMinutesRow_),
        range(g5, "SequenceSettings/Param/Seconds", "Tooltip/sequence-EndSeconds", 0, 60, true,
              [](ImageSequence2& ws, int64_t v) { ws.setEndTimeSeconds(v); }, endSecondsRow_),
        toggle(g5, tr("SequenceSettings/Param/EndAfterFrames"), "Tooltip/sequence-EndAfterFramesEnabled",
               &PluginSequence::onEndAfterFrames, endAfterFramesRow_),
        range(g5, "SequenceSettings/Param/Frames", "Tooltip/sequence-EndFrames", 0, 9999999, true,
              [](ImageSequence2& ws, int64_t v) { ws.setEndFrames(v); }, endFramesRow_),
    });
    // clang-format on

    view->setExpandedCategory(g1);
}

// The workspace and the row change only when the directory dialog reports a choice; on cancel both
// keep the old folder. The row is set by hand here because the choice comes from the dialog and
// not from typing into the row.
void PluginSequence::chooseTargetDirectory()
{
    if (updatingDialogs_) {
        return;
    }
    const auto workspace = activeWorkspace();
    if (!workspace || !context) {
        return;
    }
    std::wstring chosen;
    if (context->showDirectoryDialog(workspace->targetDirectory(), chosen)) {
        workspace->setTargetDirectory(chosen);
        if (targetRow_) {
            targetRow_->setValue(chosen);
        }
    }
}

void PluginSequence::onPrefixEdited(const std::wstring& text)
{
    if (updatingDialogs_) {
        return;
    }
    // Two checks must pass: the static one on the text and the folder, then the workspace's own
    // answer. A text that fails the first never reaches the workspace, which keeps its previous
    // prefix while the row is marked invalid. Without a workspace the first check alone decides.
    bool valid = ImageSequence2::isValidFilenamePrefix(text, context->userDataFolder());
    if (const auto workspace = activeWorkspace(); workspace && valid) {
        valid = workspace->setFilenamePrefix(text);
    }
    if (prefixRow_) {
        prefixRow_->setValid(valid);
    }
    updateTimerDialog();
}

// Stores the switch and enables the number row along with it. The timer dialog is refreshed once
// at the end, after the time stamp switch may have changed too, hence the false passed to
// withWorkspace.
void PluginSequence::onIndexEnabled(bool v)
{
    if (updatingDialogs_) {
        return;
    }
    indexRow_->setEnabled(v);
    withWorkspace(false, [&](ImageSequence2& ws) { ws.setIndexEnabled(v); });
    // One of index and time stamp stays on, so that the names differ.
    if (!v && !timestampEnabledRow_->value()) {
        // Should this call lead into onTimestampEnabled, that runs with true and skips its own
        // check on the index, so the two handlers cannot keep switching each other.
        timestampEnabledRow_->setValue(true);
    }
    updateTimerDialog();
}

// Counterpart of onIndexEnabled. Format and milliseconds are parts of the stamp, so both rows
// follow this switch; updateSettingsDialog applies the same rule and has to change with it.
void PluginSequence::onTimestampEnabled(bool v)
{
    if (updatingDialogs_) {
        return;
    }
    withWorkspace(false, [&](ImageSequence2& ws) { ws.setTimestampEnabled(v); });
    timestampFormatRow_->setEnabled(v);
    millisecsRow_->setEnabled(v);
    if (!v && !indexEnabledRow_->value()) {
        indexEnabledRow_->setValue(true);
    }
    updateTimerDialog();
}

void PluginSequence::onMillisecsEnabled(bool v)
{
    withWorkspace(true, [&](ImageSequence2& ws) { ws.setMillisecs(v); });
}

// Minutes and seconds can be edited only while this end condition is on. It is independent of the
// frame limit: neither handler touches the other's switch, so both may be on together.
void PluginSequence::onEndAfterTime(bool v)
{
    if (updatingDialogs_) {
        return;
    }
    endMinutesRow_->setEnabled(v);
    endSecondsRow_->setEnabled(v);
    withWorkspace(true, [&](ImageSequence2& ws) { ws.setEndAfterTimeEnabled(v); });
}

void PluginSequence::onEndAfterFrames(bool v)
{
    if (updatingDialogs_) {
        return;
    }
    endFramesRow_->setEnabled(v);
    withWorkspace(true, [&](ImageSequence2& ws) { ws.setEndAfterFramesEnabled(v); });
}

void PluginSequence::onTimestampFormatSelected(const std::wstring& text)
{
    withWorkspace(true, [&](ImageSequence2& ws) {
        // The text must equal a list entry exactly, case included. The check sits inside the
        // callback, so it does not run during a refresh or without a workspace, and when it throws
        // the workspace keeps its old format.
        if (!listed(timestampFormats, text)) {
            throw std::runtime_error("Unknown Time Stamp value.");
        }
        ws.setTimestampFormat(text);
    });
}

void PluginSequence::onImageFileTypeSelected(const std::wstring& text)
{
    withWorkspace(true, [&](ImageSequence2& ws) {
        if (!listed(imageFileTypes, text)) {
            throw std::runtime_error("Unknown Image File Type.");
        }
        ws.setImageFiletype(text);
        if (qualityRow_) {
            // Quality applies to JPG alone. The comparison is case-sensitive and must use the same
            // spelling as the list entry and as updateSettingsDialog.
            qualityRow_->setEnabled(text == L"JPG");
        }
    });
}

void PluginSequence::onHotkeySelected(const std::wstring& text)
{
    withWorkspace(false, [&](ImageSequence2& ws) {
        if (!listed(hotkeys, text)) {
            throw std::runtime_error("Unknown Hotkey.");
        }
        ws.setHotkey(text);
    });
}

// Copies the workspace's state into the rows, one way only. Both early returns come before the
// flag is set, so it cannot be left on by them. Without a workspace the rows keep what they
// showed.
void PluginSequence::updateSettingsDialog()
{
    if (!settingsDialog_) {
        return;
    }
    const auto ws = activeWorkspace();
    if (!ws) {
        return;
    }
    // From here on the handlers drop whatever the rows report. Otherwise a switch set early, with
    // its partner still showing an old value, could turn that partner on and change the workspace
    // being read.
    updatingDialogs_ = true;
    // The settings are locked during a run. The state is read at the time of this refresh.
    settingsDialog_->setViewEnabled(!ws->isRunning());
    targetRow_->setValue(ws->targetDirectory());
    prefixRow_->setValue(ws->filenamePrefix());
    // Clears the mark that a refused text may have left, since the row now shows the workspace's
    // own prefix again.
    prefixRow_->setValid(true);
    const bool stamps = ws->timestampEnabled();
    timestampEnabledRow_->setValue(stamps);
    timestampFormatRow_->select(ws->timestampFormat());
    timestampFormatRow_->setEnabled(stamps);
    indexEnabledRow_->setValue(ws->indexEnabled());
    indexRow_->setEnabled(ws->indexEnabled());
    indexRow_->setValue(ws->index());
    millisecsRow_->setEnabled(stamps);
    millisecsRow_->setValue(ws->millisecs());
    fileTypeRow_->select(ws->imageFiletype());
    qualityRow_->setEnabled(ws->imageFiletype() == L"JPG");
    qualityRow_->setValue(ws->jpgQuality());
    hotkeyRow_->select(ws->hotkey());
    intervalMinutesRow_->setValue(ws->intervallMinutes());
    intervalSecondsRow_->setValue(ws->intervallSeconds());
    endAfterTimeRow_->setValue(ws->endAfterTimeEnabled());
    endMinutesRow_->setEnabled(ws->endAfterTimeEnabled());
    endSecondsRow_->setEnabled(ws->endAfterTimeEnabled());
    endMinutesRow_->setValue(ws->endTimeMinutes());
    endSecondsRow_->setValue(ws->endTimeSeconds());
    endAfterFramesRow_->setValue(ws->endAfterFramesEnabled());
    endFramesRow_->setEnabled(ws->endAfterFramesEnabled());
    endFramesRow_->setValue(ws->endFrames());
    // Must be reached after the flag was set: while it stays on, edits in the dialog are ignored.
    updatingDialogs_ = false;
}

// Built like the settings dialog, but its rows only display values or start an action. The texts
// given here are placeholders that stay visible until updateTimerDialog finds an active workspace.
void PluginSequence::buildTimerDialog()
{
    IPropertyView* view = context ? context->addDockView(tr("SequenceTimer/Title")) : nullptr;
    if (!view) {
        return;
    }
    timerDialog_ = view;
    view->onClosed.push_back([this, view](IViewBase*) {
        if (timerDialog_ == view) {
            timerDialog_ = nullptr;
        }
    });
    const std::wstring c = L"Cathegory";
    const std::wstring general = tr("SequenceTimer/General"), timer = tr("SequenceTimer/PageTimer");
    auto text = [&](const std::wstring& group, const std::wstring& label, const wchar_t* initial, const char* tip) {
        auto row = view->addStringParameter(c, group, label, initial);
        row->setToolTip(tr(tip));
        return row;
    };
    nextFileRow_ = text(general, tr("SequenceTimer/NextSequenceFile"), L"image-1", "Tooltip/sequence-NextSequFile");
    endOfSequenceRow_ = text(general, L"End of Sequence:", L"on user request", "Tooltip/sequence-EndOfSequ");
    intervalRow_ = text(timer, tr("SequenceTimer/ParamInterval"), L"20 sec", "Tooltip/sequence-Intervall");
    timeToNextRow_ = text(timer, tr("SequenceTimer/ParamTimeToNext"), L"0 sec", "Tooltip/sequence-TimeUntilNext");
    // The parameter's own label stays empty and the caption is set as the button's text. The
    // handler copies the member pointer, since `click` is gone once the helper returns.
    auto push = [&](const char* key, const char* tip, void (PluginSequence::*click)()) {
        auto row = view->addPushParameter(c, timer, L"");
        row->setText(tr(key));
        row->setToolTip(tr(tip));
        row->onPressed.push_back([this, click](IViewBase*) { (this->*click)(); });
        return row;
    };
    startRow_ = push("SequenceTimer/Start", "Tooltip/sequence-Start", &PluginSequence::startSequence);
    stopRow_ = push("SequenceTimer/Stop", "Tooltip/sequence-stop", &PluginSequence::stopSequence);
    settingsRow_ =
        push("SequenceTimer/Settings", "Tooltip/sequence-Settings", &PluginSequence::onShowSequenceSettingsDialog);
    view->expandAll();
}

void PluginSequence::updateTimerButtons(bool startEnabled, bool stopEnabled, bool settingsEnabled)
{
    if (!timerDialog_) {
        return;
    }
    startRow_->setEnabled(startEnabled);
    stopRow_->setEnabled(stopEnabled);
    settingsRow_->setEnabled(settingsEnabled);
}

// Called after edits that may change the file name, the summary or the times. It does nothing
// while the dialog is closed or no workspace is active, so callers need not check.
void PluginSequence::updateTimerDialog()
{
    if (!timerDialog_) {
        return;
    }
    const auto ws = activeWorkspace();
    if (!ws) {
        return;
    }
    const bool running = ws->isRunning();
    // Start and stop exclude each other. Settings stays available during a run, when the dialog it
    // opens is shown locked.
    updateTimerButtons(!running, running, true);
    nextFileRow_->setValue(std::filesystem::path(ws->sequenceFilename()).filename().wstring());
    endOfSequenceRow_->setValue(ws->summaryText());
    // intervalSeconds() is not the intervallSeconds() that fills the settings row; the two
    // workspace methods differ by one letter.
    intervalRow_->setValue(std::to_wstring(ws->intervalSeconds()) + L" " + secondsUnit_);
    // Rounds to the nearest second instead of cutting off: 1499 ms gives 1999 / 1000 = 1, and 1500
    // ms gives 2000 / 1000 = 2.
    timeToNextRow_->setValue(std::to_wstring((ws->timeToNextMs() + 500) / 1000) + L" " + secondsUnit_);
}

} // namespace app
