#include "virtual/VirtualCamera.h"

#include "Api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace vyncore {

namespace {
enum Auto : int64_t { AutoOff = 0, AutoOnce = 1, AutoContinuous = 2 };

constexpr int kWidthInc = 8, kHeightInc = 4, kOffsetInc = 2, kMinSize = 16;
constexpr int kLutSize = 4096; // a 12-bit table, 16-bit entries in LUTValueAll

struct Format {
    uint32_t code;
    const char* name;
    bool color;
};
const Format kColorFormats[] = {
    {VYN_PIXELFORMAT_MONO8, "Mono8", false},     {VYN_PIXELFORMAT_BAYER_RG8, "BayerRG8", true},
    {0x010C0059u, "BayerRG12p", true},           {VYN_PIXELFORMAT_BAYER_RG16, "BayerRG16", true},
    {VYN_PIXELFORMAT_BGR8, "BGR8", true},        {VYN_PIXELFORMAT_BGRA8, "BGRa8", true},
    {VYN_PIXELFORMAT_YUV422_8, "YUV422_8", true}};
const Format kMonoFormats[] = {{VYN_PIXELFORMAT_MONO8, "Mono8", false},
                               {VYN_PIXELFORMAT_MONO10P, "Mono10p", false},
                               {VYN_PIXELFORMAT_MONO12P, "Mono12p", false},
                               {VYN_PIXELFORMAT_MONO16, "Mono16", false}};

int64_t roundDown(int64_t v, int64_t min, int64_t inc)
{
    return v < min ? min : min + (v - min) / inc * inc;
}

int bitsOf(uint32_t code)
{
    return (code >> 16) & 0xFF;
}
} // namespace

struct VirtualCamera::State {
    // Settings (saved in user sets).
    int64_t pixelFormat = VYN_PIXELFORMAT_MONO8;
    int64_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    bool autoCenter = false;
    int64_t binH = 1, binV = 1, decH = 1, decV = 1;
    bool reverseX = false, reverseY = false;
    bool processed = false;
    double frameRate = 30;
    double exposure = 10000, gain = 0, blackLevel = 0, gamma = 1;
    int64_t exposureAuto = AutoOff, gainAuto = AutoOff, balanceAuto = AutoOff;
    double balance[3] = {1, 1, 1};
    int64_t balanceSelector = 0;
    bool triggerOn = false;
    int64_t triggerSource = 0, triggerActivation = 0;
    double triggerDelay = 0;
    int64_t acquisitionMode = 0;
    bool lutEnable = false;
    int64_t lutIndex = 0;
    std::vector<int64_t> lut = std::vector<int64_t>(kLutSize);
    int64_t focus = 500, focusAuto = AutoOff;
    bool focusRoi = false;
    int64_t roi[4] = {0, 0, 64, 64}; // left, top, width, height
    int64_t polarization = 0, inputChannel = 0, videoNorm = 0;

    // Not in user sets.
    std::string userId;
    int64_t userSetSelector = 0;
    std::unique_ptr<State> userSet1;
    int64_t eventSelector = 0;
    bool eventOn[2] = {false, false};
    int64_t eventId[2] = {0, 0}, eventTimestamp[2] = {0, 0}, eventFrameId[2] = {0, 0};
    int64_t frameCounter = 0;
    bool streaming = false;

    int64_t sensorW = 0, sensorH = 0;
    int64_t widthMax() const { return sensorW / binH / decH; }
    int64_t heightMax() const { return sensorH / binV / decV; }
    void centre()
    {
        offsetX = roundDown((widthMax() - width) / 2, 0, kOffsetInc);
        offsetY = roundDown((heightMax() - height) / 2, 0, kOffsetInc);
    }
    // Keeps size and offsets inside the sensor after binning or decimation changed.
    void fit()
    {
        width = std::min(width, roundDown(widthMax(), kMinSize, kWidthInc));
        height = std::min(height, roundDown(heightMax(), kMinSize, kHeightInc));
        offsetX = std::min(offsetX, roundDown(widthMax() - width, 0, kOffsetInc));
        offsetY = std::min(offsetY, roundDown(heightMax() - height, 0, kOffsetInc));
        if (autoCenter)
            centre();
    }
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
    refuseWritesOnceLost(*ctx_);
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
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void VirtualCamera::failIf(const std::string& operation) const
{
    if (config_.failing.count(operation))
        fail(VYN_ERROR_DEVICE_ERROR, "The virtual device failed on purpose: " + operation);
    if (isLost())
        fail(VYN_ERROR_DEVICE_INVALID, "The device was lost");
}

vyn_image_type VirtualCamera::imageType()
{
    std::lock_guard lock(ctx_->mutex());
    return {static_cast<uint32_t>(s_->pixelFormat), static_cast<int32_t>(s_->width), static_cast<int32_t>(s_->height)};
}

// ---- node map

void VirtualCamera::build()
{
    PropertyContext& c = *ctx_;
    State& s = *s_;
    auto stream = [&s] { return s.streaming; };
    auto info = [](Property* p, const char* display, const char* description, int32_t vis = VYN_PROPVIS_BEGINNER) {
        p->displayName = display;
        p->description = description;
        p->visibility = vis;
    };
    auto intRef = [&](CategoryProperty* cat, const char* name, int64_t& field, int64_t min, int64_t max,
                      int64_t inc = 1) {
        auto* p = c.add<IntegerProperty>(name);
        p->min = min, p->max = max, p->inc = inc;
        p->getFn = [&field] { return field; };
        p->setFn = [&field](int64_t v) { field = v; };
        c.place(cat, p);
        return p;
    };
    auto floatRef = [&](CategoryProperty* cat, const char* name, double& field, double min, double max,
                        const char* unit = "") {
        auto* p = c.add<FloatProperty>(name);
        p->min = min, p->max = max, p->unit = unit;
        p->getFn = [&field] { return field; };
        p->setFn = [&field](double v) { field = v; };
        c.place(cat, p);
        return p;
    };
    auto boolRef = [&](CategoryProperty* cat, const char* name, bool& field) {
        auto* p = c.add<BooleanProperty>(name);
        p->getFn = [&field] { return field; };
        p->setFn = [&field](bool v) { field = v; };
        c.place(cat, p);
        return p;
    };
    auto enumRef = [&](CategoryProperty* cat, const char* name, int64_t& field,
                       std::initializer_list<std::pair<const char*, const char*>> entries) {
        auto* p = c.add<EnumProperty>(name);
        int64_t i = 0;
        for (auto& [n, d] : entries)
            c.addEntry(p, n, i++, d);
        p->getFn = [&field] { return field; };
        p->setFn = [&field](int64_t v) { field = v; };
        c.place(cat, p);
        return p;
    };
    auto autoEnum = [&](CategoryProperty* cat, const char* name, int64_t& field) {
        return enumRef(cat, name, field, {{"Off", "Off"}, {"Once", "Once"}, {"Continuous", "Continuous"}});
    };
    auto text = [&](CategoryProperty* cat, const char* name, std::string value) {
        auto* p = c.add<StringProperty>(name);
        p->value = std::move(value);
        p->readOnly = true;
        c.place(cat, p);
        return p;
    };

    // Device control
    auto* dev = c.category("DeviceControl", nullptr, "Device Control");
    info(text(dev, "DeviceVendorName", "Vantrel"), "Vendor Name", "Name of the manufacturer of the device.");
    info(text(dev, "DeviceModelName", config_.model), "Model Name", "Model of the device.");
    info(text(dev, "DeviceSerialNumber", config_.serial), "Serial Number", "Serial number of the device.");
    info(text(dev, "DeviceVersion", "1.0"), "Device Version", "Version of the device.");
    auto* userId = c.add<StringProperty>("DeviceUserID");
    userId->maxLength = 16;
    userId->getFn = [&s] { return s.userId; };
    userId->setFn = [this, &s](const std::string& v) {
        s.userId = v;
        setVirtualUserId(config_.uniqueName, v);
    };
    info(userId, "Device User ID", "User-programmable device identifier.");
    c.place(dev, userId);
    auto* temp = c.add<FloatProperty>("DeviceTemperature");
    temp->getFn = [&s] { return 35.0 + (s.frameCounter % 100) / 100.0; };
    temp->readOnly = true;
    temp->unit = "C";
    temp->displayPrecision = 1;
    info(temp, "Device Temperature", "Temperature of the sensor board.", VYN_PROPVIS_EXPERT);
    c.place(dev, temp);
    auto* reset = c.add<CommandProperty>("DeviceReset");
    info(reset, "Device Reset", "Resets the device to its power up state.", VYN_PROPVIS_GURU);
    reset->executeFn = [] {};
    c.place(dev, reset);

    // Image format
    auto* fmt = c.category("ImageFormatControl", nullptr, "Image Format Control");
    auto* sw = intRef(fmt, "SensorWidth", s.sensorW, s.sensorW, s.sensorW);
    sw->readOnly = true;
    info(sw, "Sensor Width", "Effective width of the sensor in pixels.", VYN_PROPVIS_EXPERT);
    auto* sh = intRef(fmt, "SensorHeight", s.sensorH, s.sensorH, s.sensorH);
    sh->readOnly = true;
    info(sh, "Sensor Height", "Effective height of the sensor in pixels.", VYN_PROPVIS_EXPERT);

    auto* pf = c.add<EnumProperty>("PixelFormat");
    for (const Format& f : config_.color ? std::vector<Format>(std::begin(kColorFormats), std::end(kColorFormats))
                                         : std::vector<Format>(std::begin(kMonoFormats), std::end(kMonoFormats)))
        c.addEntry(pf, f.name, f.code);
    if (!config_.color) {
        // A polarization sensor: processed formats (the library's own mono code and colour views) on request.
        for (auto [name, code] :
             {std::pair{"ProcessedMono8", VYN_PIXELFORMAT_LIB_MONO8}, std::pair{"BGRa8", VYN_PIXELFORMAT_BGRA8}})
            c.addEntry(pf, name, code)->availableFn = [&s] { return s.processed; };
    }
    pf->getFn = [&s] { return s.pixelFormat; };
    pf->setFn = [&s](int64_t v) { s.pixelFormat = v; };
    pf->lockedByStreamFn = stream;
    info(pf, "Pixel Format", "Format of the pixels provided by the device.");
    c.place(fmt, pf);

    auto binSet = [&](const char* name, int64_t& field, const char* display, std::vector<int64_t> set) {
        auto* p = intRef(fmt, name, field, set.front(), set.back());
        p->valueSet = std::move(set);
        p->setFn = [&field, &s](int64_t v) {
            field = v;
            s.fit();
        };
        p->lockedByStreamFn = stream;
        info(p, display, "Number of pixels combined or skipped in this direction.", VYN_PROPVIS_EXPERT);
        return p;
    };
    binSet("BinningHorizontal", s.binH, "Binning Horizontal", {1, 2, 4});
    binSet("BinningVertical", s.binV, "Binning Vertical", {1, 2, 4});
    binSet("DecimationHorizontal", s.decH, "Decimation Horizontal", {1, 2});
    binSet("DecimationVertical", s.decV, "Decimation Vertical", {1, 2});

    auto* wmax = c.add<IntegerProperty>("WidthMax");
    wmax->getFn = [&s] { return s.widthMax(); };
    wmax->readOnly = true;
    info(wmax, "Width Max", "Largest width at the present binning and decimation.", VYN_PROPVIS_EXPERT);
    c.place(fmt, wmax);
    auto* hmax = c.add<IntegerProperty>("HeightMax");
    hmax->getFn = [&s] { return s.heightMax(); };
    hmax->readOnly = true;
    info(hmax, "Height Max", "Largest height at the present binning and decimation.", VYN_PROPVIS_EXPERT);
    c.place(fmt, hmax);

    auto* w = intRef(fmt, "Width", s.width, kMinSize, 0, kWidthInc);
    w->maxFn = [&s] { return roundDown(s.widthMax() - (s.autoCenter ? 0 : s.offsetX), kMinSize, kWidthInc); };
    w->setFn = [&s](int64_t v) {
        s.width = v;
        if (s.autoCenter)
            s.centre();
    };
    w->lockedByStreamFn = stream;
    w->unit = "px";
    info(w, "Width", "Width of the image provided by the device (in pixels).");
    auto* h = intRef(fmt, "Height", s.height, kMinSize, 0, kHeightInc);
    h->maxFn = [&s] { return roundDown(s.heightMax() - (s.autoCenter ? 0 : s.offsetY), kMinSize, kHeightInc); };
    h->setFn = [&s](int64_t v) {
        s.height = v;
        if (s.autoCenter)
            s.centre();
    };
    h->lockedByStreamFn = stream;
    h->unit = "px";
    info(h, "Height", "Height of the image provided by the device (in pixels).");
    auto* ox = intRef(fmt, "OffsetX", s.offsetX, 0, 0, kOffsetInc);
    ox->maxFn = [&s] { return roundDown(s.widthMax() - s.width, 0, kOffsetInc); };
    ox->lockedFn = [&s] { return s.autoCenter; };
    info(ox, "Offset X", "Horizontal offset from the origin to the region of interest (in pixels).");
    auto* oy = intRef(fmt, "OffsetY", s.offsetY, 0, 0, kOffsetInc);
    oy->maxFn = [&s] { return roundDown(s.heightMax() - s.height, 0, kOffsetInc); };
    oy->lockedFn = [&s] { return s.autoCenter; };
    info(oy, "Offset Y", "Vertical offset from the origin to the region of interest (in pixels).");
    auto* centre = c.add<EnumProperty>("OffsetAutoCenter");
    c.addEntry(centre, "Off", 0, "Off");
    c.addEntry(centre, "On", 1, "On");
    centre->getFn = [&s] { return s.autoCenter ? 1 : 0; };
    centre->setFn = [&s](int64_t v) {
        s.autoCenter = v != 0;
        if (s.autoCenter)
            s.centre();
    };
    info(centre, "Offset Auto Center", "Keeps the region of interest in the centre of the sensor.", VYN_PROPVIS_EXPERT);
    c.place(fmt, centre);
    info(boolRef(fmt, "ReverseX", s.reverseX), "Reverse X", "Flips the image horizontally.", VYN_PROPVIS_EXPERT);
    info(boolRef(fmt, "ReverseY", s.reverseY), "Reverse Y", "Flips the image vertically.", VYN_PROPVIS_EXPERT);
    if (!config_.color) {
        auto* pol = enumRef(fmt, "PolarizationVisualizationMode", s.polarization,
                            {{"Intensity", "Intensity"},
                             {"AngleOfLinearPolarization", "Angle of Linear Polarization"},
                             {"DegreeOfLinearPolarization", "Degree of Linear Polarization"}});
        info(pol, "Polarization Visualization Mode", "What the image shows of the polarized light.",
             VYN_PROPVIS_EXPERT);
        pol->availableFn = [&s] { return s.processed; };
        auto* processed = boolRef(fmt, "ProcessedPixelFormatsEnable", s.processed);
        processed->setFn = [&s](bool v) {
            s.processed = v;
            if (!v && (s.pixelFormat == VYN_PIXELFORMAT_LIB_MONO8 || s.pixelFormat == VYN_PIXELFORMAT_BGRA8))
                s.pixelFormat = VYN_PIXELFORMAT_MONO8;
        };
        processed->lockedByStreamFn = stream;
        info(processed, "Processed Pixel Formats Enable", "Offers the processed polarization formats.",
             VYN_PROPVIS_EXPERT);
    }

    // Acquisition
    auto* acq = c.category("AcquisitionControl", nullptr, "Acquisition Control");
    auto* mode = enumRef(acq, "AcquisitionMode", s.acquisitionMode, {{"Continuous", "Continuous"}});
    mode->lockedByStreamFn = stream;
    info(mode, "Acquisition Mode", "Sets the acquisition mode of the device.");
    auto* start = c.add<CommandProperty>("AcquisitionStart");
    start->executeFn = [this] { startAcquisition(); };
    info(start, "Acquisition Start", "Starts the acquisition of the device.", VYN_PROPVIS_EXPERT);
    c.place(acq, start);
    auto* stop = c.add<CommandProperty>("AcquisitionStop");
    stop->executeFn = [this] { stopAcquisition(); };
    info(stop, "Acquisition Stop", "Stops the acquisition of the device.", VYN_PROPVIS_EXPERT);
    c.place(acq, stop);
    auto* fps = floatRef(acq, "AcquisitionFrameRate", s.frameRate, 1, 120, "Hz");
    fps->maxFn = [&s] { return std::min(120.0, std::floor(1e6 / s.exposure * 100) / 100); };
    fps->displayPrecision = 2;
    info(fps, "Acquisition Frame Rate", "Frame rate of the acquisition in Hz.");
    auto* exp = floatRef(acq, "ExposureTime", s.exposure, 20, 1000000, "us");
    exp->representation = VYN_PROPFLOATREP_LOGARITHMIC;
    exp->lockedFn = [&s] { return s.exposureAuto == AutoContinuous; };
    exp->displayPrecision = 0;
    exp->inc = 1;
    exp->setFn = [&s](double v) {
        s.exposure = v;
        s.frameRate = std::min(s.frameRate, std::max(1.0, std::floor(1e6 / v * 100) / 100));
    };
    info(exp, "Exposure Time", "Exposure time in microseconds.");
    info(autoEnum(acq, "ExposureAuto", s.exposureAuto), "Exposure Auto", "Adjusts the exposure time automatically.");
    auto* tsel = c.add<EnumProperty>("TriggerSelector");
    c.addEntry(tsel, "FrameStart", 0, "Frame Start");
    info(tsel, "Trigger Selector", "Selects the trigger to configure.", VYN_PROPVIS_EXPERT);
    c.place(acq, tsel);
    auto* tmode = c.add<EnumProperty>("TriggerMode");
    c.addEntry(tmode, "Off", 0, "Off");
    c.addEntry(tmode, "On", 1, "On");
    tmode->getFn = [&s] { return s.triggerOn ? 1 : 0; };
    tmode->setFn = [this, &s](int64_t v) {
        s.triggerOn = v != 0;
        wake_.notify_all();
    };
    info(tmode, "Trigger Mode", "Controls if the selected trigger is active.");
    c.place(acq, tmode);
    auto* tsrc = enumRef(acq, "TriggerSource", s.triggerSource, {{"Software", "Software"}, {"Line1", "Line 1"}});
    info(tsrc, "Trigger Source", "Source of the trigger.", VYN_PROPVIS_EXPERT);
    auto* tact = enumRef(acq, "TriggerActivation", s.triggerActivation,
                         {{"RisingEdge", "Rising Edge"}, {"FallingEdge", "Falling Edge"}});
    info(tact, "Trigger Activation", "Edge of the trigger signal that starts a frame.", VYN_PROPVIS_EXPERT);
    auto* tdelay = floatRef(acq, "TriggerDelay", s.triggerDelay, 0, 1000000, "us");
    info(tdelay, "Trigger Delay", "Delay between trigger and exposure in microseconds.", VYN_PROPVIS_EXPERT);
    auto* soft = c.add<CommandProperty>("TriggerSoftware");
    soft->availableFn = [&s] { return s.triggerOn && s.triggerSource == 0; };
    soft->executeFn = [this] {
        {
            std::lock_guard lock(runMutex_);
            ++pendingTriggers_;
        }
        wake_.notify_all();
    };
    info(soft, "Trigger Software", "Generates a software trigger.");
    c.place(acq, soft);

    // Analog
    auto* ana = c.category("AnalogControl", nullptr, "Analog Control");
    auto* gain = floatRef(ana, "Gain", s.gain, 0, 48, "dB");
    gain->lockedFn = [&s] { return s.gainAuto == AutoContinuous; };
    gain->displayPrecision = 1;
    info(gain, "Gain", "Amplification of the video signal in dB.");
    info(autoEnum(ana, "GainAuto", s.gainAuto), "Gain Auto", "Adjusts the gain automatically.");
    info(floatRef(ana, "BlackLevel", s.blackLevel, 0, 64), "Black Level", "Offset of the video signal.",
         VYN_PROPVIS_EXPERT);
    info(floatRef(ana, "Gamma", s.gamma, 0.25, 4), "Gamma", "Gamma correction of the pixel intensity.",
         VYN_PROPVIS_EXPERT);
    if (config_.color) {
        auto* sel = enumRef(ana, "BalanceRatioSelector", s.balanceSelector,
                            {{"Red", "Red"}, {"Green", "Green"}, {"Blue", "Blue"}});
        sel->streamable = false;
        info(sel, "Balance Ratio Selector", "Selects the colour channel of the balance ratio.");
        auto* ratio = c.add<FloatProperty>("BalanceRatio");
        ratio->min = 0, ratio->max = 4;
        ratio->getFn = [&s] { return s.balance[s.balanceSelector]; };
        ratio->setFn = [&s](double v) { s.balance[s.balanceSelector] = v; };
        ratio->lockedFn = [&s] { return s.balanceAuto == AutoContinuous; };
        ratio->selector = sel;
        ratio->displayPrecision = 2;
        info(ratio, "Balance Ratio", "Ratio of the selected colour channel.");
        c.place(ana, ratio);
        auto* wb = c.add<EnumProperty>("BalanceWhiteAuto");
        c.addEntry(wb, "Off", 0, "Off");
        c.addEntry(wb, "Once", 1, "Once");
        c.addEntry(wb, "Continuous", 2, "Continuous");
        wb->getFn = [&s] { return s.balanceAuto; };
        wb->setFn = [this, &s](int64_t v) {
            s.balanceAuto = v;
            if (v == AutoOnce) { // the pattern is grey on average: unit ratios balance it
                std::fill(s.balance, s.balance + 3, 1.0);
                s.balanceAuto = AutoOff;
            }
        };
        info(wb, "Balance White Auto", "Balances the colour channels automatically.");
        c.place(ana, wb);
    }

    // Further standard features that cameras commonly offer; kept as settings, the pattern does not use them.
    auto plainInt = [&](CategoryProperty* cat, const char* name, const char* display, int64_t min, int64_t max,
                        int64_t value, const char* unit, int32_t vis) {
        auto* p = c.add<IntegerProperty>(name);
        p->min = min, p->max = max, p->value = value, p->unit = unit;
        info(p, display, display, vis);
        c.place(cat, p);
        return p;
    };
    auto plainFloat = [&](CategoryProperty* cat, const char* name, const char* display, double min, double max,
                          double value, const char* unit, int32_t vis) {
        auto* p = c.add<FloatProperty>(name);
        p->min = min, p->max = max, p->value = value, p->unit = unit;
        info(p, display, display, vis);
        c.place(cat, p);
        return p;
    };
    auto plainBool = [&](CategoryProperty* cat, const char* name, const char* display, int32_t vis) {
        auto* p = c.add<BooleanProperty>(name);
        info(p, display, display, vis);
        c.place(cat, p);
        return p;
    };
    auto* autoCat = c.category("AutoFunctionsControl", nullptr, "Auto Functions Control");
    plainInt(autoCat, "ExposureAutoReference", "Exposure Auto Reference", 0, 255, 128, "", VYN_PROPVIS_EXPERT);
    plainFloat(autoCat, "ExposureAutoLowerLimit", "Exposure Auto Lower Limit", 20, 1000000, 20, "us",
               VYN_PROPVIS_EXPERT);
    plainFloat(autoCat, "ExposureAutoUpperLimit", "Exposure Auto Upper Limit", 20, 1000000, 33333, "us",
               VYN_PROPVIS_EXPERT);
    plainBool(autoCat, "ExposureAutoUpperLimitAuto", "Exposure Auto Upper Limit Auto", VYN_PROPVIS_EXPERT);
    plainBool(autoCat, "ExposureAutoHighlightReduction", "Exposure Auto Highlight Reduction", VYN_PROPVIS_GURU);
    plainFloat(autoCat, "GainAutoLowerLimit", "Gain Auto Lower Limit", 0, 48, 0, "dB", VYN_PROPVIS_EXPERT);
    plainFloat(autoCat, "GainAutoUpperLimit", "Gain Auto Upper Limit", 0, 48, 48, "dB", VYN_PROPVIS_EXPERT);
    plainBool(autoCat, "AutoFunctionsROIEnable", "Auto Functions ROI Enable", VYN_PROPVIS_EXPERT);
    plainInt(autoCat, "AutoFunctionsROILeft", "Auto Functions ROI Left", 0, s.sensorW - 16, 0, "px",
             VYN_PROPVIS_EXPERT);
    plainInt(autoCat, "AutoFunctionsROITop", "Auto Functions ROI Top", 0, s.sensorH - 16, 0, "px", VYN_PROPVIS_EXPERT);
    plainInt(autoCat, "AutoFunctionsROIWidth", "Auto Functions ROI Width", 16, s.sensorW, s.sensorW, "px",
             VYN_PROPVIS_EXPERT);
    plainInt(autoCat, "AutoFunctionsROIHeight", "Auto Functions ROI Height", 16, s.sensorH, s.sensorH, "px",
             VYN_PROPVIS_EXPERT);
    auto* proc = c.category("ImageProcessingControl", nullptr, "Image Processing Control");
    plainInt(proc, "Sharpness", "Sharpness", 0, 100, 0, "", VYN_PROPVIS_BEGINNER);
    plainInt(proc, "Denoise", "Denoise", 0, 16, 0, "", VYN_PROPVIS_BEGINNER);
    plainBool(proc, "TonemappingEnable", "Tonemapping Enable", VYN_PROPVIS_EXPERT);
    if (config_.color) {
        plainFloat(proc, "Saturation", "Saturation", 0, 200, 100, "%", VYN_PROPVIS_BEGINNER);
        plainFloat(proc, "Hue", "Hue", -180, 180, 0, "deg", VYN_PROPVIS_BEGINNER);
        plainBool(proc, "ColorTransformationEnable", "Color Transformation Enable", VYN_PROPVIS_EXPERT);
    }
    auto* io = c.category("DigitalIOControl", nullptr, "Digital IO Control");
    plainBool(io, "StrobeEnable", "Strobe Enable", VYN_PROPVIS_EXPERT);
    plainInt(io, "StrobeDelay", "Strobe Delay", 0, 100000, 0, "us", VYN_PROPVIS_EXPERT);
    plainInt(io, "StrobeDuration", "Strobe Duration", 10, 100000, 100, "us", VYN_PROPVIS_EXPERT);
    plainBool(io, "IRCutFilterEnable", "IR Cut Filter Enable", VYN_PROPVIS_EXPERT);
    plainInt(acq, "AcquisitionBurstFrameCount", "Acquisition Burst Frame Count", 1, 1000, 1, "", VYN_PROPVIS_EXPERT);

    // LUT
    auto* lutCat = c.category("LUTControl", nullptr, "LUT Control");
    auto* lsel = c.add<EnumProperty>("LUTSelector");
    c.addEntry(lsel, "Luminance", 0, "Luminance");
    info(lsel, "LUT Selector", "Selects which look-up table to control.", VYN_PROPVIS_EXPERT);
    c.place(lutCat, lsel);
    info(boolRef(lutCat, "LUTEnable", s.lutEnable), "LUT Enable", "Activates the selected look-up table.",
         VYN_PROPVIS_EXPERT);
    auto* lidx = intRef(lutCat, "LUTIndex", s.lutIndex, 0, kLutSize - 1);
    lidx->streamable = false;
    info(lidx, "LUT Index", "Index of the look-up table entry to access.", VYN_PROPVIS_GURU);
    auto* lval = c.add<IntegerProperty>("LUTValue");
    lval->min = 0, lval->max = kLutSize - 1;
    lval->getFn = [&s] { return s.lut[s.lutIndex]; };
    lval->setFn = [&s](int64_t v) { s.lut[s.lutIndex] = v; };
    lval->streamable = false;
    info(lval, "LUT Value", "Value of the look-up table entry at LUT Index.", VYN_PROPVIS_GURU);
    c.place(lutCat, lval);
    auto* lall = c.add<RegisterProperty>("LUTValueAll", kLutSize * 2);
    lall->setFn = [&s](const std::vector<uint8_t>& bytes) {
        for (int i = 0; i < kLutSize; ++i) // little-endian 16-bit entries
            s.lut[i] = std::min<int64_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8), kLutSize - 1);
    };
    info(lall, "LUT Value All", "All entries of the look-up table as 16-bit values.", VYN_PROPVIS_GURU);
    c.place(lutCat, lall);

    // Focus (both vocabularies that devices use)
    if (config_.color) {
        auto* foc = c.category("FocusControl", nullptr, "Focus Control");
        info(intRef(foc, "Focus", s.focus, 0, 1000), "Focus", "Position of the focus motor.");
        info(autoEnum(foc, "FocusAuto", s.focusAuto), "Focus Auto", "Focuses automatically.");
        info(boolRef(foc, "AutoFocusROIEnable", s.focusRoi), "Auto Focus ROI Enable",
             "Restricts auto focus to a region.", VYN_PROPVIS_EXPERT);
        const char* roiNames[] = {"AutoFocusROILeft", "AutoFocusROITop", "AutoFocusROIWidth", "AutoFocusROIHeight"};
        const char* oldNames[] = {"Focus_Left", "Focus_Top", "Focus_Right", "Focus_Bottom"};
        for (int i = 0; i < 4; ++i) {
            auto* r = intRef(foc, roiNames[i], s.roi[i], i < 2 ? 0 : 16, i % 2 ? s.sensorH : s.sensorW);
            r->visibility = VYN_PROPVIS_EXPERT;
        }
        auto* onePush = c.add<CommandProperty>("Focus_One_Push");
        onePush->executeFn = [&s] { s.focus = 500; };
        info(onePush, "Focus One Push", "Focuses once.", VYN_PROPVIS_EXPERT);
        c.place(foc, onePush);
        info(boolRef(foc, "Focus_Enable_Region_of_Interest", s.focusRoi), "Focus Enable Region of Interest",
             "Restricts auto focus to a region.", VYN_PROPVIS_GURU);
        for (int i = 0; i < 4; ++i) {
            // Right and bottom edges map onto the width and height of the region.
            auto* r = c.add<IntegerProperty>(oldNames[i]);
            r->min = 0, r->max = i % 2 ? s.sensorH : s.sensorW;
            r->getFn = [&s, i] { return i < 2 ? s.roi[i] : s.roi[i - 2] + s.roi[i]; };
            r->setFn = [&s, i](int64_t v) {
                if (i < 2)
                    s.roi[i] = v;
                else
                    s.roi[i] = std::max<int64_t>(16, v - s.roi[i - 2]);
            };
            r->streamable = false;
            r->visibility = VYN_PROPVIS_GURU;
            c.place(foc, r);
        }
    }

    // User sets
    auto* us = c.category("UserSetControl", nullptr, "User Set Control");
    auto* usSel =
        enumRef(us, "UserSetSelector", s.userSetSelector, {{"Default", "Default"}, {"UserSet1", "User Set 1"}});
    usSel->streamable = false;
    info(usSel, "User Set Selector", "Selects the user set to load or save.");
    auto* load = c.add<CommandProperty>("UserSetLoad");
    load->lockedByStreamFn = stream;
    load->executeFn = [this, &s] {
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
    info(load, "User Set Load", "Loads the selected user set into the device.");
    c.place(us, load);
    auto* save = c.add<CommandProperty>("UserSetSave");
    save->availableFn = [&s] { return s.userSetSelector != 0; };
    save->executeFn = [&s] {
        s.userSet1 = std::make_unique<State>();
        s.userSet1->copySettings(s);
    };
    info(save, "User Set Save", "Saves the present settings into the selected user set.");
    c.place(us, save);

    // Events
    auto* ev = c.category("EventControl", nullptr, "Event Control");
    auto* esel =
        enumRef(ev, "EventSelector", s.eventSelector, {{"ExposureEnd", "Exposure End"}, {"FrameStart", "Frame Start"}});
    esel->streamable = false;
    info(esel, "Event Selector", "Selects the event to control.", VYN_PROPVIS_EXPERT);
    auto* enot = c.add<EnumProperty>("EventNotification");
    c.addEntry(enot, "Off", 0, "Off");
    c.addEntry(enot, "On", 1, "On");
    enot->getFn = [&s] { return s.eventOn[s.eventSelector] ? 1 : 0; };
    enot->setFn = [&s](int64_t v) { s.eventOn[s.eventSelector] = v != 0; };
    enot->streamable = false;
    info(enot, "Event Notification", "Switches notification of the selected event on or off.", VYN_PROPVIS_EXPERT);
    c.place(ev, enot);
    const char* eventNames[] = {"ExposureEnd", "FrameStart"};
    for (int i = 0; i < 2; ++i) {
        std::string base = std::string("Event") + eventNames[i];
        auto* cat = c.category(base + "Data", ev, std::string(eventNames[i]) + " Event Data");
        auto ro = [&](const std::string& name, int64_t& field) {
            auto* p = intRef(cat, name.c_str(), field, 0, INT64_MAX);
            p->readOnly = true;
            p->visibility = VYN_PROPVIS_EXPERT;
        };
        ro(base, s.eventId[i]);
        ro(base + "Timestamp", s.eventTimestamp[i]);
        ro(base + "FrameID", s.eventFrameId[i]);
    }

    if (config_.analog) {
        auto* av = c.category("AnalogVideo", nullptr, "Analog Video");
        info(enumRef(av, "InputChannel", s.inputChannel, {{"Composite", "Composite"}, {"SVideo", "S-Video"}}),
             "Input Channel", "Selects the video input.");
        info(enumRef(av, "VideoNorm", s.videoNorm, {{"PAL", "PAL"}, {"NTSC", "NTSC"}}), "Video Norm",
             "Selects the analog video norm.");
    }

    if (config_.cyclicCategory) {
        auto* outer = c.category("CyclicControl", nullptr, "Cyclic Control");
        auto* inner = c.category("CyclicSubControl", outer, "Cyclic Sub Control");
        c.place(inner, outer);
        c.place(inner, c.find("DeviceUserID"));
    }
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
        pendingTriggers_ = 0;
    }
    s_->streaming = true;
    ctx_->refresh();
}

void VirtualCamera::stopStream()
{
    {
        std::unique_lock lock(runMutex_);
        acquiring_ = false;
        streaming_ = false;
        target_ = nullptr;
        wake_.notify_all();
        idle_.wait(lock, [&] { return !inFlight_; });
    }
    std::lock_guard device(ctx_->mutex());
    s_->streaming = false;
    ctx_->refresh();
}

void VirtualCamera::startAcquisition()
{
    failIf("acquisition_start");
    {
        std::lock_guard lock(runMutex_);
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
        acquiring_ = false;
    }
    wake_.notify_all();
}

void VirtualCamera::fireEvent(int i)
{
    static const int64_t ids[] = {0x9001, 0x9002};
    s_->eventId[i] = ids[i];
    s_->eventTimestamp[i] =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    s_->eventFrameId[i] = s_->frameCounter;
}

void VirtualCamera::run()
{
    // Lock order: the context's lock before runMutex_; this loop never holds runMutex_ while taking the other.
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    for (;;) {
        bool triggered;
        double period;
        {
            std::lock_guard device(ctx_->mutex());
            triggered = s_->triggerOn;
            period = std::max(1.0 / s_->frameRate, s_->exposure / 1e6);
        }
        FrameTarget* target;
        {
            std::unique_lock lock(runMutex_);
            if (quit_)
                return;
            if (!acquiring_ || !target_ || isLost()) {
                wake_.wait(lock);
                next = clock::now();
                continue;
            }
            if (triggered) {
                if (pendingTriggers_ == 0) {
                    wake_.wait_for(lock, std::chrono::milliseconds(100));
                    continue;
                }
                --pendingTriggers_;
            } else {
                if (wake_.wait_until(lock, next, [&] { return quit_ || !acquiring_ || !target_; }))
                    continue;
                next += std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(period));
                if (next < clock::now())
                    next = clock::now();
            }
            target = target_;
            inFlight_ = true; // stopStream waits for this frame
        }
        vyn_image_type type;
        bool changed = false;
        {
            std::lock_guard device(ctx_->mutex());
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
                if (s_->exposureAuto != AutoOff && std::abs(s_->exposure - goal) > 1) {
                    s_->exposure = std::clamp(std::round(s_->exposure + (goal - s_->exposure) * 0.5), 20.0, 1e6);
                    changed = true;
                }
                if (s_->exposureAuto == AutoOnce)
                    s_->exposureAuto = AutoOff, changed = true;
                if (s_->gainAuto != AutoOff && s_->gain != 0) {
                    s_->gain = std::max(0.0, s_->gain - 1.0);
                    changed = true;
                }
                if (s_->gainAuto == AutoOnce)
                    s_->gainAuto = AutoOff, changed = true;
            }
        }
        if (changed)
            ctx_->refresh();
        target->deliver(type, [&](uint8_t* data, size_t pitch, size_t) { renderFrame(data, pitch, type); });
        if (config_.loseAfterFrames >= 0 && s_->frameCounter >= config_.loseAfterFrames)
            reportLost();
        {
            std::lock_guard lock(runMutex_);
            inFlight_ = false;
        }
        idle_.notify_all();
    }
}

void VirtualCamera::renderFrame(uint8_t* data, size_t pitch, const vyn_image_type& type)
{
    State s;
    {
        std::lock_guard device(ctx_->mutex());
        s.copySettings(*s_);
        s.frameCounter = s_->frameCounter;
        s.sensorW = s_->sensorW, s.sensorH = s_->sensorH;
    }
    // Per channel: 10-bit pattern value -> 16-bit output through exposure, gain, binning, balance, gamma, LUT.
    double k = s.exposure / 10000.0 * std::pow(10.0, s.gain / 20.0) * double(s.binH * s.binV);
    std::vector<uint16_t> table[3];
    for (int ch = 0; ch < 3; ++ch) {
        table[ch].resize(1024);
        double wb = config_.color ? s.balance[ch] : 1.0;
        for (int i = 0; i < 1024; ++i) {
            double v = std::clamp(i / 1023.0 * k * wb + s.blackLevel / 255.0, 0.0, 1.0);
            v = std::pow(v, 1.0 / s.gamma);
            int out = static_cast<int>(v * 65535.0 + 0.5);
            if (s.lutEnable) {
                int64_t v = s.lut[out >> 4];
                out = static_cast<int>(v * 16 + v / 256);
            }
            table[ch][i] = static_cast<uint16_t>(out);
        }
    }
    const int64_t t = s.frameCounter;
    const int64_t stepX = s.binH * s.decH, stepY = s.binV * s.decV;
    const int64_t boxX = (t * 5) % s.sensorW, boxY = s.sensorH / 3;
    auto pattern = [&](int64_t x, int64_t y, int ch) -> uint16_t {
        int64_t sx = (s.offsetX + x) * stepX, sy = (s.offsetY + y) * stepY;
        if (s.reverseX)
            sx = s.sensorW - 1 - sx;
        if (s.reverseY)
            sy = s.sensorH - 1 - sy;
        int v;
        if (sx >= boxX && sx < boxX + 48 && sy >= boxY && sy < boxY + 48)
            v = 1023;
        else if (ch == 0)
            v = int((sx * 1023) / s.sensorW);
        else if (ch == 1)
            v = int((sy * 1023) / s.sensorH);
        else
            v = int(((sx + sy + t * 8) % 512) * 2);
        return table[ch][std::clamp(v, 0, 1023)];
    };
    auto mono = [&](int64_t x, int64_t y) {
        return uint16_t((pattern(x, y, 0) * 77u + pattern(x, y, 1) * 150u + pattern(x, y, 2) * 29u) >> 8);
    };
    // Bayer RG: R at even row/even column of the sensor, B at odd/odd.
    auto bayer = [&](int64_t x, int64_t y) {
        bool oddX = (s.offsetX + x) & 1, oddY = (s.offsetY + y) & 1;
        return pattern(x, y, oddX == oddY ? (oddX ? 2 : 0) : 1);
    };
    const uint32_t code = type.pixel_format;
    const bool isBayer = code == VYN_PIXELFORMAT_BAYER_RG8 || code == VYN_PIXELFORMAT_BAYER_RG16 || code == 0x010C0059u;
    const int bits = bitsOf(code);
    for (int64_t y = 0; y < type.height; ++y) {
        uint8_t* row = data + y * pitch;
        auto sample = [&](int64_t x) { return isBayer ? bayer(x, y) : mono(x, y); };
        switch (code) {
        case VYN_PIXELFORMAT_MONO8:
        case VYN_PIXELFORMAT_LIB_MONO8:
        case VYN_PIXELFORMAT_BAYER_RG8:
            for (int64_t x = 0; x < type.width; ++x)
                row[x] = uint8_t(sample(x) >> 8);
            break;
        case VYN_PIXELFORMAT_MONO16:
        case VYN_PIXELFORMAT_BAYER_RG16:
            for (int64_t x = 0; x < type.width; ++x) {
                uint16_t v = sample(x);
                std::memcpy(row + 2 * x, &v, 2);
            }
            break;
        case VYN_PIXELFORMAT_BGR8:
        case VYN_PIXELFORMAT_BGRA8: {
            int n = code == VYN_PIXELFORMAT_BGR8 ? 3 : 4;
            for (int64_t x = 0; x < type.width; ++x) {
                uint8_t* px = row + n * x;
                px[0] = uint8_t(pattern(x, y, 2) >> 8);
                px[1] = uint8_t(pattern(x, y, 1) >> 8);
                px[2] = uint8_t(pattern(x, y, 0) >> 8);
                if (n == 4)
                    px[3] = 255;
            }
            break;
        }
        case VYN_PIXELFORMAT_YUV422_8:
            for (int64_t x = 0; x + 1 < type.width; x += 2) {
                double r = (pattern(x, y, 0) + pattern(x + 1, y, 0)) / 2 / 257.0;
                double g = (pattern(x, y, 1) + pattern(x + 1, y, 1)) / 2 / 257.0;
                double b = (pattern(x, y, 2) + pattern(x + 1, y, 2)) / 2 / 257.0;
                uint8_t* px = row + 2 * x;
                px[0] = uint8_t(mono(x, y) >> 8);
                px[1] = uint8_t(std::clamp(128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b, 0.0, 255.0));
                px[2] = uint8_t(mono(x + 1, y) >> 8);
                px[3] = uint8_t(std::clamp(128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b, 0.0, 255.0));
            }
            break;
        default: { // packed: an LSB-first bit stream of `bits` per pixel (Mono10p, Mono12p, BayerRG12p)
            std::memset(row, 0, pitch);
            uint64_t bit = 0;
            for (int64_t x = 0; x < type.width; ++x, bit += bits) {
                uint32_t v = sample(x) >> (16 - bits);
                for (int b = 0; b < bits; ++b)
                    if (v & (1u << b))
                        row[(bit + b) >> 3] |= uint8_t(1u << ((bit + b) & 7));
            }
        }
        }
    }
}

} // namespace vyncore
