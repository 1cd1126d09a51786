#include "device/FramerateBinning.h"

#include "device/detail/DeviceChecks.h"
#include "vyn/ImageBuffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace app {

namespace {

// A display name such as "30 fps" as a number: leading blanks skipped, the longest numeric prefix taken, always
// in the C locale whatever the user's locale. False when the text does not start with a number.
bool parseRate(const std::string& text, double& value)
{
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    while (begin != end && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    if (begin != end && *begin == '+')
        ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && ptr != begin;
}

double rateOrThrow(const std::string& text)
{
    double value = 0;
    if (!parseRate(text, value))
        throw std::invalid_argument("invalid stod argument");
    return value;
}

double stepFor(double v)
{
    if (v < 6)
        return 1;
    if (v < 10)
        return 2;
    if (v < 30)
        return 5;
    if (v < 60)
        return 10;
    if (v < 100)
        return 20;
    if (v < 500)
        return 50;
    if (v < 1000)
        return 250;
    return 500;
}

void enumerate_enum_values(vyn::PropEnumeration& e, std::vector<BinningSkippingValue>& list, int32_t kind)
{
    const int64_t current = e.getIntValue(vyn::Error::followLibraryBehavior());
    for (const vyn::PropEnumEntry& entry : e.entries(vyn::Error::followLibraryBehavior())) {
        const int64_t c = entry.intValue(vyn::Error::followLibraryBehavior());
        vyn::Error err(vyn::ErrorMode::Record);
        if (e.setIntValue(c, err) && e.getIntValue(vyn::Error::ignoreError()) == c) {
            BinningSkippingValue mode(static_cast<int32_t>(c), static_cast<int32_t>(c), kind);
            mode.legacyEnumeration = true;
            list.push_back(mode);
        }
    }
    e.setIntValue(current, vyn::Error::ignoreError());
}

bool writeAndReadBack(vyn::PropInteger& p, int64_t value)
{
    vyn::Error err(vyn::ErrorMode::Record);
    if (!p.setValue(value, err))
        return false;
    const int64_t back = p.getValue(err);
    return !err.isError() && back == value;
}

void enumerate_binning_values(vyn::PropInteger& horizontal, vyn::PropInteger& vertical,
                              std::vector<BinningSkippingValue>& list, int32_t kind)
{
    try {
        vyn::Error err(vyn::ErrorMode::Record);
        if (!horizontal.isEmpty() && !vertical.isEmpty()) {
            const auto hs = FramerateBinning::getIntegerValues(horizontal);
            const auto vs = FramerateBinning::getIntegerValues(vertical);
            const int64_t h0 = horizontal.getValue(vyn::Error::followLibraryBehavior());
            const int64_t v0 = vertical.getValue(vyn::Error::followLibraryBehavior());
            for (int64_t h : hs)
                for (int64_t v : vs) {
                    if (!horizontal.setValue(h, err) || !vertical.setValue(v, err))
                        continue;
                    if (horizontal.getValue(err) == h && !err.isError() && vertical.getValue(err) == v &&
                        !err.isError())
                        list.emplace_back(static_cast<int32_t>(h), static_cast<int32_t>(v), kind);
                }
            horizontal.setValue(h0, err);
            vertical.setValue(v0, err);
        } else if (!horizontal.isEmpty()) {
            const auto hs = FramerateBinning::getIntegerValues(horizontal);
            const int64_t h0 = horizontal.getValue(vyn::Error::followLibraryBehavior());
            for (int64_t h : hs)
                if (writeAndReadBack(horizontal, h))
                    list.emplace_back(static_cast<int32_t>(h), 1, kind);
            horizontal.setValue(h0, err);
        } else if (!vertical.isEmpty()) {
            const auto vs = FramerateBinning::getIntegerValues(vertical);
            const int64_t v0 = vertical.getValue(vyn::Error::followLibraryBehavior());
            for (int64_t v : vs)
                if (writeAndReadBack(vertical, v))
                    list.emplace_back(1, static_cast<int32_t>(v), kind);
            vertical.setValue(v0, err);
        }
    } catch (const std::exception& e) {
        spdlog::error("enumerate_binning_values: {}", e.what());
    }
}

void enableFramerate(vyn::Grabber& grabber)
{
    // A camera with this switch off runs as fast as it can, whatever rate it holds, and may refuse a new one.
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber.devicePropertyMap(err);
    vyn::PropBoolean enable = err.isError() ? vyn::PropBoolean{} : map.findBoolean("AcquisitionFrameRateEnable", err);
    if (err.isError() || enable.isEmpty() || enable.getValue(vyn::Error::ignoreError()))
        return;
    if (!enable.setValue(true, err))
        throw std::runtime_error("set_framerate: " + err.message());
}

// A camera that holds its rate as a frame period in whole microseconds keeps 60.0024 of 60: the menus show
// hundredths, so a rate that close to an entry is that entry and no second one.
bool listsRate(const std::vector<double>& list, double rate)
{
    return std::any_of(list.begin(), list.end(), [rate](double r) { return std::abs(r - rate) < 0.005; });
}

// A factor the device reads as 0 (or a failed read) means no reduction: it is divided by later.
int32_t factor(int64_t v)
{
    return v >= 1 ? static_cast<int32_t>(v) : 1;
}

} // namespace

using detail::hasFeature;

FramerateBinning::FramerateBinning(const std::shared_ptr<vyn::Grabber>& grabber, const std::atomic<bool>& running,
                                   VideoFormatSettings& format)
    : deviceGrabber(grabber), running(running), format(format)
{
}

void FramerateBinning::checkGrabber() const
{
    detail::checkGrabber(deviceGrabber);
}

bool FramerateBinning::hasProperty(const std::string& name) const
{
    return deviceGrabber && hasFeature(*deviceGrabber, name);
}

void FramerateBinning::probeBinningValues()
{
    binningSkippingValues = initBinningSkippingValues(*deviceGrabber);
}

void FramerateBinning::readCaches()
{
    const BinningSkippingValue binning = readBinningSkipping();
    {
        std::lock_guard lock(rateMutex);
        binningSkipping = binning;
    }
    try {
        currentFramerate.store(readFramerate());
    } catch (const std::exception&) {
        // A device without a frame rate keeps the rate unknown.
    }
}

bool FramerateBinning::updateBinning()
{
    if (format.notificationsIgnored())
        return false;
    const BinningSkippingValue value = readBinningSkipping();
    {
        std::lock_guard lock(rateMutex);
        if (value.toCode() == binningSkipping.toCode())
            return false;
        binningSkipping = value;
        framerateList.clear();
    }
    format.clearResolutions();
    return true;
}

bool FramerateBinning::updateFramerate()
{
    if (format.notificationsIgnored())
        return false;
    const double rate = readFramerate();
    if (rate == currentFramerate.load())
        return false;
    currentFramerate.store(rate);
    return true;
}

BinningSkippingValue FramerateBinning::currentBinning()
{
    std::lock_guard lock(rateMutex);
    return binningSkipping;
}

vyn::Property FramerateBinning::frameRateProperty(vyn::Grabber& grabber, vyn::Error& err)
{
    vyn::PropertyMap map = grabber.devicePropertyMap(err);
    if (err.isError())
        return {};
    // The standard's name, the one older cameras use, then that of analog video devices.
    vyn::Property p;
    for (const char* name : {"AcquisitionFrameRate", "AcquisitionFrameRateAbs", "FPS"}) {
        err.clear();
        p = map.find(name, err);
        if (!err.isError() && !p.isEmpty())
            break;
    }
    return p;
}

std::vector<double> FramerateBinning::framerateRange(double min, double max, double step)
{
    if (min >= max)
        return {min};
    std::vector<double> result{min};
    double v = std::max(std::trunc(min), 1.0);
    for (;;) {
        v += step > 1 ? step : stepFor(v);
        if (v >= max)
            break;
        result.push_back(v);
    }
    if (result.back() != max)
        result.push_back(max);
    return result;
}

std::vector<double> FramerateBinning::enumerate_framerates(vyn::Grabber& grabber)
{
    grabber.devicePropertyMap(vyn::Error::followLibraryBehavior());
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::Property p = frameRateProperty(grabber, err);
    std::vector<double> list;
    double current = 0;
    if (!err.isError() && !p.isEmpty()) {
        const vyn::PropType type = p.type(vyn::Error::followLibraryBehavior());
        vyn::Error& ignore = vyn::Error::ignoreError();
        if (type == vyn::PropType::Float) {
            vyn::PropFloat f = p.castToFloat(err);
            if (!err.isError()) {
                const vyn::PropIncrementMode mode = f.incrementMode(ignore);
                if (mode == vyn::PropIncrementMode::ValueSet) {
                    list = f.validValueSet(ignore);
                } else {
                    const double step = std::max(0.0, std::trunc(f.increment(ignore)));
                    list = framerateRange(f.minimum(ignore), f.maximum(ignore), step);
                }
                current = f.getValue(ignore);
            }
        } else if (type == vyn::PropType::Enumeration) {
            vyn::PropEnumeration e = p.castToEnumeration(err);
            const std::vector<vyn::PropEnumEntry> entries =
                err.isError() ? std::vector<vyn::PropEnumEntry>{} : e.entries(err);
            if (!err.isError()) {
                vyn::PropEnumEntry selected = e.selectedEntry(err);
                if (err.isError() || !parseRate(selected.displayName(err), current))
                    current = 0;
                for (const vyn::PropEnumEntry& entry : entries) {
                    double value = 0;
                    // An entry such as "Auto" names no rate: the menu leaves it out.
                    if (const std::string name = entry.displayName(err); !err.isError() && parseRate(name, value))
                        list.push_back(value);
                }
            }
        }
    }
    if (!list.empty() && !listsRate(list, current))
        list.insert(std::upper_bound(list.begin(), list.end(), current), current);
    if (list.empty())
        spdlog::error("Failed to enumerate framerates");
    std::string text;
    for (double v : list) {
        if (!text.empty())
            text += ',';
        text += fmt::format("{:f}", v);
    }
    spdlog::info("enumerate_framerates: [{}]", text);
    return list;
}

std::vector<int64_t> FramerateBinning::getIntegerValues(vyn::PropInteger& feature)
{
    vyn::Error& err = vyn::Error::followLibraryBehavior();
    const vyn::PropIncrementMode mode = feature.incrementMode(err);
    if (mode == vyn::PropIncrementMode::ValueSet)
        return feature.validValueSet(err);
    const int64_t min = feature.minimum(err), max = feature.maximum(err);
    int64_t inc = mode == vyn::PropIncrementMode::Increment ? feature.increment(err) : 1;
    if (inc <= 0)
        inc = 1;
    std::vector<int64_t> values;
    for (int64_t v = min; v <= max; v += inc)
        values.push_back(v);
    if (values.empty() || values.back() != max)
        values.push_back(max);
    return values;
}

std::vector<double> FramerateBinning::framerates()
{
    std::vector<double> list;
    const uint64_t formatNow = format.formatChanges();
    {
        std::lock_guard lock(rateMutex);
        if (framerateListFormat == formatNow)
            list = framerateList;
    }
    if (list.empty()) {
        checkGrabber();
        list = enumerate_framerates(*deviceGrabber);
        std::lock_guard lock(rateMutex);
        framerateList = list;
        framerateListFormat = formatNow;
    }
    const double current = currentFramerate.load();
    if (!listsRate(list, current))
        list.push_back(current);
    std::sort(list.begin(), list.end());
    return list;
}

bool FramerateBinning::framerateAvailable()
{
    if (!deviceGrabber)
        return false;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::Property p = frameRateProperty(*deviceGrabber, err);
    return !err.isError() && !p.isEmpty();
}

double FramerateBinning::readFramerate()
{
    if (!deviceGrabber)
        throw std::runtime_error("Failed to get framerate: vyn::Grabber is NULL.");
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::Property p = frameRateProperty(*deviceGrabber, err);
    if (err.isError() || p.isEmpty())
        throw std::runtime_error("Failed to get framerate: " + err.message());
    const vyn::PropType type = p.type(err);
    if (type == vyn::PropType::Float) {
        vyn::PropFloat f = p.castToFloat(err);
        const double value = err.isError() ? 0.0 : f.getValue(err);
        return err.isError() ? 0.0 : value;
    }
    if (type == vyn::PropType::Enumeration) {
        vyn::PropEnumeration e = p.castToEnumeration(err);
        vyn::PropEnumEntry entry = err.isError() ? vyn::PropEnumEntry{} : e.selectedEntry(err);
        if (err.isError())
            return 0.0;
        return rateOrThrow(entry.displayName(err));
    }
    return 0.0;
}

void FramerateBinning::setFramerate(double rate)
{
    spdlog::info("setFramerate: {}", rate);
    checkGrabber();
    if (running)
        throw std::runtime_error("setFramerate: Not available in live mode");
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::Property p = frameRateProperty(*deviceGrabber, err);
    if (err.isError() || p.isEmpty())
        throw std::runtime_error("Failed to get framerate: " + err.message());
    const vyn::PropType type = p.type(err);
    if (type == vyn::PropType::Float) {
        vyn::PropFloat f = p.castToFloat(err);
        if (err.isError())
            return;
        enableFramerate(*deviceGrabber);
        if (f.getValue(vyn::Error::ignoreError()) != rate && !f.setValue(rate, err))
            throw std::runtime_error("set_framerate: " + err.message());
    } else if (type == vyn::PropType::Enumeration) {
        vyn::PropEnumeration e = p.castToEnumeration(err);
        const std::vector<vyn::PropEnumEntry> entries =
            err.isError() ? std::vector<vyn::PropEnumEntry>{} : e.entries(err);
        if (err.isError())
            return;
        for (const vyn::PropEnumEntry& entry : entries) {
            double value = 0;
            if (!parseRate(entry.displayName(vyn::Error::ignoreError()), value) || value != rate)
                continue;
            if (!e.setValue(entry.name(vyn::Error::ignoreError()), err))
                throw std::runtime_error("set_framerate: " + err.message());
        }
    }
}

double FramerateBinning::nearestFramerate(double x)
{
    double best = x, bestDiff = 999999;
    for (double r : framerates()) {
        if (std::abs(r - x) < bestDiff) {
            bestDiff = std::abs(r - x);
            best = r;
        }
    }
    return best;
}

double FramerateBinning::maxFramerate()
{
    const std::vector<double> list = framerates();
    return list.empty() ? 0.0 : *std::max_element(list.begin(), list.end());
}

double FramerateBinning::reasonableFramerate()
{
    std::vector<double> list = framerates();
    std::reverse(list.begin(), list.end());
    for (double r : list)
        for (double q : {60.0, 50.0, 30.0, 25.0, 20.0, 15.0})
            if (std::abs(q - r) < 5) {
                spdlog::info("reasonableFramerate: {}", r);
                return r;
            }
    const double r = maxFramerate();
    spdlog::info("reasonableFramerate (max): {}", r);
    return r;
}

std::vector<BinningSkippingValue> FramerateBinning::initBinningSkippingValues(vyn::Grabber& grabber)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber.devicePropertyMap(err);
    if (err.isError())
        return {};
    vyn::Error& ignore = vyn::Error::ignoreError();
    // Binning shrinks the image on most devices and a factor of 1 does not grow it back: the probe puts the size
    // and offsets back as they were, or the device would open smaller than it was left.
    const int64_t w0 = map.getValueInt64("Width", ignore), h0 = map.getValueInt64("Height", ignore);
    const int64_t x0 = map.getValueInt64("OffsetX", ignore), y0 = map.getValueInt64("OffsetY", ignore);
    format.setNotificationsIgnored(true);
    struct Reset {
        VideoFormatSettings& format;
        ~Reset() { format.setNotificationsIgnored(false); }
    } reset{format};

    std::vector<BinningSkippingValue> binning, decimation;
    if (hasFeature(grabber, "Binning"))
        if (vyn::PropEnumeration e = map.findEnumeration("Binning", ignore); !e.isEmpty())
            enumerate_enum_values(e, binning, BinningSkippingValue::Binning);
    if (hasFeature(grabber, "Decimation"))
        if (vyn::PropEnumeration e = map.findEnumeration("Decimation", ignore); !e.isEmpty())
            enumerate_enum_values(e, binning, BinningSkippingValue::Decimation);
    if (hasFeature(grabber, "BinningVertical") || hasFeature(grabber, "BinningHorizontal")) {
        vyn::PropInteger h = map.findInteger("BinningHorizontal", ignore);
        vyn::PropInteger v = map.findInteger("BinningVertical", ignore);
        enumerate_binning_values(h, v, binning, BinningSkippingValue::Binning);
    }
    if (hasFeature(grabber, "DecimationVertical") || hasFeature(grabber, "DecimationHorizontal")) {
        vyn::PropInteger h = map.findInteger("DecimationHorizontal", ignore);
        vyn::PropInteger v = map.findInteger("DecimationVertical", ignore);
        enumerate_binning_values(h, v, decimation, BinningSkippingValue::Decimation);
    }
    map.setValue("Width", w0, ignore);
    map.setValue("Height", h0, ignore);
    map.setValue("OffsetX", x0, ignore);
    map.setValue("OffsetY", y0, ignore);

    std::vector<BinningSkippingValue> result{BinningSkippingValue{}};
    for (const auto* list : {&binning, &decimation})
        for (const BinningSkippingValue& mode : *list)
            if (mode.horizontal > 1 || mode.vertical > 1)
                result.push_back(mode);
    return result;
}

BinningSkippingValue FramerateBinning::readBinningSkipping()
{
    BinningSkippingValue result;
    if (!deviceGrabber)
        return result;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return result;
    auto fromEnum = [&](const char* name, int32_t kind) {
        if (!hasProperty(name))
            return;
        vyn::Error e(vyn::ErrorMode::Record);
        vyn::PropEnumeration en = map.findEnumeration(name, e);
        const int64_t v = e.isError() ? 0 : en.getIntValue(e);
        if (!e.isError() && v > 1)
            result = BinningSkippingValue(static_cast<int32_t>(v), static_cast<int32_t>(v), kind);
    };
    auto fromPair = [&](const char* hName, const char* vName, int32_t kind) {
        const bool hasH = hasProperty(hName), hasV = hasProperty(vName);
        if (!hasH && !hasV)
            return;
        vyn::Error e(vyn::ErrorMode::Record);
        const int32_t v = hasV ? factor(map.getValueInt64(vName, e)) : 1;
        const int32_t h = hasH ? factor(map.getValueInt64(hName, e)) : 1;
        if (h > 1 || v > 1)
            result = BinningSkippingValue(h, v, kind);
    };
    fromEnum("Binning", BinningSkippingValue::Binning);
    fromEnum("Decimation", BinningSkippingValue::Decimation);
    fromPair("BinningHorizontal", "BinningVertical", BinningSkippingValue::Binning);
    fromPair("DecimationHorizontal", "DecimationVertical", BinningSkippingValue::Decimation);
    return result;
}

BinningSkippingValue FramerateBinning::binningSkippingValue()
{
    checkGrabber();
    std::lock_guard lock(rateMutex);
    return binningSkipping;
}

void FramerateBinning::setBinningSkippingValue(const std::string& text)
{
    checkGrabber();
    if (running)
        throw std::runtime_error("setBinningSkippingValue: Option is not available in live mode");
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    if (err.isError())
        return;
    auto it = std::find_if(binningSkippingValues.begin(), binningSkippingValues.end(),
                           [&](const BinningSkippingValue& m) { return m.toText() == text; });
    if (it == binningSkippingValues.end())
        return;
    const BinningSkippingValue m = *it;
    const BinningSkippingValue old = binningSkippingValue();
    int64_t w = format.width(), h = format.height();
    vyn::Error& ignore = vyn::Error::ignoreError();
    if (m.kind == BinningSkippingValue::None || (m.horizontal <= 1 && m.vertical <= 1)) {
        map.setValue("Binning", "Off", ignore);
        for (const char* name : {"BinningHorizontal", "BinningVertical", "DecimationHorizontal", "DecimationVertical"})
            map.setValue(name, int64_t(1), ignore);
    } else if (m.legacyEnumeration) {
        vyn::PropEnumeration e =
            map.findEnumeration(m.kind == BinningSkippingValue::Binning ? "Binning" : "Decimation", err);
        if (!err.isError() && !e.isEmpty())
            e.setIntValue(int64_t(m.horizontal), ignore);
    } else if (m.kind == BinningSkippingValue::Binning) {
        map.setValue("BinningHorizontal", int64_t(m.horizontal), err);
        map.setValue("BinningVertical", int64_t(m.vertical), err);
    } else {
        map.setValue("DecimationHorizontal", int64_t(m.horizontal), ignore);
        map.setValue("DecimationVertical", int64_t(m.vertical), ignore);
    }
    format.clearResolutions();
    refitResolution(factor(old.horizontal) * w / factor(m.horizontal), factor(old.vertical) * h / factor(m.vertical));
}

void FramerateBinning::refitResolution(int64_t width, int64_t height)
{
    format.fitResolution(width, height, readBinningSkipping());
    format.setResolution(width, height);
}

std::vector<std::string> FramerateBinning::binningSkippingTexts()
{
    checkGrabber();
    std::vector<std::string> texts;
    for (const BinningSkippingValue& m : binningSkippingValues)
        texts.push_back(m.toText());
    return texts;
}

std::string FramerateBinning::currentBinningSkippingText()
{
    return binningSkippingValue().toText();
}

bool FramerateBinning::isBinningSkippingAvailable()
{
    checkGrabber();
    return std::any_of(binningSkippingValues.begin(), binningSkippingValues.end(),
                       [](const BinningSkippingValue& m) { return m.horizontal > 1 || m.vertical > 1; });
}

std::string FramerateBinning::getEnumValue(const std::string& feature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e = err.isError() ? vyn::PropEnumeration{} : map.findEnumeration(feature, err);
    vyn::PropEnumEntry entry = err.isError() ? vyn::PropEnumEntry{} : e.selectedEntry(err);
    if (err.isError())
        throw std::runtime_error("getEnumValue with " + feature + "failed: " + err.message());
    return entry.displayName(vyn::Error::ignoreError());
}

bool FramerateBinning::set_enum_value(const std::string& feature, const std::string& displayName)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e = err.isError() ? vyn::PropEnumeration{} : map.findEnumeration(feature, err);
    const std::vector<vyn::PropEnumEntry> entries = err.isError() ? std::vector<vyn::PropEnumEntry>{} : e.entries(err);
    if (err.isError())
        throw std::runtime_error("set_enum_value with " + feature + " failed: " + err.message());
    bool matched = false;
    for (const vyn::PropEnumEntry& entry : entries) {
        const std::string name = entry.displayName(err);
        if (err.isError() || name != displayName)
            continue;
        matched = true;
        const std::string entryName = entry.name(err);
        if (err.isError())
            continue;
        return e.setValue(entryName, err);
    }
    if (err.isError())
        throw std::runtime_error("set_enum_value with " + feature + " failed: " + err.message());
    if (!matched)
        throw std::runtime_error("set_enum_value: value does not exist: " + displayName);
    return false;
}

std::vector<std::string> FramerateBinning::enumEntryNames(const std::string& feature)
{
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = deviceGrabber->devicePropertyMap(err);
    vyn::PropEnumeration e = err.isError() ? vyn::PropEnumeration{} : map.findEnumeration(feature, err);
    const std::vector<vyn::PropEnumEntry> entries = err.isError() ? std::vector<vyn::PropEnumEntry>{} : e.entries(err);
    std::vector<std::string> names;
    if (err.isError())
        return names;
    for (const vyn::PropEnumEntry& entry : entries)
        if (std::string name = entry.displayName(err); !err.isError())
            names.push_back(std::move(name));
    return names;
}

namespace {
const char* const inputChannelFeature = "InputChannel";
const char* const videoNormFeature = "VideoNorm";
} // namespace

std::string FramerateBinning::inputChannel()
{
    checkGrabber();
    return getEnumValue(inputChannelFeature);
}

std::vector<std::string> FramerateBinning::inputChannels()
{
    checkGrabber();
    return enumEntryNames(inputChannelFeature);
}

bool FramerateBinning::inputChannelsAvailable()
{
    checkGrabber();
    return hasProperty(inputChannelFeature);
}

std::string FramerateBinning::videoNorm()
{
    checkGrabber();
    return getEnumValue(videoNormFeature);
}

std::vector<std::string> FramerateBinning::videoNorms()
{
    checkGrabber();
    return enumEntryNames(videoNormFeature);
}

bool FramerateBinning::videoNormAvailable()
{
    checkGrabber();
    return hasProperty(videoNormFeature);
}

void FramerateBinning::setEnumAndFit(const char* feature, const char* operation, const std::string& name)
{
    checkGrabber();
    if (running)
        throw std::runtime_error(std::string(operation) + ": Option is not available in live mode");
    if (set_enum_value(feature, name))
        refitResolution(format.width(), format.height());
}

void FramerateBinning::set_inputchannel(const std::string& displayName)
{
    setEnumAndFit(inputChannelFeature, "set_inputchannel", displayName);
}

void FramerateBinning::set_videonorm(const std::string& displayName)
{
    setEnumAndFit(videoNormFeature, "set_videonorm", displayName);
}

} // namespace app
