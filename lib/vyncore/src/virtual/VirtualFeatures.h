// What a virtual camera offers, as data: every feature's kind, place, texts, range, default and access, in the
// order the node map lists them. VirtualCamera builds its map from this table and attaches behaviour (what a
// value does to the simulated sensor) in code, by feature name; a feature without behaviour keeps its value.
// Adding a feature is one entry here, plus a behaviour only where the value must do something.
#pragma once

#include "vyncore.h"

#include <cstdint>
#include <vector>

namespace vyncore {

struct VirtualCameraConfig;

// Which cameras have a feature (or an enumeration entry).
enum class VirtualOnly : uint8_t { Always, Color, Mono, Analog };
bool appliesTo(VirtualOnly only, const VirtualCameraConfig& config);

// A limit or default: fixed, or relative to the configured sensor size (offset added).
struct VirtualBound {
    enum Ref : uint8_t { Keep, Fixed, SensorWidth, SensorHeight } ref = Keep; // Keep: the kind's own default
    double offset = 0;
};
constexpr VirtualBound fixed(double v)
{
    return {VirtualBound::Fixed, v};
}
constexpr VirtualBound sensorWidth(double plus = 0)
{
    return {VirtualBound::SensorWidth, plus};
}
constexpr VirtualBound sensorHeight(double plus = 0)
{
    return {VirtualBound::SensorHeight, plus};
}

struct VirtualEntryDesc {
    const char* name;
    int64_t value;
    const char* display = nullptr; // nullptr: shown by its name
    VirtualOnly only = VirtualOnly::Always;
};

enum VirtualFlags : unsigned {
    ReadOnly = 1,
    NotStreamable = 2,  // left out of the saved device state
    LockedByStream = 4, // cannot change while a stream is set up
};

struct VirtualFeatureDesc {
    int32_t type; // VYN_PROPTYPE_*
    const char* name;
    const char* category = nullptr; // the category it is listed in (nullptr: Root)
    const char* display = nullptr;  // nullptr: shown by its name
    const char* description = "";
    int32_t visibility = VYN_PROPVIS_BEGINNER;
    VirtualOnly only = VirtualOnly::Always;
    unsigned flags = 0;
    VirtualBound min = {}, max = {}, value = {}; // integer and float; value also for booleans (non-zero: true)
    double inc = 0;                              // 0: the kind's own default
    const char* unit = "";
    int precision = -1;          // float display precision (-1: the kind's default)
    int32_t representation = -1; // VYN_PROP*REP_* (-1: linear)
    int32_t notation = -1;       // float display notation, VYN_PROPDISPNOTATION_* (-1: automatic)
    std::vector<int64_t> valueSet = {};
    std::vector<VirtualEntryDesc> entries = {};
    const char* text = "";          // a string's value
    size_t size = 0;                // a string's maximum length (0: default) or a register's size in bytes
    const char* selector = nullptr; // the enumeration whose entry selects which value this feature shows
};

const std::vector<VirtualFeatureDesc>& virtualFeatures();
const VirtualFeatureDesc* findVirtualFeature(const char* name);

} // namespace vyncore
