#pragma once

// Feature names whose kind is known at compile time: a lookup by id picks the typed find of that kind.
namespace vyn {

struct IntegerId {
    const char* name;
};
struct FloatId {
    const char* name;
};
struct BooleanId {
    const char* name;
};
struct EnumerationId {
    const char* name;
};
struct StringId {
    const char* name;
};

namespace FeatureId {
inline constexpr IntegerId AutoFocusROIHeight{"AutoFocusROIHeight"};
inline constexpr IntegerId AutoFocusROILeft{"AutoFocusROILeft"};
inline constexpr IntegerId AutoFocusROITop{"AutoFocusROITop"};
inline constexpr IntegerId AutoFocusROIWidth{"AutoFocusROIWidth"};
inline constexpr IntegerId BinningHorizontal{"BinningHorizontal"};
inline constexpr IntegerId BinningVertical{"BinningVertical"};
inline constexpr IntegerId DecimationHorizontal{"DecimationHorizontal"};
inline constexpr IntegerId DecimationVertical{"DecimationVertical"};
inline constexpr IntegerId Height{"Height"};
inline constexpr IntegerId OffsetX{"OffsetX"};
inline constexpr IntegerId OffsetY{"OffsetY"};
inline constexpr IntegerId SensorHeight{"SensorHeight"};
inline constexpr IntegerId SensorWidth{"SensorWidth"};
inline constexpr IntegerId Width{"Width"};
inline constexpr FloatId AcquisitionFrameRate{"AcquisitionFrameRate"};
inline constexpr BooleanId AutoFocusROIEnable{"AutoFocusROIEnable"};
inline constexpr EnumerationId PixelFormat{"PixelFormat"};
inline constexpr EnumerationId TriggerMode{"TriggerMode"};
inline constexpr StringId DeviceUserID{"DeviceUserID"};
// Written only as an entry name through PropertyMap::setValue.
inline constexpr EnumerationId OffsetAutoCenter{"OffsetAutoCenter"};
} // namespace FeatureId

} // namespace vyn
