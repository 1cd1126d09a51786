#include "device/VideoFormatSettings.h"

#include "device/detail/DeviceChecks.h"
#include "vyn/ImageBuffer.h"

#include "ImageUtil/PixelFormatTables.h"
#include "helper/TextUtil.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <spdlog/spdlog.h>

namespace app {

namespace {

using Size = std::pair<int64_t, int64_t>;

const Size resolutionPresets[] = {{160, 120},   {320, 240},   {640, 480},   {1024, 768},  {1032, 768},
                                  {1280, 720},  {1284, 720},  {1280, 960},  {1284, 960},  {1600, 1200},
                                  {1608, 1200}, {1920, 1080}, {2048, 1536}, {2052, 1536}, {2560, 1920},
                                  {2568, 1440}, {2568, 1920}, {2592, 1944}, {3444, 1440}, {3840, 2160},
                                  {4000, 3000}, {4104, 2160}, {5120, 3840}, {5424, 5360}, {7716, 5360}};
const Size analogResolutionPresets[] = {{320, 240}, {640, 240}, {640, 480}, {720, 240}, {720, 480},
                                        {720, 288}, {720, 576}, {768, 288}, {768, 576}};

enum Group { Bayer, Yuv, Bgr, Mono, Other };

Group groupOf(uint32_t code)
{
    switch (code) {
    case VYN_PIXELFORMAT_BAYER_GR8:
    case VYN_PIXELFORMAT_BAYER_RG8:
    case VYN_PIXELFORMAT_BAYER_GB8:
    case VYN_PIXELFORMAT_BAYER_BG8:
    case VYN_PIXELFORMAT_BAYER_BG10P:
    case VYN_PIXELFORMAT_BAYER_GB10P:
    case VYN_PIXELFORMAT_BAYER_GR10P:
    case VYN_PIXELFORMAT_BAYER_RG10P:
    case VYN_PIXELFORMAT_BAYER_GR12_PACKED:
    case VYN_PIXELFORMAT_BAYER_RG12_PACKED:
    case VYN_PIXELFORMAT_BAYER_GB12_PACKED:
    case VYN_PIXELFORMAT_BAYER_BG12_PACKED:
    case VYN_PIXELFORMAT_BAYER_BG12P:
    case VYN_PIXELFORMAT_BAYER_GB12P:
    case VYN_PIXELFORMAT_BAYER_GR12P:
    case VYN_PIXELFORMAT_BAYER_RG12P:
    case VYN_PIXELFORMAT_BAYER_GR16:
    case VYN_PIXELFORMAT_BAYER_RG16:
    case VYN_PIXELFORMAT_BAYER_GB16:
    case VYN_PIXELFORMAT_BAYER_BG16:
    case VYN_PIXELFORMAT_LIB_POLARIZED8:
    case VYN_PIXELFORMAT_LIB_POLARIZED10P:
    case VYN_PIXELFORMAT_LIB_POLARIZED12P:
    case VYN_PIXELFORMAT_LIB_POLARIZED16:
        return Bayer;
    case VYN_PIXELFORMAT_YCBCR411_8_CBYYCRYY:
    case VYN_PIXELFORMAT_YCBCR411_8:
    case VYN_PIXELFORMAT_YUV422_8:
    case VYN_PIXELFORMAT_YCBCR422_8:
        return Yuv;
    case VYN_PIXELFORMAT_BGR8:
    case VYN_PIXELFORMAT_BGRA8:
    case VYN_PIXELFORMAT_BGRA16:
        return Bgr;
    case VYN_PIXELFORMAT_MONO8:
    case VYN_PIXELFORMAT_MONO10P:
    case VYN_PIXELFORMAT_MONO12_PACKED:
    case VYN_PIXELFORMAT_MONO12P:
    case VYN_PIXELFORMAT_MONO16:
        return Mono;
    default:
        return Other;
    }
}

bool isProcessedCode(int64_t code)
{
    return code == VYN_PIXELFORMAT_LIB_MONO8 || code == VYN_PIXELFORMAT_LIB_BAYER_BG8;
}

uint64_t pack(int64_t w, int64_t h)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(w)) | (static_cast<uint64_t>(static_cast<uint32_t>(h)) << 32);
}

int64_t unpackWidth(uint64_t r)
{
    return static_cast<int32_t>(r & VYN_PIXELFORMAT_INVALID);
}

int64_t unpackHeight(uint64_t r)
{
    return static_cast<int32_t>(r >> 32);
}

[[noreturn]] void fail(const std::string& prefix, const vyn::Error& err)
{
    throw std::runtime_error(prefix + err.message());
}

vyn::PropertyMap mapOrThrow(vyn::Grabber& grabber)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber.devicePropertyMap(err);
    if (err.isError())
        fail("Failed to get PropertyMap: ", err);
    return map;
}

// Range of an integer feature with an increment that is never 0 (a value set counts as increment 1).
struct Range {
    int64_t min = 0, max = 0, inc = 1;
    bool valueSet = false;
};
Range rangeOf(const vyn::PropInteger& p, vyn::Error& err)
{
    Range r;
    r.min = p.minimum(err);
    r.max = p.maximum(err);
    r.valueSet = p.incrementMode(vyn::Error::ignoreError()) == vyn::PropIncrementMode::ValueSet;
    if (!r.valueSet)
        r.inc = p.increment(err);
    if (r.inc <= 0)
        r.inc = 1;
    return r;
}

// The maximum that still stands for the whole sensor is divided by the binning factor; one that already
// reflects the binning is left alone.
void applySensorRule(vyn::PropertyMap& map, Range& w, Range& h, int hFactor, int vFactor)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropInteger sw = map.findInteger("SensorWidth", err);
    if (!err.isError() && !sw.isEmpty() && sw.getValue(vyn::Error::ignoreError()) == w.max)
        w.max /= std::max(hFactor, 1);
    vyn::PropInteger sh = map.findInteger("SensorHeight", err);
    if (!err.isError() && !sh.isEmpty() && sh.getValue(vyn::Error::ignoreError()) == h.max)
        h.max /= std::max(vFactor, 1);
}

// Writes a writable feature whose device value differs; compared with the device, not the cache, since a
// notification may still be on its way.
void writeIfChanged(vyn::PropertyMap& map, const char* feature, int64_t value, int64_t current, const char* prefix)
{
    if (value == current)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropInteger p = map.findInteger(feature, err);
    if (err.isError() || p.isEmpty() || p.isReadOnly(vyn::Error::followLibraryBehavior()))
        return;
    if (!p.setValue(value, err))
        fail(prefix, err);
}

} // namespace

using detail::hasFeature;

VideoFormatSettings::VideoFormatSettings(const std::shared_ptr<vyn::Grabber>& grabber, const std::atomic<bool>& running,
                                         std::function<void()> afterProbe)
    : deviceGrabber(grabber), running(running), afterProbe(std::move(afterProbe))
{
}

void VideoFormatSettings::checkGrabber() const
{
    detail::checkGrabber(deviceGrabber);
}

void VideoFormatSettings::probePixelFormats()
{
    pixelFormatList = enumeratePixelFormats(*deviceGrabber);
    if (pixelFormatList.empty())
        throw std::runtime_error("No videoformats.");
    processedPixelFormatsEnabled = isProcessedPixelFormatsEnabled(*deviceGrabber);
    std::lock_guard lock(formatMutex);
    resolutionList.clear();
    ++changes;
}

void VideoFormatSettings::beginFormatProbe()
{
    ++formatProbes;
    ignorePropertyEvents = true;
}

void VideoFormatSettings::endFormatProbe()
{
    ignorePropertyEvents = false;
    ++formatProbes;
    // The notifications of the probe's last writes were dropped or may still come with a passing value.
    try {
        readCaches();
        if (afterProbe)
            afterProbe();
    } catch (...) {
    }
}

void VideoFormatSettings::readCaches()
{
    const uint32_t format = readPixelFormat();
    const int64_t w = readWidth(), h = readHeight(), x = readOffsetX(), y = readOffsetY();
    std::string polarization;
    try {
        polarization = polarizationMode();
    } catch (const std::exception&) {
        // an entry without a readable name: the mode stays unknown until its notification
    }
    std::lock_guard lock(formatMutex);
    pixelFormatValue = format;
    cachedWidth = w, cachedHeight = h, cachedOffsetX = x, cachedOffsetY = y;
    polarizationModeText = polarization;
}

template <typename Read, typename Value>
bool VideoFormatSettings::updateCache(Read read, Value& cache, bool clearResolutions)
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
    ++changes;
    return true;
}

bool VideoFormatSettings::updatePixelFormat()
{
    return updateCache([this] { return readPixelFormat(); }, pixelFormatValue, true);
}

bool VideoFormatSettings::updateWidth()
{
    return updateCache([this] { return readWidth(); }, cachedWidth, false);
}

bool VideoFormatSettings::updateHeight()
{
    return updateCache([this] { return readHeight(); }, cachedHeight, false);
}

bool VideoFormatSettings::updateOffsetX()
{
    return updateCache([this] { return readOffsetX(); }, cachedOffsetX, false);
}

bool VideoFormatSettings::updateOffsetY()
{
    return updateCache([this] { return readOffsetY(); }, cachedOffsetY, false);
}

bool VideoFormatSettings::updatePolarization()
{
    return updateCache([this] { return polarizationMode(); }, polarizationModeText, false);
}

void VideoFormatSettings::clearResolutions()
{
    std::lock_guard lock(formatMutex);
    resolutionList.clear();
}

std::vector<uint32_t> VideoFormatSettings::enumeratePixelFormats(vyn::Grabber& grabber)
{
    vyn::PropertyMap map = mapOrThrow(grabber);
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropEnumeration pf = map.findEnumeration("PixelFormat", err);
    if (err.isError())
        fail("PixelFormat does not exist: ", err);
    const std::vector<vyn::PropEnumEntry> entries = pf.entries(err);
    if (err.isError())
        fail("PixelFormat has no entries: ", err);
    std::vector<uint32_t> groups[5];
    for (const vyn::PropEnumEntry& entry : entries) {
        const int64_t value = entry.intValue(err);
        if (err.isError() || value == -1 || value == VYN_PIXELFORMAT_INVALID)
            continue;
        const auto code = static_cast<uint32_t>(value);
        groups[groupOf(code)].push_back(code);
    }
    std::vector<uint32_t> result;
    for (int g = Bayer; g <= Mono; ++g) {
        std::stable_sort(groups[g].begin(), groups[g].end(), [](uint32_t a, uint32_t b) {
            return vyn::pixelFormatBitsPerPixel(a) < vyn::pixelFormatBitsPerPixel(b);
        });
        result.insert(result.end(), groups[g].begin(), groups[g].end());
    }
    if (isProcessedPixelFormatsEnabled(grabber) || hasVideoNorm(grabber))
        setProcessedPixelFormatsEnabled(grabber, true);
    else
        result.insert(result.end(), groups[Other].begin(), groups[Other].end());
    return result;
}

bool VideoFormatSettings::isProcessedPixelFormatsEnabled(vyn::Grabber& grabber)
{
    vyn::PropertyMap map = grabber.devicePropertyMap(vyn::Error::followLibraryBehavior());
    vyn::PropBoolean sw = map.findBoolean("ProcessedPixelFormatsEnable", vyn::Error::ignoreError());
    vyn::PropEnumeration pf = map.findEnumeration("PixelFormat", vyn::Error::ignoreError());
    if (sw.isEmpty() || pf.isEmpty())
        return false;
    for (const vyn::PropEnumEntry& entry : pf.entries(vyn::Error::ignoreError()))
        if (isProcessedCode(entry.intValue(vyn::Error::ignoreError())))
            return true;
    return false;
}

void VideoFormatSettings::setProcessedPixelFormatsEnabled(vyn::Grabber& grabber, bool enable)
{
    if (!isProcessedPixelFormatsEnabled(grabber))
        return;
    vyn::PropertyMap map = grabber.devicePropertyMap(vyn::Error::followLibraryBehavior());
    vyn::PropBoolean sw = map.findBoolean("ProcessedPixelFormatsEnable", vyn::Error::ignoreError());
    vyn::PropEnumeration pf = map.findEnumeration("PixelFormat", vyn::Error::ignoreError());
    vyn::Error err(vyn::ErrorMode::Record);
    const bool value = sw.getValue(err);
    if (err.isError())
        return;
    if (value != enable && !sw.setValue(enable, err))
        return;
    pf.setIntValue(int64_t(vyn::PixelFormat::BGRa8), vyn::Error::ignoreError());
}

bool VideoFormatSettings::hasVideoNorm(vyn::Grabber& grabber)
{
    return hasFeature(grabber, "VideoNorm");
}

std::set<std::pair<int64_t, int64_t>> VideoFormatSettings::valid_value_set_resolutions(vyn::Grabber& grabber,
                                                                                       vyn::PropInteger& width,
                                                                                       vyn::PropInteger& height)
{
    std::set<std::pair<int64_t, int64_t>> result;
    vyn::Error& ignore = vyn::Error::ignoreError();
    if (width.incrementMode(ignore) != vyn::PropIncrementMode::ValueSet ||
        height.incrementMode(ignore) != vyn::PropIncrementMode::ValueSet)
        return result;

    const bool wasStreaming = grabber.isStreaming();
    bool wasAcquiring = false;
    std::shared_ptr<vyn::Sink> sink;
    std::shared_ptr<vyn::Display> display;
    if (wasStreaming) {
        wasAcquiring = grabber.isAcquisitionActive();
        sink = grabber.sink(ignore);
        display = grabber.display(ignore);
        vyn::Error err(vyn::ErrorMode::Record);
        if (!grabber.streamStop(err)) {
            spdlog::error("valid_value_set_resolutions failed to stop stream: {}", err.message());
            return {};
        }
    }
    vyn::PropertyMap map = grabber.devicePropertyMap(ignore);
    const int64_t w0 = width.getValue(ignore), h0 = height.getValue(ignore);
    const int64_t x0 = map.getValueInt64("OffsetX", ignore), y0 = map.getValueInt64("OffsetY", ignore);
    // Whatever happens during the probe, the device ends with its size, offsets and stream as they were.
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    } restore{[&] {
        width.setValue(w0, ignore);
        height.setValue(h0, ignore);
        map.setValue("OffsetX", x0, ignore);
        map.setValue("OffsetY", y0, ignore);
        if (wasStreaming) {
            vyn::Error err(vyn::ErrorMode::Record);
            if (!grabber.streamSetup(sink, display,
                                     wasAcquiring ? vyn::StreamSetupOption::AcquisitionStart
                                                  : vyn::StreamSetupOption::DeferAcquisitionStart,
                                     err))
                spdlog::error("valid_value_set_resolutions failed to restart stream: {}", err.message());
        }
    }};
    for (int64_t w : width.validValueSet(ignore)) {
        if (!width.setValue(w, ignore))
            continue;
        for (int64_t h : height.validValueSet(vyn::Error::followLibraryBehavior())) {
            if (!height.setValue(h, ignore))
                continue;
            vyn::Error err(vyn::ErrorMode::Record);
            const int64_t rw = width.getValue(err);
            if (err.isError())
                continue;
            const int64_t rh = height.getValue(err);
            if (!err.isError())
                result.insert({rw, rh});
        }
    }
    return result;
}

std::vector<uint64_t> VideoFormatSettings::enumerateResolutions(vyn::Grabber& grabber, int hFactor, int vFactor)
{
    vyn::PropertyMap map = mapOrThrow(grabber);
    vyn::PropInteger w = map.findInteger("Width", vyn::Error::followLibraryBehavior());
    vyn::PropInteger h = map.findInteger("Height", vyn::Error::followLibraryBehavior());
    Range wr = rangeOf(w, vyn::Error::followLibraryBehavior());
    Range hr = rangeOf(h, vyn::Error::followLibraryBehavior());
    applySensorRule(map, wr, hr, hFactor, vFactor);
    const bool videoNorm = hasVideoNorm(grabber);
    const Size maximum{wr.max, hr.max};
    const bool isPreset =
        std::find(std::begin(resolutionPresets), std::end(resolutionPresets), maximum) != std::end(resolutionPresets);
    std::vector<Size> candidates;
    if (videoNorm)
        candidates.assign(std::begin(analogResolutionPresets), std::end(analogResolutionPresets));
    else
        candidates.assign(std::begin(resolutionPresets), std::end(resolutionPresets));
    if (!videoNorm && !isPreset)
        candidates.push_back(maximum);

    std::vector<Size> sizes;
    const auto valueSet = valid_value_set_resolutions(grabber, w, h);
    if (!valueSet.empty()) {
        for (const Size& c : candidates)
            if (valueSet.count(c))
                sizes.push_back(c);
        if (sizes.size() < 5 && valueSet.size() >= 5 && valueSet.size() <= 49)
            sizes.assign(valueSet.begin(), valueSet.end());
    } else {
        for (const auto& [cw, ch] : candidates)
            if (cw >= wr.min && cw <= wr.max && ch >= hr.min && ch <= hr.max && cw % wr.inc == 0 && ch % hr.inc == 0)
                sizes.push_back({cw, ch});
    }
    std::vector<uint64_t> result;
    for (const auto& [sw, sh] : sizes)
        result.push_back(pack(sw, sh));
    return result;
}

std::vector<uint64_t> VideoFormatSettings::resolutions(const BinningSkippingValue& factors)
{
    std::vector<uint64_t> list;
    {
        std::lock_guard lock(formatMutex);
        list = resolutionList;
    }
    if (list.empty()) {
        // Built without formatMutex: the probe may stop the stream, which waits for a frame callback that may
        // be waiting for the format caches.
        checkGrabber();
        beginFormatProbe();
        try {
            list = enumerateResolutions(*deviceGrabber, std::max(factors.horizontal, 1), std::max(factors.vertical, 1));
        } catch (...) {
            endFormatProbe();
            throw;
        }
        endFormatProbe();
    }
    std::lock_guard lock(formatMutex);
    if (resolutionList.empty())
        resolutionList = list;
    const uint64_t current = pack(cachedWidth, cachedHeight);
    if (std::find(list.begin(), list.end(), current) == list.end())
        list.push_back(current);
    std::sort(list.begin(), list.end(), [](uint64_t a, uint64_t b) {
        return static_cast<uint32_t>(unpackWidth(a) * unpackHeight(a)) <
               static_cast<uint32_t>(unpackWidth(b) * unpackHeight(b));
    });
    return list;
}

void VideoFormatSettings::fitResolution(int64_t& width, int64_t& height, const BinningSkippingValue& b)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map;
    if (deviceGrabber)
        map = deviceGrabber->devicePropertyMap(err);
    if (!deviceGrabber || err.isError()) {
        const int64_t want = width * height;
        int64_t best = -1;
        for (uint64_t r : resolutions(b)) {
            const int64_t diff = std::llabs(unpackWidth(r) * unpackHeight(r) - want);
            if (best < 0 || diff < best) {
                best = diff;
                width = unpackWidth(r);
                height = unpackHeight(r);
            }
        }
        return;
    }
    vyn::PropInteger w = map.findInteger("Width", vyn::Error::followLibraryBehavior());
    vyn::PropInteger h = map.findInteger("Height", vyn::Error::followLibraryBehavior());
    Range wr = rangeOf(w, vyn::Error::ignoreError());
    Range hr = rangeOf(h, vyn::Error::ignoreError());
    if (wr.valueSet && hr.valueSet) {
        int64_t best = -1;
        const int64_t wantW = width, wantH = height;
        for (const auto& [sw, sh] : valid_value_set_resolutions(*deviceGrabber, w, h)) {
            const auto d = static_cast<int64_t>(
                std::sqrt(double((wantH - sh) * (wantH - sh)) + double((wantW - sw) * (wantW - sw))));
            if (best < 0 || d < best) {
                best = d;
                width = sw;
                height = sh;
            }
        }
    } else {
        applySensorRule(map, wr, hr, std::max(b.horizontal, 1), std::max(b.vertical, 1));
        if (wr.min < width && width < wr.max)
            width -= width % wr.inc;
        if (hr.min < height && height < hr.max)
            height -= height % hr.inc;
    }
    width = std::min(std::max(width, wr.min), wr.max);
    height = std::min(std::max(height, hr.min), hr.max);
}

void VideoFormatSettings::setPixelformat(std::string name)
{
    spdlog::info("setPixelformat: {}", name);
    checkGrabber();
    if (running)
        throw std::runtime_error("setVideoformat: Option is not available in live mode");
    vyn::PropertyMap map = mapOrThrow(*deviceGrabber);
    vyn::Error err(vyn::ErrorMode::Record);
    if (name == vyn::pixelFormatName(readPixelFormat()))
        return;
    vyn::PropEnumeration pf = map.findEnumeration("PixelFormat", err);
    if (err.isError())
        fail("PixelFormat does not exist: ", err);
    const std::vector<vyn::PropEnumEntry> entries = pf.entries(err);
    if (err.isError())
        fail("PixelFormat has no entries: ", err);
    for (const vyn::PropEnumEntry& entry : entries) {
        const int64_t value = entry.intValue(err);
        if (err.isError() || vyn::pixelFormatName(static_cast<uint32_t>(value)) != name)
            continue;
        if (!pf.setIntValue(value, err))
            fail("set_videoformat: ", err);
        // The lists of the old format must not answer before the device's notification arrives.
        std::lock_guard lock(formatMutex);
        resolutionList.clear();
        ++changes;
        return;
    }
}

void VideoFormatSettings::setResolution(int64_t width, int64_t height)
{
    spdlog::info("setResolution: {}x{} ", width, height);
    checkGrabber();
    if (running)
        throw std::runtime_error("setVideoformat: Option is not available in live mode");
    vyn::PropertyMap map = mapOrThrow(*deviceGrabber);
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropEnumeration centre = map.findEnumeration("OffsetAutoCenter", err);
    if (!err.isError() && !centre.isEmpty() && !centre.setValue("On", err))
        fail("Failed to set OffsetAutoCenter: ", err);
    writeIfChanged(map, "Width", width, readWidth(), "set_videoformat: ");
    writeIfChanged(map, "Height", height, readHeight(), "set_videoformat: ");
}

void VideoFormatSettings::setOffset(int64_t x, int64_t y)
{
    spdlog::info("setOffset: {}x{} ", x, y);
    checkGrabber();
    if (running)
        throw std::runtime_error("setOffset: Option is not available in live mode");
    vyn::PropertyMap map = mapOrThrow(*deviceGrabber);
    vyn::Error err(vyn::ErrorMode::Record);
    if (!map.setValue("OffsetAutoCenter", "Off", err))
        fail("Failed to set OffsetAutoCenter: ", err);
    writeIfChanged(map, "OffsetX", x, readOffsetX(), "setOffset: ");
    writeIfChanged(map, "OffsetY", y, readOffsetY(), "setOffset: ");
}

VideoFormat VideoFormatSettings::reasonableVideoformat(const BinningSkippingValue& binning)
{
    if (running)
        throw std::runtime_error("reasonableVideoformat: Option is not available in live mode");
    const bool colour = std::any_of(pixelFormatList.begin(), pixelFormatList.end(), [](uint32_t c) {
        return c != VYN_PIXELFORMAT_MONO12_PACKED && c != VYN_PIXELFORMAT_MONO8 && c != VYN_PIXELFORMAT_MONO10P && c != VYN_PIXELFORMAT_MONO12P && c != VYN_PIXELFORMAT_MONO16;
    });
    const uint32_t* taken = nullptr;
    for (const uint32_t& code : pixelFormatList) {
        const std::string name = vyn::pixelFormatName(code);
        if (!colour || (name.find("Mono") == std::string::npos && name.find("mono") == std::string::npos)) {
            taken = &code;
            break;
        }
    }
    VideoFormat result;
    if (taken) {
        setPixelformat(vyn::pixelFormatName(*taken));
        uint64_t best = 0;
        int64_t bestPixels = 0;
        for (uint64_t r : resolutions(binning)) {
            const int64_t pixels = unpackWidth(r) * unpackHeight(r);
            if (pixels > bestPixels) {
                bestPixels = pixels;
                best = r;
            }
        }
        result = VideoFormat(*taken, unpackWidth(best), unpackHeight(best));
    }
    if (!taken || result.width == 0 || result.height == 0) {
        const std::vector<uint64_t> list = resolutions(binning);
        const uint64_t first = list.empty() ? 0 : list.front();
        result =
            VideoFormat(pixelFormatList.empty() ? 0 : pixelFormatList.front(), unpackWidth(first), unpackHeight(first));
    }
    return result;
}

VideoFormat VideoFormatSettings::videoformat()
{
    return VideoFormat(pixelFormat(), width(), height());
}

std::wstring VideoFormatSettings::videoformatName()
{
    return helper::toWide(vyn::pixelFormatName(pixelFormat()));
}

std::vector<std::string> VideoFormatSettings::pixelFormatNames() const
{
    std::vector<std::string> names;
    for (uint32_t code : pixelFormatList)
        if (std::string name = vyn::pixelFormatName(code); !name.empty())
            names.push_back(std::move(name));
    return names;
}

int VideoFormatSettings::getImageType()
{
    return ImageUtil::to_image_type(pixelFormat());
}

uint32_t VideoFormatSettings::pixelFormat()
{
    std::lock_guard lock(formatMutex);
    return pixelFormatValue;
}

int64_t VideoFormatSettings::width()
{
    std::lock_guard lock(formatMutex);
    return cachedWidth;
}

int64_t VideoFormatSettings::height()
{
    std::lock_guard lock(formatMutex);
    return cachedHeight;
}

int64_t VideoFormatSettings::offsetX()
{
    std::lock_guard lock(formatMutex);
    return cachedOffsetX;
}

int64_t VideoFormatSettings::offsetY()
{
    std::lock_guard lock(formatMutex);
    return cachedOffsetY;
}

namespace {
int64_t readInt(vyn::Grabber* grabber, const char* feature)
{
    if (!grabber)
        return 0;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber->devicePropertyMap(err);
    if (err.isError())
        return 0;
    return map.getValueInt64(feature, vyn::Error::ignoreError());
}
} // namespace

uint32_t VideoFormatSettings::readPixelFormat()
{
    return static_cast<uint32_t>(readInt(deviceGrabber.get(), "PixelFormat"));
}

int64_t VideoFormatSettings::readWidth()
{
    return readInt(deviceGrabber.get(), "Width");
}

int64_t VideoFormatSettings::readHeight()
{
    return readInt(deviceGrabber.get(), "Height");
}

int64_t VideoFormatSettings::readOffsetX()
{
    return readInt(deviceGrabber.get(), "OffsetX");
}

int64_t VideoFormatSettings::readOffsetY()
{
    return readInt(deviceGrabber.get(), "OffsetY");
}

std::string VideoFormatSettings::polarizationMode()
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
    return entry.displayName(vyn::Error::followLibraryBehavior());
}

std::vector<std::string> VideoFormatSettings::polarizationModes()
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
    for (const vyn::PropEnumEntry& entry : e.entries(vyn::Error::followLibraryBehavior()))
        if (std::string name = entry.displayName(err); !err.isError())
            modes.push_back(std::move(name));
    return modes;
}

void VideoFormatSettings::setPolarizationMode(const std::string& text)
{
    if (!processedPixelFormatsEnabled || !deviceGrabber)
        return;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e =
        err.isError() ? vyn::PropEnumeration{} : map.findEnumeration("PolarizationVisualizationMode", err);
    if (err.isError())
        return;
    for (const vyn::PropEnumEntry& entry : e.entries(vyn::Error::followLibraryBehavior())) {
        const std::string name = entry.displayName(err);
        if (err.isError() || name != text)
            continue;
        if (!e.setSelectedEntry(entry, err))
            spdlog::error("Failed to set PolarizationVisualizationMode: {0}", text);
        return;
    }
}

} // namespace app
