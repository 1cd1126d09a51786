#pragma once

#include "VYNUtil/PropertyInterface.h"

namespace VYNUtil {

// One white-balance channel: "BalanceRatio" read and written while "BalanceRatioSelector" selects this channel's
// entry. The first consumer calls update before reading.
class PropertyWhiteBalanceRange : public PropertyInterface<vyn::PropFloat, PropertyFloat> {
public:
    PropertyWhiteBalanceRange(PropertyElement* element, vyn::PropFloat balanceRatio, vyn::PropEnumeration selector,
                              std::string entry);

    // Switches the selector to this channel and back; the group's notifications are suspended meanwhile and always
    // restored, also when a read fails.
    void update() override;
    void before_notification() override {}
    void after_notification() override {}
    double value() override { return value_; }
    double min() override { return minimum_; }
    double max() override { return maximum_; }
    void set_value(double value) override;
    std::string unit() override { return unit_; }
    int32_t representation() override { return representation_; }
    std::vector<double> valid_value_set() override { return {}; }
    double increment() override { return increment_; }

private:
    // Calls f on every wrapper of every element of this wrapper's group, this one included.
    void for_each_group_interface(const std::function<void(PropertyInterfaceBase*)>& f);

    vyn::PropEnumeration selector_;
    std::string entry_;
    std::string unit_;
    double value_ = 0.0;
    double minimum_ = 0.0;
    double maximum_ = 0.0;
    double increment_ = 1.0;
    int32_t representation_ = 0;
};

} // namespace VYNUtil
