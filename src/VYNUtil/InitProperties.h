#pragma once

#include "VYNUtil/PropertyItem.h"
#include "vyn/Grabber.h"
#include "vyn/Property.h"

#include <memory>
#include <string>
#include <vector>

namespace VYNUtil {

// Sorts the features of the device open on grabber into the groups and rows of the simple property panel, with one
// white-balance row per balance-ratio channel. Runs on the GUI thread. A feature that cannot be wrapped is logged
// and left out; it does not cost the other features their rows.
std::vector<std::shared_ptr<PropertyItem>> init_properties(vyn::Grabber& grabber);

// Places features found in the device category parentName (and, recursively, its sub-categories) into result.
void init_properties_walk(std::string parentName, std::vector<vyn::Property> features,
                          std::vector<std::shared_ptr<PropertyItem>>& result);

} // namespace VYNUtil
