// The image sequence's settings and timer dialogs.
#include "plugins/sequence/PluginSequence.h"

#include "application/IApplicationContext.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"
#include "plugin_framework/PluginContext.h"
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

void PluginSequence::onShowSequenceSettingsDialog()
{
    if (!settingsDialog_) {
        buildSettingsDialog();
    }
    updateSettingsDialog();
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
    for (IPropertyView** dialog : {&settingsDialog_, &timerDialog_}) {
        if (IPropertyView* open = *dialog) {
            *dialog = nullptr;
            open->closeView();
        }
    }
}

void PluginSequence::buildSettingsDialog()
{
    IPropertyView* view = context ? context->addDockView(tr("SequenceSettings/Title")) : nullptr;
    if (!view) {
        return;
    }
    settingsDialog_ = view;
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
    auto range = [&](const std::wstring& group, const char* label, int64_t value, int64_t max, const char* tip,
                     std::function<void(ImageSequence2&, int64_t)> store, bool thenTimer) {
        auto row = view->addRangeParameter(c, group, tr(label), value, 0, max);
        row->setToolTip(tr(tip));
        row->onValueChanged.push_back([this, store, thenTimer](IViewBase*, int64_t v) {
            withWorkspace(thenTimer, [&](ImageSequence2& ws) { store(ws, v); });
        });
        return row;
    };
    auto toggle = [&](const std::wstring& group, const std::wstring& label, const char* tip,
                      std::function<void(bool)> handler) {
        auto row = view->addSwitchParameter(c, group, label, false);
        row->setToolTip(tr(tip));
        row->onValueChanged.push_back([handler](IViewBase*, bool v) { handler(v); });
        return row;
    };

    targetRow_ = view->addFilenameParameter(c, g1, tr("SequenceSettings/Param/TargetDirectory"),
                                            helper::knownFolderPath(helper::FolderPictures));
    targetRow_->setToolTip(tr("Tooltip/sequence-TargetDir"));
    targetRow_->onBrowse.push_back([this](IViewBase*) { chooseTargetDirectory(); });

    prefixRow_ = view->addStringParameter(c, g1, tr("SequenceSettings/Param/PrefixFilename"), L"image");
    prefixRow_->setToolTip(tr("Tooltip/sequence-FilenamePrefix"));
    prefixRow_->onValueChanged.push_back([this](IViewBase*, std::wstring text) {
        if (updatingDialogs_) {
            return;
        }
        bool valid = ImageSequence2::isValidFilenamePrefix(text);
        if (const auto workspace = activeWorkspace(); workspace && valid) {
            valid = workspace->setFilenamePrefix(text);
        }
        if (prefixRow_) {
            prefixRow_->setValid(valid);
        }
        updateTimerDialog();
    });

    indexEnabledRow_ =
        toggle(g1, tr("SequenceSettings/Param/IndexEnabled"), "Tooltip/sequence-IndexEnabled", [this](bool v) {
            if (updatingDialogs_) {
                return;
            }
            indexRow_->setEnabled(v);
            withWorkspace(false, [&](ImageSequence2& ws) { ws.setIndexEnabled(v); });
            // One of index and time stamp stays on, so that the names differ.
            if (!v && !timestampEnabledRow_->value()) {
                timestampEnabledRow_->setValue(true);
            }
            updateTimerDialog();
        });
    indexRow_ = range(
        g1, "SequenceSettings/Param/Index", 0, 1000, "Tooltip/sequence-Index",
        [](ImageSequence2& ws, int64_t v) { ws.setIndex(v); }, true);
    indexRow_->setLabel(L"");
    timestampEnabledRow_ =
        toggle(g1, tr("SequenceSettings/Param/TimeStampEnabled"), "Tooltip/sequence-TimestampEnabled", [this](bool v) {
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
        });
    timestampFormatRow_ = view->addListParameter(c, g1, tr("SequenceSettings/Param/TimeStampEnabled"), timestampFormats,
                                                 timestampFormats.front());
    timestampFormatRow_->setLabel(L"");
    timestampFormatRow_->setToolTip(tr("Tooltip/sequence-Timestamp"));
    timestampFormatRow_->onValueChanged.push_back(
        [this](IViewBase*, std::wstring text) { onTimestampFormatSelected(text); });
    millisecsRow_ = toggle(g1, L"Millisecs", "Tooltip/sequence-Millisecs",
                           [this](bool v) { withWorkspace(true, [&](ImageSequence2& ws) { ws.setMillisecs(v); }); });

    fileTypeRow_ = view->addListParameter(c, g2, tr("SequenceSettings/Param/ImageFileType"), imageFileTypes,
                                          imageFileTypes.front());
    fileTypeRow_->setToolTip(tr("Tooltip/sequence-Filetype"));
    fileTypeRow_->onValueChanged.push_back([this](IViewBase*, std::wstring text) { onImageFileTypeSelected(text); });
    qualityRow_ = range(
        g2, "SequenceSettings/Param/JpegQuality", 75, 100, "Tooltip/sequence-Quality",
        [](ImageSequence2& ws, int64_t v) { ws.setJpgQuality(std::clamp<int64_t>(v, 0, 100)); }, false);

    hotkeyRow_ = view->addListParameter(c, g3, tr("SequenceSettings/Param/HotKey"), hotkeys, hotkeys.front());
    hotkeyRow_->setToolTip(tr("Tooltip/sequence-Hotkey"));
    hotkeyRow_->onValueChanged.push_back([this](IViewBase*, std::wstring text) { onHotkeySelected(text); });

    intervalMinutesRow_ = range(
        g4, "SequenceSettings/Param/Minutes", 0, 60, "Tooltip/sequence-IntervallMinutes",
        [](ImageSequence2& ws, int64_t v) { ws.setIntervallMinutes(v); }, true);
    intervalSecondsRow_ = range(
        g4, "SequenceSettings/Param/Seconds", 0, 60, "Tooltip/sequence-IntervallSeconds",
        [](ImageSequence2& ws, int64_t v) { ws.setIntervallSeconds(v); }, true);
    infoRow_ = view->addInfoParameter(c, g4, tr("SequenceSettings/Param/Info"), tr("SequenceSettings/Param/InfoValue"));
    infoRow_->setToolTip(tr("Tooltip/sequence-InfoParam"));
    infoRow_->setLabel(L"");

    endAfterTimeRow_ =
        toggle(g5, tr("SequenceSettings/Param/EndAfterTime"), "Tooltip/sequence-EndAfterTimerEnabled", [this](bool v) {
            if (updatingDialogs_) {
                return;
            }
            endMinutesRow_->setEnabled(v);
            endSecondsRow_->setEnabled(v);
            withWorkspace(true, [&](ImageSequence2& ws) { ws.setEndAfterTimeEnabled(v); });
        });
    endMinutesRow_ = range(
        g5, "SequenceSettings/Param/Minutes", 0, 60, "Tooltip/sequence-EndMinutes",
        [](ImageSequence2& ws, int64_t v) { ws.setEndTimeMinutes(v); }, true);
    endSecondsRow_ = range(
        g5, "SequenceSettings/Param/Seconds", 0, 60, "Tooltip/sequence-EndSeconds",
        [](ImageSequence2& ws, int64_t v) { ws.setEndTimeSeconds(v); }, true);
    endAfterFramesRow_ = toggle(g5, tr("SequenceSettings/Param/EndAfterFrames"),
                                "Tooltip/sequence-EndAfterFramesEnabled", [this](bool v) {
                                    if (updatingDialogs_) {
                                        return;
                                    }
                                    endFramesRow_->setEnabled(v);
                                    withWorkspace(true, [&](ImageSequence2& ws) { ws.setEndAfterFramesEnabled(v); });
                                });
    endFramesRow_ = range(
        g5, "SequenceSettings/Param/Frames", 0, 9999999, "Tooltip/sequence-EndFrames",
        [](ImageSequence2& ws, int64_t v) { ws.setEndFrames(v); }, true);

    view->setExpandedCategory(g1);
}

void PluginSequence::chooseTargetDirectory()
{
    if (updatingDialogs_) {
        return;
    }
    const auto workspace = activeWorkspace();
    const auto application = application::get_application_context();
    if (!workspace || !application) {
        return;
    }
    std::wstring chosen;
    if (application->show_directory_dialog(workspace->targetDirectory(), chosen)) {
        workspace->setTargetDirectory(chosen);
        if (targetRow_) {
            targetRow_->setValue(chosen);
        }
    }
}

void PluginSequence::onTimestampFormatSelected(const std::wstring& text)
{
    withWorkspace(true, [&](ImageSequence2& ws) {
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

void PluginSequence::updateSettingsDialog()
{
    if (!settingsDialog_) {
        return;
    }
    const auto ws = activeWorkspace();
    if (!ws) {
        return;
    }
    updatingDialogs_ = true;
    settingsDialog_->setViewEnabled(!ws->isRunning());
    targetRow_->setValue(ws->targetDirectory());
    prefixRow_->setValue(ws->filenamePrefix());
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
    updatingDialogs_ = false;
}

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
    updateTimerButtons(!running, running, true);
    nextFileRow_->setValue(std::filesystem::path(ws->sequenceFilename()).filename().wstring());
    endOfSequenceRow_->setValue(ws->summaryText());
    intervalRow_->setValue(std::to_wstring(ws->intervalSeconds()) + L" " + secondsUnit_);
    timeToNextRow_->setValue(std::to_wstring((ws->timeToNextMs() + 500) / 1000) + L" " + secondsUnit_);
}

} // namespace app
