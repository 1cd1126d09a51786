/*
 * Simulates a camera: features that read and write a State struct, and a thread that draws a
 * moving test pattern into the stream's target. The constructor builds the features from a table
 * and attaches the hooks of behaviours() to them; run() works from the same State for each frame.
 * The context's mutex covers the settings, runMutex_ the run flags, the target and the trigger
 * count. Frames flow only after startStream and then startAcquisition, and stopStream returns once
 * the last frame is done with the target.
 */
#include "virtual/VirtualCamera.h"

#include "Api.h"
#include "SteadyClock.h"
#include "virtual/VirtualFeatures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vyncore {

namespace {
// For exposure, gain and white balance, Once falls back to Off by itself, while Continuous stays
// on and locks the matching manual feature.
enum Auto : int64_t { AutoOff = 0, AutoOnce = 1, AutoContinuous = 2 };

// Steps and smallest size in pixels. The offset step of 2 keeps rounded offsets even, so that a
// Bayer image still begins with a red site.
constexpr int kWidthInc = 8, kHeightInc = 4, kOffsetInc = 2, kMinSize = 16;
constexpr int kLutSize = 4096; // a 12-bit table, 16-bit entries in LUTValueAll

// Gives the largest of min, min + inc, min + 2 * inc and so on that does not exceed v, and min for
// anything below it. With min 16 and inc 8, 1083 becomes 16 + 1067 / 8 * 8 = 1080.
int64_t roundDown(int64_t v, int64_t min, int64_t inc)
{
    return v < min ? min : min + (v - min) / inc * inc;
}

// A pixel format code carries its bits per pixel in bits 16 to 23: 0x010C0059 gives 0x0C, so 12.
int bitsOf(uint32_t code)
{
    return (code >> 16) & 0xFF;
}
} // namespace

// What the features change and the renderer draws from. The same type serves as the saved user set
// and as the renderer's private copy, both filled by copySettings, so a new setting has to be
// added there as well.
struct VirtualCamera::State {
    // Settings (saved in user sets).
    int64_t pixelFormat = VYN_PIXELFORMAT_MONO8;
    // Counted in image pixels, after binning and decimation, not in sensor pixels.
    int64_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    bool autoCenter = false;
    int64_t binH = 1, binV = 1, decH = 1, decV = 1;
    bool reverseX = false, reverseY = false;
    // While off, a monochrome camera does not offer the processed pixel formats, and the
    // polarization choice is unavailable.
    bool processed = false;
    double frameRate = 30;
    // Exposure is in microseconds and gain in decibels; 10000 and 0 together give the pattern a
    // brightness factor of 1. The black level counts in steps of 1/255 of full scale.
    double exposure = 10000, gain = 0, blackLevel = 0, gamma = 1;
    int64_t exposureAuto = AutoOff, gainAuto = AutoOff, balanceAuto = AutoOff;
    // Red, green and blue, picked by balanceSelector.
    double balance[3] = {1, 1, 1};
    int64_t balanceSelector = 0;
    bool triggerOn = false;
    int64_t triggerSource = 0, triggerActivation = 0;
    double triggerDelay = 0;
    int64_t acquisitionMode = 0;
    bool lutEnable = false;
    int64_t lutIndex = 0;
    // All zero in a fresh State. Whoever makes one to hold defaults has to fill in the identity
    // table.
    std::vector<int64_t> lut = std::vector<int64_t>(kLutSize);
    int64_t focus = 500, focusAuto = AutoOff;
    bool focusRoi = false;
    int64_t roi[4] = {0, 0, 64, 64}; // left, top, width, height
    int64_t polarization = 0, inputChannel = 0, videoNorm = 0;

    // Not in user sets.
    std::string userId;
    // 1 stands for the set in userSet1; with 0, loading gives the defaults.
    int64_t userSetSelector = 0;
    // Null until the first UserSetSave; loading set 1 before that gives the defaults as well.
    std::unique_ptr<State> userSet1;
    int64_t eventSelector = 0;
    // Index 0 is ExposureEnd and 1 is FrameStart, here and in the arrays below; behaviours() and
    // fireEvent() rely on the same order.
    bool eventOn[2] = {false, false};
    int64_t eventId[2] = {0, 0}, eventTimestamp[2] = {0, 0}, eventFrameId[2] = {0, 0};
    int64_t frameCounter = 0;
    // Asked without the device's lock: whether a feature is locked by the stream is a filter's question of every
    // row of a tree, which must not wait for the camera's reads.
    std::atomic<bool> streaming{false};

    // copySettings leaves the sensor size out, so a temporary State used for drawing or for
    // defaults needs it set by hand.
    int64_t sensorW = 0, sensorH = 0;
    // A sensor of 1920 columns with binning 2 and decimation 2 leaves 1920 / 2 / 2 = 480.
    int64_t widthMax() const { return sensorW / binH / decH; }
    int64_t heightMax() const { return sensorH / binV / decV; }
    void centre()
    {
        // Splits the free space in two and rounds down to the offset step: 1930 columns and a
        // width of 1000 leave 465, so the offset becomes 464.
        offsetX = roundDown((widthMax() - width) / 2, 0, kOffsetInc);
        offsetY = roundDown((heightMax() - height) / 2, 0, kOffsetInc);
    }
    // Keeps size and offsets inside the sensor after binning or decimation changed.
    void fit()
    {
        // The size comes first because the limits of the offsets depend on it. When 1920 columns
        // shrink to 960, a width of 1920 becomes 960 and the offset 0. Going back to 1920 does not
        // enlarge the region again.
        width = std::min(width, roundDown(widthMax(), kMinSize, kWidthInc));
        height = std::min(height, roundDown(heightMax(), kMinSize, kHeightInc));
        offsetX = std::min(offsetX, roundDown(widthMax() - width, 0, kOffsetInc));
        offsetY = std::min(offsetY, roundDown(heightMax() - height, 0, kOffsetInc));
        if (autoCenter)
            centre();
    }
    // State cannot be assigned as a whole because of its atomic and its unique_ptr. The user ID,
    // the saved set, the event data, the frame counter, the sensor size and the streaming flag of
    // the target stay as they are.
    void copySettings(const State& o)
    {
        pixelFormat = o.pixelFormat, width = o.width, height = o.height, offsetX = o.offsetX, offsetY = o.offsetY;
        autoCenter = o.autoCenter, binH = o.binH, binV = o.binV, decH = o.decH, decV = o.decV;
        reverseX = o.reverseX, reverseY = o.reverseY, processed = o.processed, frameRate = o.frameRate,
        exposure = o.exposure;
        gain = o.gain, blackLevel = o.blackLevel, gamma = o.gamma, exposureAuto = o.exposureAuto;
        gainAuto = o.gainAuto, balanceAuto = o.balanceAuto;
        std::copy(o.balance, o.balance + 3, balance);
        triggerOn = o.triggerOn, triggerSource = o.triggerSource, triggerActivation = o.triggerActivation;
        triggerDelay = o.triggerDelay, acquisitionMode = o.acquisitionMode, lutEnable = o.lutEnable, lut = o.lut;
        focus = o.focus, focusAuto = o.focusAuto, focusRoi = o.focusRoi;
        std::copy(o.roi, o.roi + 4, roi);
        polarization = o.polarization, inputChannel = o.inputChannel, videoNorm = o.videoNorm;
    }
};

// The order matters: State gets its defaults before build() binds features to it, guards go onto
// finished features, and the thread starts last, when everything it uses exists. A failure before
// that leaves no thread to join.
VirtualCamera::VirtualCamera(const VirtualCameraConfig& config)
    : config_(config), ctx_(std::make_shared<PropertyContext>()), driver_(std::make_shared<PropertyContext>()),
      s_(std::make_unique<State>())
{
    failIf("open");
    s_->sensorW = config.sensorWidth;
    s_->sensorH = config.sensorHeight;
    s_->width = roundDown(s_->sensorW, kMinSize, kWidthInc);
    s_->height = roundDown(s_->sensorH, kMinSize, kHeightInc);
    s_->pixelFormat = config.color ? VYN_PIXELFORMAT_BAYER_RG8 : VYN_PIXELFORMAT_MONO8;
    s_->userId = config.userId;
    for (int i = 0; i < kLutSize; ++i)
        s_->lut[i] = i;
    build();
    // A configured list of allowed sizes replaces the one from the feature table; an empty list
    // leaves that one in place.
    for (auto [name, values] : {std::pair{"Width", &config_.widthValues}, std::pair{"Height", &config_.heightValues}})
        if (auto* p = dynamic_cast<IntegerProperty*>(ctx_->find(name)); p && !values->empty())
            p->valueSet = *values;
    refuseAccessOnceLost(ctx_);
    // "write:Gain" or "add_notification:Gain" puts a guard on that one feature, plain
    // "notification" on every feature. The numbers 6 and 17 below are the lengths of the two
    // prefixes. A feature this camera lacks is passed over, and other entries name operations for
    // failIf.
    for (const std::string& f : config_.failing) {
        if (f.rfind("write:", 0) == 0) {
            if (Property* p = ctx_->find(f.substr(6)))
                p->writeGuard = [name = p->name()] {
                    fail(VYN_ERROR_DEVICE_ERROR, "The device refused to write '" + name + "'");
                };
        } else if (f == "notification" || f.rfind("add_notification:", 0) == 0) {
            const auto refuse = [](Property* p) {
                p->notificationGuard = [name = p->name()] {
                    fail(VYN_ERROR_DEVICE_ERROR, "The device refused notifications of '" + name + "'");
                };
            };
            if (f == "notification")
                for (Property* p : ctx_->features())
                    refuse(p);
            else if (Property* p = ctx_->find(f.substr(17)))
                refuse(p);
        }
    }
    addDriverInformation(*driver_, "vyncore virtual 1.0");
    thread_ = std::thread([this] { run(); });
}

VirtualCamera::~VirtualCamera()
{
    ctx_->close();
    driver_->close();
    {
        std::lock_guard lock(runMutex_);
        // Set under the lock: otherwise the thread could test the flag, miss the change and then
        // wait for a wake-up that has already passed.
        quit_ = true;
    }
    wake_.notify_all();
    // The thread uses State and the contexts, so it has to end before the members are destroyed.
    thread_.join();
}

void VirtualCamera::failIf(const std::string& operation) const
{
    // Tested before the loss, so that an operation set to fail reports this also on a lost device.
    if (config_.failing.count(operation))
        fail(VYN_ERROR_DEVICE_ERROR, "The virtual device failed on purpose: " + operation);
    if (isLost())
        fail(VYN_ERROR_DEVICE_INVALID, "The device was lost");
}

// Reads the three values under one lock, so that they belong together. run() calls this with the
// context's lock already held, so that mutex has to be recursive.
vyn_image_type VirtualCamera::imageType()
{
    std::lock_guard lock(ctx_->mutex());
    return {static_cast<uint32_t>(s_->pixelFormat), static_cast<int32_t>(s_->width), static_cast<int32_t>(s_->height)};
}

// ---- node map

namespace {
// Turns one row of the feature table into a property of the matching class and puts it into its
// category. Rows name their category and selector, which are looked up among the features made so
// far, so those have to stand earlier in the table.
Property* makeFeature(PropertyContext& c, const VirtualFeatureDesc& d, const VirtualCameraConfig& config,
                      const std::function<bool()>& lockedByStream)
{
    // A bound is a fixed number or a sensor dimension plus an offset: SensorWidth with offset -16
    // gives 1904 on a sensor of 1920 columns. Any other kind gives back the value passed as keep.
    const auto bound = [&](VirtualBound b, double keep) {
        switch (b.ref) {
        case VirtualBound::Fixed:
            return b.offset;
        case VirtualBound::SensorWidth:
            return config.sensorWidth + b.offset;
        case VirtualBound::SensorHeight:
            return config.sensorHeight + b.offset;
        default:
            return keep;
        }
    };
    // Features that name no category go directly under the root.
    const auto parent = [&](const char* name) {
        return name ? static_cast<CategoryProperty*>(c.find(name)) : c.root();
    };
    if (d.type == VYN_PROPTYPE_CATEGORY)
        return c.category(d.name, parent(d.category), d.display ? d.display : "");
    Property* p = nullptr;
    switch (d.type) {
    case VYN_PROPTYPE_INTEGER: {
        auto* q = c.add<IntegerProperty>(d.name);
        q->min = static_cast<int64_t>(bound(d.min, 0));
        // Keep is handled here and not inside bound, which works in double: a maximum of 2^63 - 1
        // would come back as 2^63, which an int64_t cannot hold.
        q->max = d.max.ref == VirtualBound::Keep ? q->max : static_cast<int64_t>(bound(d.max, 0));
        q->value = static_cast<int64_t>(bound(d.value, 0));
        q->inc = d.inc ? static_cast<int64_t>(d.inc) : q->inc;
        q->valueSet = d.valueSet;
        q->unit = d.unit;
        if (d.representation >= 0)
            q->representation = d.representation;
        p = q;
        break;
    }
    case VYN_PROPTYPE_FLOAT: {
        auto* q = c.add<FloatProperty>(d.name);
        q->min = bound(d.min, q->min), q->max = bound(d.max, q->max), q->value = bound(d.value, q->value);
        q->inc = d.inc;
        q->unit = d.unit;
        if (d.precision >= 0)
            q->displayPrecision = d.precision;
        if (d.representation >= 0)
            q->representation = d.representation;
        if (d.notation >= 0)
            q->displayNotation = d.notation;
        p = q;
        break;
    }
    case VYN_PROPTYPE_BOOLEAN: {
        auto* q = c.add<BooleanProperty>(d.name);
        q->value = bound(d.value, 0) != 0;
        p = q;
        break;
    }
    case VYN_PROPTYPE_STRING: {
        auto* q = c.add<StringProperty>(d.name);
        q->value = d.text;
        if (d.size)
            q->maxLength = d.size;
        p = q;
        break;
    }
    case VYN_PROPTYPE_COMMAND:
        p = c.add<CommandProperty>(d.name);
        break;
    case VYN_PROPTYPE_ENUMERATION: {
        auto* q = c.add<EnumProperty>(d.name);
        // Entries meant for another kind of camera are not created at all, so they cannot be
        // chosen or listed here.
        for (const VirtualEntryDesc& e : d.entries)
            if (appliesTo(e.only, config))
                c.addEntry(q, e.name, e.value, e.display ? e.display : "");
        p = q;
        break;
    }
    case VYN_PROPTYPE_REGISTER:
        p = c.add<RegisterProperty>(d.name, d.size);
        break;
    default:
        fail(VYN_ERROR_INTERNAL, std::string("Virtual feature of unknown kind: ") + d.name);
    }
    if (d.display)
        p->displayName = d.display;
    p->description = d.description;
    p->visibility = d.visibility;
    p->readOnly = d.flags & ReadOnly;
    if (d.flags & NotStreamable)
        p->streamable = false;
    if (d.flags & LockedByStream)
        p->lockedByStreamFn = lockedByStream;
    if (d.selector)
        p->selector = static_cast<EnumProperty*>(c.find(d.selector));
    c.place(parent(d.category), p);
    return p;
}

// Lets a feature read and write a field of the simulated camera's state.
template <typename T> void bindField(Property* p, T& field)
{
    // The functions keep a reference to the field, so State has to stay where it is while features
    // use it. UserSetLoad therefore copies settings into it and does not replace it.
    const auto bind = [&field](auto* q) {
        q->getFn = [&field] { return field; };
        q->setFn = [&field](auto v) { field = v; };
    };
    // The field's type picks the class: bool is a Boolean, double a Float, and the integers are an
    // Enumeration or an Integer by the property's own type. The casts are unchecked, so the
    // feature table has to describe the name with the matching kind.
    if constexpr (std::is_same_v<T, bool>)
        bind(static_cast<BooleanProperty*>(p));
    else if constexpr (std::is_same_v<T, double>)
        bind(static_cast<FloatProperty*>(p));
    else if (p->type() == VYN_PROPTYPE_ENUMERATION)
        bind(static_cast<EnumProperty*>(p));
    else
        bind(static_cast<IntegerProperty*>(p));
}

template <typename P> P* as(Property* p)
{
    return static_cast<P*>(p);
}
} // namespace

void VirtualCamera::build()
{
    PropertyContext& c = *ctx_;
    const auto behaviour = behaviours();
    // A hook whose name is not in the table stops the camera from opening; a misspelt name would
    // otherwise leave a feature silently without its behaviour.
    for (const auto& [name, hook] : behaviour)
        if (!findVirtualFeature(name.c_str()))
            fail(VYN_ERROR_INTERNAL, "Behaviour for an undescribed virtual feature: " + name);
    for (const VirtualFeatureDesc& d : virtualFeatures())
        if (appliesTo(d.only, config_)) {
            // Made in table order, and each hook runs on a finished feature, so what it sets
            // overrides what the table gave.
            Property* p = makeFeature(c, d, config_, [s = s_.get()] { return s->streaming.load(); });
            if (auto it = behaviour.find(d.name); it != behaviour.end())
                it->second(p);
        }
    if (config_.cyclicCategory) {
        auto* outer = c.category("CyclicControl", nullptr, "Cyclic Control");
        auto* inner = c.category("CyclicSubControl", outer, "Cyclic Sub Control");
        // Places the outer category inside the inner one, which it already holds. A walk down this
        // tree ends only if it remembers where it has been.
        c.place(inner, outer);
        c.place(inner, c.find("DeviceUserID"));
    }
}

// ---- behaviour: what the described features do to the simulated camera

std::unordered_map<std::string, VirtualCamera::Behaviour> VirtualCamera::behaviours()
{
    // Maps feature names to hooks that install the functions for reading, writing, limits, locks
    // and availability. A hook runs in build(), but the functions it installs run later, at each
    // access, so they refer to State and not to locals of this method.
    State& s = *s_;
    const auto field = [](auto& f) { return Behaviour([&f](Property* p) { bindField(p, f); }); };
    // Width and height: the largest size leaves room for the offset unless the region is centred.
    const auto imageSize = [&s](int64_t& size, int64_t (State::*sizeMax)() const, int64_t& offset, int64_t inc) {
        return Behaviour([&s, &size, sizeMax, &offset, inc](Property* p) {
            auto* q = as<IntegerProperty>(p);
            bindField(q, size);
            // On 1920 columns with an offset of 100 the limit is roundDown(1820, 16, 8) = 1816.
            // When centred it is 1920, as the setter then moves the offset itself.
            q->maxFn = [&s, sizeMax, &offset, inc] {
                return roundDown((s.*sizeMax)() - (s.autoCenter ? 0 : offset), kMinSize, inc);
            };
            // Takes the place of the plain setter from bindField, because a centred region has to
            // be centred anew for each size.
            q->setFn = [&s, &size](int64_t v) {
                size = v;
                if (s.autoCenter)
                    s.centre();
            };
        });
    };
    std::unordered_map<std::string, Behaviour> b = {
        {"DeviceModelName", [this](Property* p) { as<StringProperty>(p)->value = config_.model; }},
        {"DeviceSerialNumber", [this](Property* p) { as<StringProperty>(p)->value = config_.serial; }},
        {"DeviceUserID",
         [this, &s](Property* p) {
             auto* q = as<StringProperty>(p);
             q->getFn = [&s] { return s.userId; };
             q->setFn = [this, &s](const std::string& v) {
                 s.userId = v;
                 setVirtualUserId(config_.uniqueName, v);
             };
         }},
        {"DeviceTemperature",
         [&s](Property* p) { as<FloatProperty>(p)->getFn = [&s] { return 35.0 + (s.frameCounter % 100) / 100.0; }; }},

        {"SensorWidth", field(s.sensorW)},
        {"SensorHeight", field(s.sensorH)},
        {"PixelFormat",
         [this, &s](Property* p) {
             bindField(p, s.pixelFormat);
             // LIB_MONO8 and BGRA8 are offered on a monochrome camera only while
             // ProcessedPixelFormatsEnable is on. Colour cameras get no such condition here.
             if (!config_.color)
                 for (EnumEntry* e : as<EnumProperty>(p)->entries)
                     if (e->value == VYN_PIXELFORMAT_LIB_MONO8 || e->value == VYN_PIXELFORMAT_BGRA8)
                         e->availableFn = [&s] { return s.processed; };
         }},
        {"WidthMax", [&s](Property* p) { as<IntegerProperty>(p)->getFn = [&s] { return s.widthMax(); }; }},
        {"HeightMax", [&s](Property* p) { as<IntegerProperty>(p)->getFn = [&s] { return s.heightMax(); }; }},
        {"Width", imageSize(s.width, &State::widthMax, s.offsetX, kWidthInc)},
        {"Height", imageSize(s.height, &State::heightMax, s.offsetY, kHeightInc)},
        {"OffsetX",
         [&s](Property* p) {
             auto* q = as<IntegerProperty>(p);
             bindField(q, s.offsetX);
             // The limits of width and offset depend on each other: 1920 columns and a width of
             // 1280 allow an offset of up to 640. To enlarge a shifted region, the offset has to
             // be lowered first.
             q->maxFn = [&s] { return roundDown(s.widthMax() - s.width, 0, kOffsetInc); };
             q->lockedFn = [&s] { return s.autoCenter; };
         }},
        {"OffsetY",
         [&s](Property* p) {
             auto* q = as<IntegerProperty>(p);
             bindField(q, s.offsetY);
             q->maxFn = [&s] { return roundDown(s.heightMax() - s.height, 0, kOffsetInc); };
             q->lockedFn = [&s] { return s.autoCenter; };
         }},
        {"OffsetAutoCenter",
         [&s](Property* p) {
             auto* q = as<EnumProperty>(p);
             q->getFn = [&s] { return s.autoCenter ? 1 : 0; };
             // Switching this off leaves the offsets where centring put them.
             q->setFn = [&s](int64_t v) {
                 s.autoCenter = v != 0;
                 if (s.autoCenter)
                     s.centre();
             };
         }},
        {"ReverseX", field(s.reverseX)},
        {"ReverseY", field(s.reverseY)},
        {"PolarizationVisualizationMode",
         [&s](Property* p) {
             bindField(p, s.polarization);
             p->availableFn = [&s] { return s.processed; };
         }},
        {"ProcessedPixelFormatsEnable",
         [&s](Property* p) {
             auto* q = as<BooleanProperty>(p);
             bindField(q, s.processed);
             q->setFn = [&s](bool v) {
                 s.processed = v;
                 // A processed format does not stay selected once its switch is off; the camera
                 // goes back to MONO8.
                 if (!v && (s.pixelFormat == VYN_PIXELFORMAT_LIB_MONO8 || s.pixelFormat == VYN_PIXELFORMAT_BGRA8))
                     s.pixelFormat = VYN_PIXELFORMAT_MONO8;
             };
         }},

        {"AcquisitionMode", field(s.acquisitionMode)},
        {"AcquisitionStart",
         [this](Property* p) { as<CommandProperty>(p)->executeFn = [this] { startAcquisition(); }; }},
        {"AcquisitionStop", [this](Property* p) { as<CommandProperty>(p)->executeFn = [this] { stopAcquisition(); }; }},
        {"AcquisitionFrameRate",
         [&s](Property* p) {
             auto* q = as<FloatProperty>(p);
             bindField(q, s.frameRate);
             // A frame cannot take less time than its exposure: 30000 us give 33.333 frames/s.
             // This is cut to 33.33, not rounded, so that the limit stays within what the exposure
             // allows; 120 is the ceiling.
             q->maxFn = [&s] { return std::min(120.0, std::floor(1e6 / s.exposure * 100) / 100); };
         }},
        {"ExposureTime",
         [&s](Property* p) {
             auto* q = as<FloatProperty>(p);
             bindField(q, s.exposure);
             q->lockedFn = [&s] { return s.exposureAuto == AutoContinuous; };
             q->setFn = [&s](double v) {
                 s.exposure = v;
                 // A longer exposure pulls the set rate down, from 30 to 20 frames/s at 50000 us,
                 // but not below 1. A shorter exposure later does not raise it again.
                 s.frameRate = std::min(s.frameRate, std::max(1.0, std::floor(1e6 / v * 100) / 100));
             };
         }},
        {"ExposureAuto", field(s.exposureAuto)},
        {"TriggerMode",
         [this, &s](Property* p) {
             auto* q = as<EnumProperty>(p);
             q->getFn = [&s] { return s.triggerOn ? 1 : 0; };
             q->setFn = [this, &s](int64_t v) {
                 s.triggerOn = v != 0;
                 // Cuts short the wait for a trigger in run(), so that leaving trigger mode does
                 // not have to sit out the rest of that wait.
                 wake_.notify_all();
             };
         }},
        {"TriggerSource", field(s.triggerSource)},
        {"TriggerActivation", field(s.triggerActivation)},
        {"TriggerDelay", field(s.triggerDelay)},
        {"TriggerSoftware",
         [this, &s](Property* p) {
             auto* q = as<CommandProperty>(p);
             q->availableFn = [&s] { return s.triggerOn && s.triggerSource == 0; };
             q->executeFn = [this] {
                 {
                     std::lock_guard lock(runMutex_);
                     // A count and not a flag: three triggers in quick succession give three
                     // frames, which run() takes one at a time.
                     ++pendingTriggers_;
                 }
                 wake_.notify_all();
             };
             // Not done until a frame has taken the trigger.
             q->isDoneFn = [this] {
                 std::lock_guard lock(runMutex_);
                 return pendingTriggers_ == 0;
             };
         }},

        {"Gain",
         [&s](Property* p) {
             bindField(p, s.gain);
             p->lockedFn = [&s] { return s.gainAuto == AutoContinuous; };
         }},
        {"GainAuto", field(s.gainAuto)},
        {"BlackLevel", field(s.blackLevel)},
        {"Gamma", field(s.gamma)},
        {"BalanceRatioSelector", field(s.balanceSelector)},
        {"BalanceRatio",
         [&s](Property* p) {
             auto* q = as<FloatProperty>(p);
             // One feature stands for three values, so a read or write reaches the channel that
             // the selector names at that moment.
             q->getFn = [&s] { return s.balance[s.balanceSelector]; };
             q->setFn = [&s](double v) { s.balance[s.balanceSelector] = v; };
             q->lockedFn = [&s] { return s.balanceAuto == AutoContinuous; };
         }},
        {"BalanceWhiteAuto",
         [&s](Property* p) {
             auto* q = as<EnumProperty>(p);
             q->getFn = [&s] { return s.balanceAuto; };
             q->setFn = [&s](int64_t v) {
                 s.balanceAuto = v;
                 if (v == AutoOnce) { // the pattern is grey on average: unit ratios balance it
                     std::fill(s.balance, s.balance + 3, 1.0);
                     s.balanceAuto = AutoOff;
                 }
             };
         }},

        {"LUTEnable", field(s.lutEnable)},
        {"LUTIndex", field(s.lutIndex)},
        {"LUTValue",
         [&s](Property* p) {
             auto* q = as<IntegerProperty>(p);
             q->getFn = [&s] { return s.lut[s.lutIndex]; };
             q->setFn = [&s](int64_t v) { s.lut[s.lutIndex] = v; };
         }},
        {"LUTValueAll",
         [&s](Property* p) {
             // Expects the whole table, 2 * 4096 = 8192 bytes. The bytes 0x34 0x12 give 0x1234 =
             // 4660, which is cut to the largest 12-bit value, 4095.
             as<RegisterProperty>(p)->setFn = [&s](const std::vector<uint8_t>& bytes) {
                 for (int i = 0; i < kLutSize; ++i) // little-endian 16-bit entries
                     s.lut[i] = std::min<int64_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8), kLutSize - 1);
             };
         }},

        {"Focus", field(s.focus)},
        {"FocusAuto", field(s.focusAuto)},
        {"AutoFocusROIEnable", field(s.focusRoi)},
        {"AutoFocusROILeft", field(s.roi[0])},
        {"AutoFocusROITop", field(s.roi[1])},
        {"AutoFocusROIWidth", field(s.roi[2])},
        {"AutoFocusROIHeight", field(s.roi[3])},
        {"Focus_One_Push", [&s](Property* p) { as<CommandProperty>(p)->executeFn = [&s] { s.focus = 500; }; }},
        {"Focus_Enable_Region_of_Interest", field(s.focusRoi)},

        {"UserSetSelector", field(s.userSetSelector)},
        {"UserSetLoad",
         [this, &s](Property* p) {
             as<CommandProperty>(p)->executeFn = [this, &s] {
                 // Repeats the defaults that the constructor sets, as a fresh State has size 0 and
                 // an empty table; a change to one of the two places belongs in the other as well.
                 // Set 1 is used only if it has been saved.
                 State defaults;
                 defaults.sensorW = s.sensorW, defaults.sensorH = s.sensorH;
                 defaults.width = roundDown(s.sensorW, kMinSize, kWidthInc);
                 defaults.height = roundDown(s.sensorH, kMinSize, kHeightInc);
                 defaults.pixelFormat = config_.color ? VYN_PIXELFORMAT_BAYER_RG8 : VYN_PIXELFORMAT_MONO8;
                 for (int i = 0; i < kLutSize; ++i)
                     defaults.lut[i] = i;
                 const State* from = s.userSetSelector == 1 && s.userSet1 ? s.userSet1.get() : &defaults;
                 s.copySettings(*from);
             };
         }},
        {"UserSetSave",
         [&s](Property* p) {
             auto* q = as<CommandProperty>(p);
             // Set 0 stands for the defaults, so there is nothing to save into.
             q->availableFn = [&s] { return s.userSetSelector != 0; };
             q->executeFn = [&s] {
                 // The sensor size stays 0 in the saved set. It is not read from there, because
                 // loading copies the settings alone.
                 s.userSet1 = std::make_unique<State>();
                 s.userSet1->copySettings(s);
             };
         }},

        {"EventSelector", field(s.eventSelector)},
        {"EventNotification",
         [&s](Property* p) {
             auto* q = as<EnumProperty>(p);
             q->getFn = [&s] { return s.eventOn[s.eventSelector] ? 1 : 0; };
             q->setFn = [&s](int64_t v) { s.eventOn[s.eventSelector] = v != 0; };
         }},
        {"InputChannel", field(s.inputChannel)},
        {"VideoNorm", field(s.videoNorm)},
    };
    const char* binning[] = {"BinningHorizontal", "BinningVertical", "DecimationHorizontal", "DecimationVertical"};
    int64_t* binField[] = {&s.binH, &s.binV, &s.decH, &s.decV};
    for (int i = 0; i < 4; ++i)
        b[binning[i]] = [&s, &f = *binField[i]](Property* p) {
            auto* q = as<IntegerProperty>(p);
            bindField(q, f);
            // After a new factor the region may be larger than what the sensor still yields, so
            // fit() cuts it down in the same step.
            q->setFn = [&s, &f](int64_t v) {
                f = v;
                s.fit();
            };
        };
    // The older focus vocabulary: right and bottom edges map onto the width and height of the region.
    const char* edges[] = {"Focus_Left", "Focus_Top", "Focus_Right", "Focus_Bottom"};
    // With a left edge of 100 and a width of 64, Focus_Right reads 164, and writing 200 makes the
    // width 200 - 100 = 100. The size does not fall below 16. Writing the left or top edge moves
    // the whole region, since the size stays as it is.
    for (int i = 0; i < 4; ++i)
        b[edges[i]] = [&s, i](Property* p) {
            auto* q = as<IntegerProperty>(p);
            q->getFn = [&s, i] { return i < 2 ? s.roi[i] : s.roi[i - 2] + s.roi[i]; };
            q->setFn = [&s, i](int64_t v) {
                if (i < 2)
                    s.roi[i] = v;
                else
                    s.roi[i] = std::max<int64_t>(16, v - s.roi[i - 2]);
            };
        };
    const char* events[] = {"ExposureEnd", "FrameStart"};
    // The position in this list is the index into the event arrays of State, so it has to match
    // the order in fireEvent().
    for (int i = 0; i < 2; ++i) {
        const std::string base = std::string("Event") + events[i];
        b[base] = field(s.eventId[i]);
        b[base + "Timestamp"] = field(s.eventTimestamp[i]);
        b[base + "FrameID"] = field(s.eventFrameId[i]);
    }
    return b;
}

// ---- streaming

void VirtualCamera::startStream(FrameTarget* target)
{
    failIf("stream_setup");
    std::lock_guard device(ctx_->mutex());
    {
        std::lock_guard lock(runMutex_);
        target_ = target;
        streaming_ = true;
        // Triggers left over from an earlier stream must not yield a frame in this one.
        pendingTriggers_ = 0;
    }
    // The features locked by the stream read this flag, while streaming_ above tells
    // startAcquisition that a target is there.
    s_->streaming = true;
    ctx_->refresh();
}

void VirtualCamera::stopStream()
{
    {
        // With the flags cleared no new frame starts, and the wait lets the current one finish, so
        // that the target is out of use on return. Waiting gives up runMutex_, which run() needs
        // to report the frame done. The caller must not hold the context's lock, as the frame in
        // flight needs it.
        std::unique_lock lock(runMutex_);
        acquiring_ = false;
        streaming_ = false;
        target_ = nullptr;
        wake_.notify_all();
        idle_.wait(lock, [&] { return !inFlight_; });
    }
    // Taken only after the wait: held during it, this lock would block the very frame being waited
    // for.
    std::lock_guard device(ctx_->mutex());
    s_->streaming = false;
    ctx_->refresh();
}

void VirtualCamera::startAcquisition()
{
    failIf("acquisition_start");
    {
        std::lock_guard lock(runMutex_);
        // Without a target the thread would have nowhere to deliver, so acquiring needs
        // startStream first.
        if (!streaming_)
            fail(VYN_ERROR_INVALID_OPERATION, "No stream is set up");
        acquiring_ = true;
    }
    wake_.notify_all();
}

void VirtualCamera::stopAcquisition()
{
    {
        std::lock_guard lock(runMutex_);
        // Does not wait: a frame already in flight is still delivered. The target stays set, so
        // acquisition can start again without a new stream.
        acquiring_ = false;
    }
    wake_.notify_all();
}

void VirtualCamera::fireEvent(int i)
{
    // Called with the context's lock held, since the event fields are read by features.
    static const int64_t ids[] = {0x9001, 0x9002};
    s_->eventId[i] = ids[i];
    s_->eventTimestamp[i] = steadyTimeNs();
    s_->eventFrameId[i] = s_->frameCounter;
    static const char* const features[] = {"EventExposureEnd", "EventFrameStart"};
    // The id is the same for every event of a kind, so the value alone cannot tell a second event
    // from the first; the count can.
    if (Property* p = ctx_->find(features[i]))
        ++p->arrivals;
}

void VirtualCamera::run()
{
    // Lock order: the context's lock before runMutex_; this loop never holds runMutex_ while taking the other.
    using clock = SteadyClock;
    auto next = clock::now();
    for (;;) {
        bool triggered;
        double period;
        {
            std::lock_guard device(ctx_->mutex());
            triggered = s_->triggerOn;
            // The slower of the two decides: 30 frames/s with an exposure of 50000 us give 0.05 s
            // a frame. deliveredRate can only stretch this further, and the frame rate feature
            // does not show it.
            period = std::max(1.0 / s_->frameRate, s_->exposure / 1e6);
            if (config_.deliveredRate > 0)
                period = std::max(period, 1.0 / config_.deliveredRate);
        }
        FrameTarget* target;
        bool tookTrigger = false;
        // When the frame is taken: its slot in the camera's schedule, or the moment a trigger is taken. A frame
        // keeps its slot's time however late this thread gets to it, as a camera stamps a frame when its
        // exposure starts, not when the host reads it.
        clock::time_point capturedAt;
        {
            std::unique_lock lock(runMutex_);
            if (quit_)
                return;
            if (!acquiring_ || !target_ || isLost()) {
                // startAcquisition, stopStream and the destructor end this wait. It needs no
                // condition of its own, as the loop starts over and tests everything again.
                wake_.wait(lock);
                // The schedule begins anew after a pause; the time spent waiting would otherwise
                // count as missed frames.
                next = clock::now();
                continue;
            }
            if (triggered) {
                if (pendingTriggers_ == 0) {
                    // Limited to 100 ms because the trigger mode can change without a wake-up, for
                    // instance through UserSetLoad, and it is read only at the top of the loop.
                    wake_.wait_for(lock, std::chrono::milliseconds(100));
                    continue;
                }
                --pendingTriggers_;
                tookTrigger = true;
            } else {
                // True means that a flag changed before the slot came, so the loop starts over;
                // false means that the slot's time has come.
                if (wake_.wait_until(lock, next, [&] { return quit_ || !acquiring_ || !target_; }))
                    continue;
                capturedAt = next;
                const auto step = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period));
                // If next then still lies 25 ms in the past at a period of 10 ms, 25 / 10 + 1 = 3
                // further steps bring it 5 ms ahead of now.
                next += step;
                // A thread more than a period late skips the slots it missed, as a camera whose host did not
                // keep up loses those frames: the frames it delivers stay on the schedule.
                if (const auto now = clock::now(); next < now && step.count() > 0)
                    next += step * ((now - next) / step + 1);
            }
            target = target_;
            inFlight_ = true; // stopStream waits for this frame
        }
        vyn_image_type type;
        bool changed = false;
        {
            std::lock_guard device(ctx_->mutex());
            // Fixed here and handed to both deliver and renderFrame, so that buffer and drawing
            // agree even if a setting changes in between.
            type = imageType();
            ++s_->frameCounter;
            for (int i = 0; i < 2; ++i)
                if (s_->eventOn[i]) {
                    fireEvent(i);
                    changed = true;
                }
            if (s_->exposureAuto != AutoOff || s_->gainAuto != AutoOff) {
                // Drives the brightness factor towards 1, as a real camera's auto loop would.
                double goal = 10000.0 / std::pow(10.0, s_->gain / 20.0);
                // goal is the exposure at which the brightness factor is 1, so 1000 us at a gain
                // of 20 dB. Each frame covers half of the way: 10000, 5500, 3250. Within 1 us of
                // the goal the exposure rests, and with it the refresh of the features.
                if (s_->exposureAuto != AutoOff && std::abs(s_->exposure - goal) > 1) {
                    s_->exposure = std::clamp(std::round(s_->exposure + (goal - s_->exposure) * 0.5), 20.0, 1e6);
                    changed = true;
                }
                // Once makes a single step and switches itself off.
                if (s_->exposureAuto == AutoOnce)
                    s_->exposureAuto = AutoOff, changed = true;
                // The gain falls by 1 dB a frame until it is 0; as it falls, the exposure goal
                // above rises to make up for it.
                if (s_->gainAuto != AutoOff && s_->gain != 0) {
                    s_->gain = std::max(0.0, s_->gain - 1.0);
                    changed = true;
                }
                if (s_->gainAuto == AutoOnce)
                    s_->gainAuto = AutoOff, changed = true;
            }
        }
        if (changed || tookTrigger) // a taken trigger finishes TriggerSoftware
            ctx_->refresh();
        if (tookTrigger)
            capturedAt = clock::now();
        // This thread holds neither lock here, so a slow target does not keep features from being
        // read. inFlight_ is what keeps stopStream from returning while the target is in use.
        target->deliver(type, steadyTimeNs(capturedAt),
                        [&](uint8_t* data, size_t pitch, size_t) { renderFrame(data, pitch, type); });
        // A negative setting switches this off. The counter needs no lock here because only this
        // thread changes it.
        if (config_.loseAfterFrames >= 0 && s_->frameCounter >= config_.loseAfterFrames)
            reportLost();
        {
            // Cleared under the lock, so that stopStream cannot test the flag and then miss the
            // notification.
            std::lock_guard lock(runMutex_);
            inFlight_ = false;
        }
        idle_.notify_all();
    }
}

void VirtualCamera::renderFrame(uint8_t* data, size_t pitch, const vyn_image_type& type)
{
    // A private copy lets go of the context's lock before the pixels are drawn and keeps one image
    // from mixing old and new settings. Size and format still come from type, which is what the
    // buffer was made for.
    State s;
    {
        std::lock_guard device(ctx_->mutex());
        s.copySettings(*s_);
        // Left out by copySettings. The sensor size is a divisor below, so it must not stay 0.
        s.frameCounter = s_->frameCounter;
        s.sensorW = s_->sensorW, s.sensorH = s_->sensorH;
    }
    // Per channel: 10-bit pattern value -> 16-bit output through exposure, gain, binning, balance, gamma, LUT.
    double k = s.exposure / 10000.0 * std::pow(10.0, s.gain / 20.0) * double(s.binH * s.binV);
    // With these tables the costly pow runs 3 * 1024 times a frame and not for every pixel.
    std::vector<uint16_t> table[3];
    for (int ch = 0; ch < 3; ++ch) {
        table[ch].resize(1024);
        double wb = config_.color ? s.balance[ch] : 1.0;
        for (int i = 0; i < 1024; ++i) {
            // Clamped before the gamma, so that pow gets a base between 0 and 1 and the result
            // fits 16 bits. With a factor of 2, pattern values from 512 up are already white, as
            // 512 / 1023 * 2 exceeds 1.
            double v = std::clamp(i / 1023.0 * k * wb + s.blackLevel / 255.0, 0.0, 1.0);
            v = std::pow(v, 1.0 / s.gamma);
            int out = static_cast<int>(v * 65535.0 + 0.5);
            if (s.lutEnable) {
                // The upper 12 of the 16 bits index the table. Its 12-bit result is widened by
                // repeating its top bits: 4095 gives 65520 + 15 = 65535, so white stays white.
                int64_t v = s.lut[out >> 4];
                out = static_cast<int>(v * 16 + v / 256);
            }
            table[ch][i] = static_cast<uint16_t>(out);
        }
    }
    const int64_t t = s.frameCounter;
    // One image pixel stands for this many sensor columns or rows. Only the first of them is
    // looked up; the light that binning gathers is already in the brightness factor.
    const int64_t stepX = s.binH * s.decH, stepY = s.binV * s.decV;
    // The bright box moves 5 sensor columns a frame and starts again at the left edge; its top
    // lies a third of the way down.
    const int64_t boxX = (t * 5) % s.sensorW, boxY = s.sensorH / 3;
    // What depends on the column alone is worked out once per frame: dividing by the sensor width for every
    // pixel took most of a frame's time, and the camera has to keep its frame rate on a busy machine.
    const int64_t width = std::max<int64_t>(type.width, 0);
    std::vector<int64_t> colX(size_t(width) + 1);
    std::vector<uint16_t> colRed(size_t(width) + 1);
    for (int64_t x = 0; x < width; ++x) {
        // Offset 100, column 10 and a step of 2 give sensor column 220. Mirrored on 1920 columns,
        // this becomes 1919 - 220 = 1699.
        int64_t sx = (s.offsetX + x) * stepX;
        if (s.reverseX)
            sx = s.sensorW - 1 - sx;
        colX[size_t(x)] = sx;
        // Red rises from left to right: column 960 of 1920 reads entry 511. The clamp keeps a
        // column outside the sensor within the table.
        colRed[size_t(x)] = table[0][std::clamp(int((sx * 1023) / s.sensorW), 0, 1023)];
    }
    // The 8-bit colour formats' blue (periodic along the diagonal) and red (per column), looked up once.
    std::array<uint8_t, 512> blue8{};
    // Blue repeats every 512 sensor pixels, and doubling the index spreads these over the 1024
    // entries of the table.
    for (size_t i = 0; i < blue8.size(); ++i)
        blue8[i] = uint8_t(table[2][i * 2] >> 8);
    std::vector<uint8_t> red8(size_t(width) + 1);
    for (int64_t x = 0; x < width; ++x)
        red8[size_t(x)] = uint8_t(colRed[size_t(x)] >> 8);
    const uint32_t code = type.pixel_format;
    const bool isBayer = code == VYN_PIXELFORMAT_BAYER_RG8 || code == VYN_PIXELFORMAT_BAYER_RG16 || code == 0x010C0059u;
    const int bits = bitsOf(code);
    // These three formats put their channels together pixel by pixel, so they skip the row of
    // single samples.
    const bool usesSamples =
        code != VYN_PIXELFORMAT_BGR8 && code != VYN_PIXELFORMAT_BGRA8 && code != VYN_PIXELFORMAT_YUV422_8;
    std::vector<uint16_t> samples(size_t(width) + 1);
    for (int64_t y = 0; y < type.height; ++y) {
        uint8_t* row = data + y * pitch;
        int64_t sy = (s.offsetY + y) * stepY;
        if (s.reverseY)
            sy = s.sensorH - 1 - sy;
        // Tested on the sensor row, after mirroring, so that the box is mirrored together with the
        // pattern.
        const bool boxRow = sy >= boxY && sy < boxY + 48;
        const uint16_t green = table[1][std::clamp(int((sy * 1023) / s.sensorH), 0, 1023)];
        // Adding 8 for each frame makes the blue stripes wander.
        const int64_t diagonal = sy + t * 8;
        auto blueAt = [&](int64_t x) {
            return table[2][std::clamp(int(((colX[size_t(x)] + diagonal) % 512) * 2), 0, 1023)];
        };
        // The box takes the last table entry and not a fixed white, so it follows exposure, gain
        // and the table like the rest of the image.
        auto pattern = [&](int64_t x, int ch) -> uint16_t {
            const int64_t sx = colX[size_t(x)];
            if (boxRow && sx >= boxX && sx < boxX + 48)
                return table[ch][1023];
            if (ch == 0)
                return colRed[size_t(x)];
            if (ch == 1)
                return green;
            return blueAt(x);
        };
        // The weights 77, 150 and 29 add up to 256, so the shift by 8 restores the range: three
        // times 65535 gives 65535 again.
        auto mono = [&](int64_t x) {
            return uint16_t((pattern(x, 0) * 77u + pattern(x, 1) * 150u + pattern(x, 2) * 29u) >> 8);
        };
        // Bayer RG: R at even row/even column of the sensor, B at odd/odd.
        const bool oddY = (s.offsetY + y) & 1;
        auto bayer = [&](int64_t x) {
            const bool oddX = (s.offsetX + x) & 1;
            return pattern(x, oddX == oddY ? (oddX ? 2 : 0) : 1);
        };
        // Grey and mosaic samples of the whole row in loops without the box test and without branches on the
        // column, then the few pixels under the box patched.
        if (usesSamples) {
            if (isBayer) {
                // Green everywhere, then the row's red or blue sites (the columns whose parity is the row's).
                std::fill(samples.begin(), samples.begin() + width, green);
                // Starts at the first column whose parity on the sensor equals the row's: with an
                // even offset, an odd row starts at column 1 and takes blue.
                for (int64_t x = ((s.offsetX & 1) == int64_t(oddY)) ? 0 : 1; x < width; x += 2)
                    samples[size_t(x)] = oddY ? blueAt(x) : colRed[size_t(x)];
            } else {
                for (int64_t x = 0; x < width; ++x)
                    samples[size_t(x)] = uint16_t((colRed[size_t(x)] * 77u + green * 150u + blueAt(x) * 29u) >> 8);
            }
            if (boxRow)
                for (int64_t x = 0; x < width; ++x)
                    if (colX[size_t(x)] >= boxX && colX[size_t(x)] < boxX + 48)
                        samples[size_t(x)] = isBayer ? bayer(x) : mono(x);
        }
        auto sample = [&](int64_t x) { return samples[size_t(x)]; };
        switch (code) {
        case VYN_PIXELFORMAT_MONO8:
        case VYN_PIXELFORMAT_LIB_MONO8:
        case VYN_PIXELFORMAT_BAYER_RG8:
            for (int64_t x = 0; x < width; ++x)
                row[x] = uint8_t(sample(x) >> 8);
            break;
        case VYN_PIXELFORMAT_MONO16:
        case VYN_PIXELFORMAT_BAYER_RG16:
            for (int64_t x = 0; x < type.width; ++x) {
                uint16_t v = sample(x);
                // Copied bytewise, as a row need not be aligned for 16-bit access; the value keeps
                // the byte order of this computer.
                std::memcpy(row + 2 * x, &v, 2);
            }
            break;
        case VYN_PIXELFORMAT_BGR8:
        case VYN_PIXELFORMAT_BGRA8: {
            const int n = code == VYN_PIXELFORMAT_BGR8 ? 3 : 4;
            if (config_.color) {
                // The row without the box in a loop of table reads alone, then the pixels under the box patched:
                // three pattern calls a pixel held a 1080p camera near 108 frames/s whatever rate was set.
                const uint8_t green8 = uint8_t(green >> 8);
                for (int64_t x = 0; x < width; ++x) {
                    uint8_t* px = row + n * x;
                    // The mask does the work of % 512 without a division, since the sum is not
                    // negative. The bytes of a pixel are blue, green, red and, with four, an
                    // opaque alpha.
                    px[0] = blue8[size_t((colX[size_t(x)] + diagonal) & 511)];
                    px[1] = green8;
                    px[2] = red8[size_t(x)];
                    if (n == 4)
                        px[3] = 255;
                }
                if (boxRow)
                    for (int64_t x = 0; x < width; ++x)
                        if (colX[size_t(x)] >= boxX && colX[size_t(x)] < boxX + 48) {
                            uint8_t* px = row + n * x;
                            px[0] = uint8_t(table[2][1023] >> 8);
                            px[1] = uint8_t(table[1][1023] >> 8);
                            px[2] = uint8_t(table[0][1023] >> 8);
                        }
                break;
            }
            for (int64_t x = 0; x < type.width; ++x) {
                uint8_t* px = row + n * x;
                // A monochrome sensor sees grey whatever format carries it.
                px[0] = px[1] = px[2] = uint8_t(mono(x) >> 8);
                if (n == 4)
                    px[3] = 255;
            }
            break;
        }
        case VYN_PIXELFORMAT_YUV422_8:
            for (int64_t x = 0; x + 1 < type.width; x += 2) {
                // Two neighbouring pixels share one pair of colour values, so their channels are
                // averaged first. Dividing by 257 takes 65535 to exactly 255.
                double r = (pattern(x, 0) + pattern(x + 1, 0)) / 2 / 257.0;
                double g = (pattern(x, 1) + pattern(x + 1, 1)) / 2 / 257.0;
                double b = (pattern(x, 2) + pattern(x + 1, 2)) / 2 / 257.0;
                uint8_t* px = row + 2 * x;
                const bool grey = !config_.color;
                // The bytes are Y, U, Y, V: each pixel has its own brightness, and 128 in U and V
                // means no colour.
                px[0] = uint8_t(mono(x) >> 8);
                px[1] = grey ? 128 : uint8_t(std::clamp(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b, 0.0, 255.0));
                px[2] = uint8_t(mono(x + 1) >> 8);
                px[3] = grey ? 128 : uint8_t(std::clamp(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b, 0.0, 255.0));
            }
            break;
        default: { // packed: an LSB-first bit stream of `bits` per pixel (Mono10p, Mono12p, BayerRG12p)
            // The loop below only sets bits, so the row has to start out as zeros.
            std::memset(row, 0, pitch);
            uint64_t bit = 0;
            for (int64_t x = 0; x < type.width; ++x, bit += bits) {
                // Keeps the upper bits of the 16-bit sample: a 10-bit format shifts by 6, so 65535
                // becomes 1023.
                uint32_t v = sample(x) >> (16 - bits);
                // Pixel 1 of a 10-bit row begins at bit 10, which is bit 2 of byte 1: six of its
                // bits fill that byte and the other four go into byte 2.
                for (int b = 0; b < bits; ++b)
                    if (v & (1u << b))
                        row[(bit + b) >> 3] |= uint8_t(1u << ((bit + b) & 7));
            }
        }
        }
    }
}

} // namespace vyncore
