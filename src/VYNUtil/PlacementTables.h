#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where the simple property panel puts a device's features. All lookups are exact, case-sensitive comparisons of
// whole texts; the tables are built before main and never change, so any thread may read them without a lock.
namespace VYNUtil {

// Device feature name -> (category, item). Several device namings of one feature lead to the same pair.
extern const std::map<std::string_view, std::pair<std::string, std::string>> feature_map;

// Device features the simple panel leaves out; consulted before the feature map.
extern const std::vector<std::string> skipped_features;

// Category -> group title; a category without an entry is titled after the device category it was found in.
extern const std::map<std::string, std::string> category_groups;

// Group titles in the order of the panel's sections.
extern const std::array<std::string, 9> group_order;

// Category -> the items that lead its rows after the standard ones.
extern const std::map<std::string, std::vector<std::string>> category_item_order;

} // namespace VYNUtil
