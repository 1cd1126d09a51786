#include "device/FormatSettings.h"

#include "device/detail/DeviceChecks.h"
#include "vyn/ImageBuffer.h"

#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

FormatSettings::FormatSettings(const std::shared_ptr<vyn::Grabber>& grabber, const std::atomic<bool>& running)
    : deviceGrabber(grabber), running(running)
{
}

void FormatSettings::checkGrabber() const
{
    detail::checkGrabber(deviceGrabber);
}

bool FormatSettings::hasProperty(const std::string& name) const
{
    return deviceGrabber && detail::hasFeature(*deviceGrabber, name);
}

void FormatSettings::probeBinningValues()
{
    binningSkippingValues = initBinningSkippingValues(*deviceGrabber);
}

void FormatSettings::probePixelFormats()
{
    pixelFormatList = enumeratePixelFormats(*deviceGrabber);
    if (pixelFormatList.empty())
        throw std::runtime_error("No videoformats.");
    processedPixelFormatsEnabled = isProcessedPixelFormatsEnabled(*deviceGrabber);
    std::lock_guard lock(formatMutex);
    resolutionList.clear();
    framerateList.clear();
}

void FormatSettings::beginFormatProbe()
{
    ++formatProbes;
    ignorePropertyEvents = true;
}

void FormatSettings::endFormatProbe()
{
    ignorePropertyEvents = false;
    ++formatProbes;
    // The notifications of the probe's last writes were dropped or may still come with a passing value.
    try {
        readFormatCaches();
    } catch (...) {
    }
}

void FormatSettings::readFormatCaches()
{
    const uint32_t format = readPixelFormat();
    const int64_t w = readWidth(), h = readHeight(), x = readOffsetX(), y = readOffsetY();
    const BinningSkippingValue binning = readBinningSkipping();
    std::string polarization;
    try {
        polarization = polarizationMode();
    } catch (const std::exception&) {
        // an entry without a readable name: the mode stays unknown until its notification
    }
    {
        std::lock_guard lock(formatMutex);
        pixelFormatValue = format;
        cachedWidth = w, cachedHeight = h, cachedOffsetX = x, cachedOffsetY = y;
        binningSkipping = binning;
        polarizationModeText = polarization;
    }
    try {
        currentFramerate.store(readFramerate());
    } catch (const std::exception&) {
        // A device without a frame rate keeps the rate unknown.
    }
}

template <typename Read, typename Value>
bool FormatSettings::updateCache(Read read, Value& cache, bool clearResolutions)
{
    const uint64_t probes = formatProbes.load();
    if (ignorePropertyEvents)
        return false;
    Value value = read();
    std::lock_guard lock(formatMutex);
    // Read while a probe changed the format: a passing value, which the probe's own reading replaces.
    if (probes != formatProbes.load())
        return false;
    if (value == cache)
        return false;
    cache = std::move(value);
    if (clearResolutions)
        resolutionList.clear();
    framerateList.clear();
    return true;
}

bool FormatSettings::updatePixelFormat()
{
    return updateCache([this] { return readPixelFormat(); }, pixelFormatValue, true);
}

bool FormatSettings::updateWidth()
{
    return updateCache([this] { return readWidth(); }, cachedWidth, false);
}

bool FormatSettings::updateHeight()
{
    return updateCache([this] { return readHeight(); }, cachedHeight, false);
}

bool FormatSettings::updateOffsetX()
{
    return updateCache([this] { return readOffsetX(); }, cachedOffsetX, false);
}

bool FormatSettings::updateOffsetY()
{
    return updateCache([this] { return readOffsetY(); }, cachedOffsetY, false);
}

bool FormatSettings::updatePolarization()
{
    return updateCache([this] { return polarizationMode(); }, polarizationModeText, false);
}

bool FormatSettings::updateBinning()
{
    if (ignorePropertyEvents)
        return false;
    const BinningSkippingValue value = readBinningSkipping();
    std::lock_guard lock(formatMutex);
    if (value.toCode() == binningSkipping.toCode())
        return false;
    binningSkipping = value;
    resolutionList.clear();
    framerateList.clear();
    return true;
}

bool FormatSettings::updateFramerate()
{
    if (ignorePropertyEvents)
        return false;
    const double rate = readFramerate();
    if (rate == currentFramerate.load())
        return false;
    currentFramerate.store(rate);
    return true;
}

BinningSkippingValue FormatSettings::currentBinning()
{
    std::lock_guard lock(formatMutex);
    return binningSkipping;
}

std::string FormatSettings::polarizationMode()
{
    if (!processedPixelFormatsEnabled || !deviceGrabber)
        return {};
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e =
        err.isError() ? vyn::PropEnumeration{} : map.findEnumeration("PolarizationVisualizationMode", err);
    vyn::PropEnumEntry entry = err.isError() ? vyn::PropEnumEntry{} : e.selectedEntry(err);
    if (err.isError())
        return {};
    return entry.displayName(vyn::Error::defaultError());
}

std::vector<std::string> FormatSettings::polarizationModes()
{
    std::vector<std::string> modes;
    if (!processedPixelFormatsEnabled || !deviceGrabber)
        return modes;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e =
        err.isError() ? vyn::PropEnumeration{} : map.findEnumeration("PolarizationVisualizationMode", err);
    if (err.isError())
        return modes;
    for (const vyn::PropEnumEntry& entry : e.entries(vyn::Error::defaultError()))
        if (std::string name = entry.displayName(err); !err.isError())
            modes.push_back(std::move(name));
    return modes;
}

void FormatSettings::setPolarizationMode(const std::string& text)
{
    if (!processedPixelFormatsEnabled || !deviceGrabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e =
        err.isError() ? vyn::PropEnumeration{} : map.findEnumeration("PolarizationVisualizationMode", err);
    if (err.isError())
        return;
    for (const vyn::PropEnumEntry& entry : e.entries(vyn::Error::defaultError())) {
        const std::string name = entry.displayName(err);
        if (err.isError() || name != text)
            continue;
        if (!e.setSelectedEntry(entry, err))
            spdlog::error("Failed to set PolarizationVisualizationMode: {0}", text);
        return;
    }
}

} // namespace app
