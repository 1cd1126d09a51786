#include "plugins/sequence/ImageSequence2.h"

#include "ImageUtil/PixelFormatTables.h"
#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/TextUtil.h"
#include "plugin_framework/FrameConversion.h"
#include "plugin_framework/PluginContext.h"
#include "plugin_framework/PluginHelpers.h"
#include "vyn/BufferPool.h"
#include "vyn/ImageBuffer.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <stdlib.h>

namespace app {

namespace fs = std::filesystem;

namespace {

const wchar_t* const defaultPrefix = L"Image";

std::wstring zeroPadded(int64_t value, size_t width)
{
    std::wstring text = std::to_wstring(value);
    while (text.size() < width) {
        text.insert(text.begin(), L'0');
    }
    return text;
}

std::wstring extensionFor(const std::wstring& type)
{
    if (type == L"BMP") {
        return L".bmp";
    }
    if (type == L"JPEG" || type == L"JPG") {
        return L".jpg";
    }
    if (type == L"PNG") {
        return L".png";
    }
    return L".tiff";
}

} // namespace

ImageSequence2::ImageSequence2(Plugin::PluginContext* context, vyn::DeviceInfo device)
    : IWorkspace(context, std::move(device))
{
    targetDirectory_ = addString(L"targetDirectory", helper::knownFolderPath(helper::FolderPictures));
    filenamePrefix_ = addString(L"filenamePrefix", defaultPrefix);
    indexEnabled_ = addBool(L"indexEnabled", true);
    index_ = addInt(L"index", 0, 9999999, 0);
    timestampEnabled_ = addBool(L"timestampEnabled", false);
    timestampFormat_ = addString(L"timestampFormat", L"HH-MM-SS");
    millisecs_ = addBool(L"millisecs", false);
    imageFiletype_ = addString(L"imageFiletype", L"BMP");
    jpgQuality_ = addInt(L"jpgQuality", 0, 100, 100);
    hotkey_ = addString(L"hotkey", L"Space");
    intervallMinutes_ = addInt(L"intervallMinutes", 0, 60, 0);
    intervallSeconds_ = addInt(L"intervallSeconds", 0, 59, 20);
    endAfterTimeEnabled_ = addBool(L"endAfterTimeEnabled", false);
    endTimeMinutes_ = addInt(L"endTimeMinutes", 0, 60, 0);
    endTimeSeconds_ = addInt(L"endTimeSeconds", 0, 59, 20);
    endAfterFramesEnabled_ = addBool(L"endAfterFramesEnabled", false);
    endFrames_ = addInt(L"endFrames", 0, 9999999, 0);
    bufferPool_ = vyn::BufferPool::create(vyn::BufferPoolConfig{3, 0}, {}, vyn::Error::ignoreError());
}

ImageSequence2::~ImageSequence2()
{
    try {
        stopSequence();
        saveSettings();
    } catch (const std::exception& e) {
        spdlog::error("ImageSequence2::~ImageSequence2() failed: {}", e.what());
    }
}

void ImageSequence2::setDevice(const vyn::DeviceInfo& info)
{
    stopSequence();
    if (&info != &device) {
        device = info;
    }
    loadSettings();
}

void ImageSequence2::loadSettings()
{
    std::lock_guard lock(mutex_);
    settingsFile_.load(*this, device);
    validateSettings();
}

void ImageSequence2::saveSettings()
{
    std::lock_guard lock(mutex_);
    if (!settingsFile_.save(*this, device)) {
        spdlog::error("Failed to save sequence settings for device '{0}'",
                      device.uniqueName(vyn::Error::ignoreError()));
    }
}

void ImageSequence2::retire()
{
    saveSettings();
    settingsFile_.retire();
}

void ImageSequence2::revive()
{
    settingsFile_.revive();
}

void ImageSequence2::validateSettings()
{
    const std::wstring prefix = filenamePrefix_->getValue();
    if (!isValidFilenamePrefix(prefix, context->userDataFolder())) {
        spdlog::error("The image sequence's file-name prefix '{}' is not a plain file name; \"{}\" is used.",
                      helper::toUtf8(prefix), helper::toUtf8(defaultPrefix));
        filenamePrefix_->setValue(defaultPrefix);
    }
    // Names without index and time stamp would all be the same: the index keeps them apart.
    if (!indexEnabled_->getValue() && !timestampEnabled_->getValue()) {
        indexEnabled_->setValue(true);
    }
}

bool ImageSequence2::isValidFilenamePrefix(const std::wstring& text, const std::wstring& userDataFolder)
{
    if (text.empty() || text == L"." || text == L"..") {
        return false;
    }
    for (wchar_t c : text) {
        if (c == L'/' || c == L'\\' || c < 0x20) {
            return false;
        }
    }
    const fs::path name(text);
    if (name.is_absolute() || name.has_root_path() || name.filename() != name) {
        return false;
    }
    // What the file system refuses beyond that (a name too long, say) only a real file tells. The probe goes into a
    // folder made for this call alone (exclusively, so no earlier folder is reused), the name kept as it is: another
    // check may probe the same name at the same time, and whatever else the user data "tmp" folder holds stays.
    std::error_code ec;
    fs::path tmp = fs::path(userDataFolder) / "tmp";
    if (helper::writesRefused(tmp)) {
        tmp = fs::temp_directory_path(ec); // nothing is written in a user data folder that cannot be used
    }
    fs::create_directories(tmp, ec);
    std::string made = (tmp / "name-probe-XXXXXX").string();
    if (::mkdtemp(made.data()) == nullptr) {
        return false;
    }
    const fs::path folder(made);
    const fs::path test = folder / name;
    {
        std::ofstream file(test);
    }
    const bool valid = fs::is_regular_file(test, ec);
    fs::remove(test, ec);
    fs::remove(folder, ec);
    return valid;
}

int64_t ImageSequence2::now() const
{
    if (clock) {
        return clock();
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::wstring ImageSequence2::filenameAt(uint64_t number, int64_t time100ns) const
{
    std::wstring name = filenamePrefix_->getValue();
    if (indexEnabled_->getValue()) {
        name += L"_" + std::to_wstring(static_cast<uint64_t>(index_->getValue()) + number);
    }
    if (timestampEnabled_->getValue()) {
        const std::time_t seconds = static_cast<std::time_t>(time100ns / 10000000);
        std::tm local{};
        if (localtime_r(&seconds, &local)) {
            if (timestampFormat_->getValue().find(L"YY-MM-DD") != std::wstring::npos) {
                name += L" " + zeroPadded(local.tm_year + 1900, 4) + L"-" + zeroPadded(local.tm_mon + 1, 2) + L"-" +
                        zeroPadded(local.tm_mday, 2);
            }
            name += L" " + zeroPadded(local.tm_hour, 2) + L"-" + zeroPadded(local.tm_min, 2) + L"-" +
                    zeroPadded(local.tm_sec, 2);
        } else {
            spdlog::error("sequenceFilename -> localtime_s failed.");
        }
        if (millisecs_->getValue()) {
            const auto ms = static_cast<int64_t>(time100ns / 10000000.0 * 1000) % 1000;
            name += L"-" + zeroPadded(ms, 3);
        }
    }
    name += extensionFor(imageFiletype_->getValue());
    return (fs::path(targetDirectory_->getValue()) / fs::path(name)).wstring();
}

std::wstring ImageSequence2::sequenceFilename() const
{
    return filenameAt(imageCount_.load(), now() * 10000);
}

SequenceNames ImageSequence2::runNames(bool singleImage) const
{
    SequenceNames names;
    names.prefix = filenamePrefix_->getValue();
    names.index = indexEnabled_->getValue();
    names.firstNumber = static_cast<uint64_t>(index_->getValue()) + imageCount_.load();
    if (singleImage) {
        names.lastNumber = names.firstNumber;
    } else if (endAfterFramesEnabled_->getValue()) {
        // A limit of 0 still saves the first image.
        names.lastNumber = names.firstNumber + static_cast<uint64_t>(std::max<int64_t>(endFrames_->getValue(), 1)) - 1;
    }
    names.timestamp = timestampEnabled_->getValue();
    names.date = timestampFormat_->getValue().find(L"YY-MM-DD") != std::wstring::npos;
    names.millis = millisecs_->getValue();
    names.extension = extensionFor(imageFiletype_->getValue());
    return names;
}

bool ImageSequence2::confirmOverwrite(bool singleImage)
{
    if (singleImage && !askBeforeOverwrite_) {
        return true;
    }
    const fs::path folder(targetDirectory_->getValue());
    const std::wstring found = runNames(singleImage).findIn(folder);
    if (found.empty()) {
        return true;
    }
    std::wstring shown = folder.wstring();
    while (shown.size() > 1 && (shown.back() == L'/' || shown.back() == L'\\')) {
        shown.pop_back();
    }
    const bool yes = onOverwriteQuestion(shown, found);
    askBeforeOverwrite_ = !yes;
    return yes;
}

void ImageSequence2::startSequence()
{
    if (running_) {
        return;
    }
    helper::makeMissingKnownFolder(targetDirectory_->getValue(), helper::FolderPictures);
    // Asked without the lock: frames of this and the other devices go on while the question is open.
    if (!confirmOverwrite(false)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (running_) {
        return;
    }
    imageCount_ = 0;
    lastShotTime_ = now();
    startTime_ = lastShotTime_.load();
    ++run_;
    running_ = true;
    if (onSequenceStarted) {
        onSequenceStarted(*this);
    }
}

void ImageSequence2::requestSingleImage()
{
    if (running_) {
        return;
    }
    helper::makeMissingKnownFolder(targetDirectory_->getValue(), helper::FolderPictures);
    if (!confirmOverwrite(true)) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (running_) {
        return;
    }
    singleShot_ = true;
    ++run_;
    running_ = true;
}

void ImageSequence2::stopSequence()
{
    std::lock_guard lock(mutex_);
    if (running_) {
        stopLocked();
    }
}

bool ImageSequence2::imageNotWritten(uint64_t run)
{
    uint64_t failed = failedRun_.load();
    do {
        if (failed >= run) {
            return false;
        }
    } while (!failedRun_.compare_exchange_weak(failed, run));
    return true;
}

void ImageSequence2::stopRun(uint64_t run)
{
    std::lock_guard lock(mutex_);
    if (running_ && run_ == run) {
        stopLocked();
    }
}

void ImageSequence2::stopLocked()
{
    running_ = false;
    // However the run ends, the next one numbers on after the images it saved.
    index_->setValue(index_->getValue() + imageCount_.load());
    imageCount_ = 0;
    if (onSequenceStopped) {
        onSequenceStopped(*this);
    }
}

void ImageSequence2::setViewTransform(const FlipState& transform)
{
    std::lock_guard lock(transformMutex_);
    transform_ = transform;
}

FlipState ImageSequence2::viewTransform() const
{
    std::lock_guard lock(transformMutex_);
    return transform_;
}

void ImageSequence2::processFrame(const kelpix::image_descriptor& image)
{
    if (!running_) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (!running_) {
        return;
    }
    if (failedRun_ == run_) {
        stopLocked();
        return;
    }
    const int64_t time = now();
    const bool due = static_cast<uint64_t>(time - lastShotTime_) >= static_cast<uint64_t>(intervalMs()) || singleShot_;
    if (!due) {
        return;
    }
    if (onSaveImage) {
        kelpix::image_descriptor frame = image;
        std::shared_ptr<vyn::ImageBuffer> converted;
        bool ready = true;
        if (!ImageUtil::is_plain_type(image.format)) {
            frame = Plugin::convertFrame(image, bufferPool_, converted);
            if (!converted) {
                spdlog::error("Failed to snap image.");
                ready = false;
            }
        }
        if (ready) {
            std::wstring name = filenameAt(imageCount_.load(), time * 10000);
            // Names repeat within a second when only a time stamp without milliseconds tells them apart.
            const int64_t second = time / 1000;
            if (second != recentSecond_) {
                recentNames_.clear();
                recentSecond_ = second;
            }
            if (!recentNames_.insert(name).second) {
                const fs::path base(name);
                for (int n = 1;; ++n) {
                    const fs::path next = base.parent_path() / (base.stem().wstring() + L"-" + std::to_wstring(n) +
                                                                base.extension().wstring());
                    if (recentNames_.insert(next.wstring()).second) {
                        name = next.wstring();
                        break;
                    }
                }
            }
            onSaveImage(*this, frame, fs::path(name));
            if (failedRun_ == run_) {
                singleShot_ = false; // refused at once: the run ends with nothing counted for it
                stopLocked();
                return;
            }
        }
    }
    ++imageCount_;
    lastShotTime_ = time;
    if (singleShot_) {
        singleShot_ = false;
        stopLocked();
        return;
    }
    if (endAfterFramesEnabled_->getValue() && imageCount_ >= static_cast<uint64_t>(endFrames_->getValue())) {
        stopLocked();
    }
    if (running_ && endAfterTimeEnabled_->getValue() &&
        time - startTime_ >= endTimeMinutes_->getValue() * 60000 + endTimeSeconds_->getValue() * 1000) {
        stopLocked();
    }
}

std::wstring ImageSequence2::summaryText() const
{
    const uint32_t frames = remainingFrames();
    int64_t secs = endTimeTotalSeconds();
    if (running_) {
        secs -= (now() - startTime_) / 1000;
    }
    secs = std::max<int64_t>(secs, 0);
    const std::wstring m = std::to_wstring(secs / 60), s = std::to_wstring(secs % 60);
    const bool byFrames = endAfterFramesEnabled_->getValue(), byTime = endAfterTimeEnabled_->getValue();
    if (byFrames && byTime) {
        return L"After " + std::to_wstring(frames) + L" more frames or after " + m + L" minutes and " + s +
               L" seconds.";
    }
    if (byFrames) {
        return L"After " + std::to_wstring(frames) + L" more frames.";
    }
    if (byTime) {
        return L"After " + m + L" minutes and " + s + L" seconds.";
    }
    return L"On user request";
}

int64_t ImageSequence2::timeToNextMs() const
{
    if (!running_) {
        return 0;
    }
    return std::max<int64_t>(0, intervalMs() + lastShotTime_ - now());
}

uint32_t ImageSequence2::remainingFrames() const
{
    return static_cast<uint32_t>(std::max<int64_t>(0, endFrames_->getValue() - imageCount_.load()));
}

uint32_t ImageSequence2::intervalSeconds() const
{
    return static_cast<uint32_t>(intervallMinutes_->getValue() * 60 + intervallSeconds_->getValue());
}

int64_t ImageSequence2::intervalMs() const
{
    return intervallMinutes_->getValue() * 60000 + intervallSeconds_->getValue() * 1000;
}

uint32_t ImageSequence2::endTimeTotalSeconds() const
{
    return static_cast<uint32_t>(endTimeMinutes_->getValue() * 60 + endTimeSeconds_->getValue());
}

// clang-format off
std::wstring ImageSequence2::targetDirectory() const { return targetDirectory_->getValue(); }
std::wstring ImageSequence2::filenamePrefix() const { return filenamePrefix_->getValue(); }
bool ImageSequence2::indexEnabled() const { return indexEnabled_->getValue(); }
int64_t ImageSequence2::index() const { return index_->getValue(); }
bool ImageSequence2::timestampEnabled() const { return timestampEnabled_->getValue(); }
std::wstring ImageSequence2::timestampFormat() const { return timestampFormat_->getValue(); }
bool ImageSequence2::millisecs() const { return millisecs_->getValue(); }
std::wstring ImageSequence2::imageFiletype() const { return imageFiletype_->getValue(); }
int64_t ImageSequence2::jpgQuality() const { return jpgQuality_->getValue(); }
std::wstring ImageSequence2::hotkey() const { return hotkey_->getValue(); }
int64_t ImageSequence2::intervallMinutes() const { return intervallMinutes_->getValue(); }
int64_t ImageSequence2::intervallSeconds() const { return intervallSeconds_->getValue(); }
bool ImageSequence2::endAfterTimeEnabled() const { return endAfterTimeEnabled_->getValue(); }
int64_t ImageSequence2::endTimeMinutes() const { return endTimeMinutes_->getValue(); }
int64_t ImageSequence2::endTimeSeconds() const { return endTimeSeconds_->getValue(); }
bool ImageSequence2::endAfterFramesEnabled() const { return endAfterFramesEnabled_->getValue(); }
int64_t ImageSequence2::endFrames() const { return endFrames_->getValue(); }
// clang-format on

#define VANTREL_SEQUENCE_SETTER(name, type, parameter)                                                                 \
    void ImageSequence2::name(type value)                                                                              \
    {                                                                                                                  \
        std::lock_guard lock(mutex_);                                                                                  \
        parameter->setValue(value);                                                                                    \
    }

VANTREL_SEQUENCE_SETTER(setTargetDirectory, const std::wstring&, targetDirectory_)
VANTREL_SEQUENCE_SETTER(setIndexEnabled, bool, indexEnabled_)
VANTREL_SEQUENCE_SETTER(setIndex, int64_t, index_)
VANTREL_SEQUENCE_SETTER(setTimestampEnabled, bool, timestampEnabled_)
VANTREL_SEQUENCE_SETTER(setTimestampFormat, const std::wstring&, timestampFormat_)
VANTREL_SEQUENCE_SETTER(setMillisecs, bool, millisecs_)
VANTREL_SEQUENCE_SETTER(setImageFiletype, const std::wstring&, imageFiletype_)
VANTREL_SEQUENCE_SETTER(setJpgQuality, int64_t, jpgQuality_)
VANTREL_SEQUENCE_SETTER(setHotkey, const std::wstring&, hotkey_)
VANTREL_SEQUENCE_SETTER(setIntervallMinutes, int64_t, intervallMinutes_)
VANTREL_SEQUENCE_SETTER(setIntervallSeconds, int64_t, intervallSeconds_)
VANTREL_SEQUENCE_SETTER(setEndAfterTimeEnabled, bool, endAfterTimeEnabled_)
VANTREL_SEQUENCE_SETTER(setEndTimeMinutes, int64_t, endTimeMinutes_)
VANTREL_SEQUENCE_SETTER(setEndTimeSeconds, int64_t, endTimeSeconds_)
VANTREL_SEQUENCE_SETTER(setEndAfterFramesEnabled, bool, endAfterFramesEnabled_)
VANTREL_SEQUENCE_SETTER(setEndFrames, int64_t, endFrames_)

#undef VANTREL_SEQUENCE_SETTER

bool ImageSequence2::setFilenamePrefix(const std::wstring& value)
{
    if (!isValidFilenamePrefix(value, context->userDataFolder())) {
        return false;
    }
    std::lock_guard lock(mutex_);
    filenamePrefix_->setValue(value);
    return true;
}

} // namespace app
