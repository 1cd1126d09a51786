// The settings page of the video recording, its file-name dialog and the codec choice.
#include "plugins/avi/PluginAvi.h"

#include "helper/Localization.h"
#include "helper/TextUtil.h"
#include "plugin_framework/PluginContext.h"
#include "view_interfaces/IMenuListButton.h"
#include "view_interfaces/IPropertyView.h"

#include <filesystem>

namespace app {

namespace fs = std::filesystem;

void PluginAvi::showSettingsPage()
{
    {
        std::lock_guard lock(mutex_);
        if (!settingsPage_ && context) {
            const auto workspace = activeWorkspace();
            const std::wstring file = workspace ? workspace->filename() : L"video.mp4";
            const std::wstring codec = workspace ? helper::toWide(workspace->codec()) : L"H264";
            const int64_t quality = workspace ? workspace->quality() : 75;
            const bool useBitRate = workspace && workspace->useBitRate();
            const bool hardware = workspace && workspace->hardwareEncoding();
            const int64_t bitRate = workspace ? workspace->bitRate() : 75;

            settingsPage_ = context->addDockView(Localization::getString("AviCapture/AviSettings"));
            if (!settingsPage_) {
                return;
            }
            IPropertyView* page = settingsPage_;
            page->onClosed.push_back([this, page](IViewBase*) {
                if (settingsPage_ == page) {
                    settingsPage_ = nullptr;
                }
            });
            const std::wstring category = L"Config";
            const std::wstring group = Localization::getString("AviCapture/Settings");
            auto label = [](const char* key) { return Localization::getString(key); };

            filenameRow_ = page->addFilenameParameter(category, group, label("AviCapture/Filename"), file);
            filenameRow_->setToolTip(label("Tooltip/avi-filename"));
            filenameRow_->onBrowse.push_back([this](IViewBase*) { chooseFileName(); });

            codecRow_ = page->addListParameter(category, group, label("AviCapture/Codec"), {L"H264", L"H265"}, codec);
            codecRow_->setToolTip(label("Tooltip/avi-codec"));
            codecRow_->onValueChanged.push_back([this](IViewBase*, std::wstring text) {
                if (!updatingPage_) {
                    selectCodec(text);
                }
            });

            qualityRow_ = page->addRangeParameter(category, group, label("AviCapture/Quality"), quality, 0, 100);
            qualityRow_->setToolTip(label("Tooltip/avi-quality"));
            qualityRow_->onValueChanged.push_back([this](IViewBase*, int64_t v) { onQualityChanged(v); });

            useBitRateRow_ = page->addSwitchParameter(category, group, label("AviCapture/BitRateEnabled"), useBitRate);
            useBitRateRow_->setToolTip(label("Tooltip/avi-bitrateEnabled"));
            useBitRateRow_->onValueChanged.push_back([this](IViewBase*, bool v) { onUseBitRateChanged(v); });

            bitRateRow_ = page->addRangeParameter(category, group, label("AviCapture/BitRate"), bitRate, 0, 100);
            bitRateRow_->setToolTip(label("Tooltip/avi-bitrate"));
            bitRateRow_->onValueChanged.push_back([this](IViewBase*, int64_t v) { onBitRateChanged(v); });

            hardwareRow_ = page->addSwitchParameter(category, group, label("AviCapture/HardwareEncoding"), hardware);
            hardwareRow_->setToolTip(label("Tooltip/avi-hardwareEncoding"));
            hardwareRow_->onValueChanged.push_back([this](IViewBase*, bool v) { onHardwareEncodingChanged(v); });

            page->setExpandedCategory(group);
        }
        if (settingsPage_) {
            settingsPage_->raiseView();
        }
    }
    updateUI();
}

void PluginAvi::closeSettingsPage()
{
    if (IPropertyView* page = settingsPage_) {
        settingsPage_ = nullptr;
        page->closeView();
    }
}

void PluginAvi::refreshSettingsPage(AviWorkspace& workspace)
{
    // Rows may report what the plug-in writes into them; their handlers must not act on it.
    updatingPage_ = true;
    // A stopped recording whose file is still being finished keeps its settings until it is.
    const bool recording = workspace.isRecording() || workspace.isEnding();
    const bool useBitRate = workspace.useBitRate();
    if (filenameRow_) {
        filenameRow_->setValue(workspace.filename());
        filenameRow_->setEnabled(!recording);
    }
    if (codecRow_) {
        codecRow_->select(helper::toWide(workspace.codec()));
        codecRow_->setEnabled(!recording);
    }
    if (qualityRow_) {
        qualityRow_->setState(0, 100, workspace.quality(), 1, false, false);
        qualityRow_->setEnabled(!recording && !useBitRate);
    }
    if (bitRateRow_) {
        bitRateRow_->setUnit(helper::toWide(workspace.bitRateUnit()));
        int64_t minimum = 0, maximum = 100, value = 0;
        if (workspace.queryBitRateRange(minimum, maximum, value)) {
            const int64_t shown = useBitRate ? workspace.bitRate() : workspace.computeBitRate();
            bitRateRow_->setState(minimum, maximum, shown, (maximum - minimum) / 100, false, false);
        }
        bitRateRow_->setEnabled(!recording && useBitRate);
    }
    if (hardwareRow_) {
        hardwareRow_->setState(workspace.hardwareEncoding(), false, false);
        hardwareRow_->setEnabled(!recording);
    }
    updatingPage_ = false;
}

void PluginAvi::chooseFileName()
{
    if (const auto workspace = activeWorkspace()) {
        std::wstring file;
        std::wstring folder = fs::path(workspace->filename()).parent_path().wstring();
        if (context && context->showSaveFileDialog(L"Save AVI...", L"Video Files", {{L"MP4", L".mp4"}}, file, folder)) {
            const std::wstring chosen = fs::path(helper::toUtf8(file)).wstring();
            workspace->setFilename(chosen);
            std::lock_guard lock(mutex_);
            if (settingsPage_ && filenameRow_) {
                filenameRow_->setValue(chosen);
            }
        }
    }
    updateUI();
}

void PluginAvi::selectCodec(const std::wstring& codec)
{
    const auto workspace = activeWorkspace();
    if (!workspace) {
        return;
    }
    workspace->setCodec(helper::toUtf8(codec));
    fs::path file(workspace->filename());
    file.replace_extension(".mp4");
    workspace->setFilename(file.wstring());
    std::lock_guard lock(mutex_);
    if (settingsPage_) {
        if (filenameRow_) {
            filenameRow_->setValue(file.wstring());
        }
        if (codecRow_) {
            updatingPage_ = true;
            codecRow_->select(codec);
            updatingPage_ = false;
        }
    }
    if (codecButton_) {
        codecButton_->checkEntry(codec);
    }
}

void PluginAvi::onQualityChanged(int64_t value)
{
    if (const auto workspace = activeWorkspace()) {
        workspace->setQuality(value);
        {
            std::lock_guard lock(mutex_);
            if (bitRateRow_) {
                bitRateRow_->setValue(workspace->bitRate());
            }
        }
        updateUI();
    }
}

void PluginAvi::onUseBitRateChanged(bool value)
{
    if (const auto workspace = activeWorkspace()) {
        workspace->setUseBitRate(value);
        updateUI();
    }
}

void PluginAvi::onBitRateChanged(int64_t value)
{
    if (const auto workspace = activeWorkspace()) {
        workspace->setBitRate(value);
    }
}

void PluginAvi::onHardwareEncodingChanged(bool value)
{
    if (const auto workspace = activeWorkspace()) {
        workspace->setHardwareEncoding(value);
    }
}

} // namespace app
