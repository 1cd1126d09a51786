/*
 * Builds the groups of a property panel by walking a device's feature tree. Both entry points hand
 * a feature list to walk(), which descends into categories and passes other features to
 * placeFeature(). That looks up group and item in the placement tables, finds or creates both, and
 * has addWrapper() attach an interface suited to the feature's type. The steps share one result
 * list, in which new groups are appended as they are first needed. White balance channels come
 * after the walk because they need a group it creates.
 */
#include "VYNUtil/InitProperties.h"

#include "VYNUtil/PlacementTables.h"
#include "VYNUtil/PropertyElement.h"
#include "VYNUtil/PropertyExposureImpl.h"
#include "VYNUtil/PropertyFloatImpl.h"
#include "VYNUtil/PropertyListImpl.h"
#include "VYNUtil/PropertyNames.h"
#include "VYNUtil/PropertyOnOffSwitch.h"
#include "VYNUtil/PropertyOnceButton.h"
#include "VYNUtil/PropertyPushImpl.h"
#include "VYNUtil/PropertyRangeImpl.h"
#include "VYNUtil/PropertyStringImpl.h"
#include "VYNUtil/PropertySwitchImpl.h"
#include "VYNUtil/PropertyWhiteBalanceRange.h"
#include "vyn/PropCategory.h"

#include <algorithm>
#include <set>

#include <spdlog/spdlog.h>

namespace VYNUtil {

namespace {

using Groups = std::vector<std::shared_ptr<PropertyItem>>;

std::shared_ptr<PropertyItem> findGroup(const Groups& groups, const std::string& key)
{
    for (const auto& group : groups)
        if (group->key() == key)
            return group;
    return nullptr;
}

bool contains(const std::vector<std::string>& texts, const char* text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

bool isSkipped(const std::string& name)
{
    return std::find(skipped_features.begin(), skipped_features.end(), name) != skipped_features.end();
}

// Chooses the control by the entry texts: Off together with On or Continuous becomes a switch,
// anything else a list. Off, Once, Continuous gives a switch plus a separate push element in the
// same group; Off, On gives only the switch; Off, Once gives a list, because Once is looked for
// only inside the switch case.
void addEnumeration(const vyn::Property& feature, const std::shared_ptr<PropertyItem>& group,
                    const std::shared_ptr<PropertyElement>& element, const std::string& description)
{
    vyn::PropEnumeration enumeration = feature.castToEnumeration(vyn::Error::followLibraryBehavior());
    std::vector<std::string> texts = PropertyListImpl(nullptr, enumeration).entries();
    if (contains(texts, "Off") && (contains(texts, "On") || contains(texts, "Continuous"))) {
        auto onOff = std::make_shared<PropertyOnOffSwitch>(element.get(), enumeration);
        if (contains(texts, "Once")) {
            auto push = group->add_element(group.get(), "Push", "One Push", description, names::OnePush);
            push->add_interface(std::make_shared<PropertyOnceButton>(push.get(), enumeration));
        }
        element->add_interface(onOff);
    } else {
        element->add_interface(std::make_shared<PropertyListImpl>(element.get(), enumeration));
    }
}

// Attaches an interface chosen by the feature's type; a type without a case leaves the element as
// it is. The interface receives its element as a raw pointer, which does not keep the element
// alive.
void addWrapper(const vyn::Property& feature, vyn::PropType type, const std::shared_ptr<PropertyItem>& group,
                const std::shared_ptr<PropertyElement>& element, const std::string& category, const std::string& item,
                const std::string& description)
{
    // An exception from a cast or a constructor here is caught in walk(), by which time
    // placeFeature() has already added the group and the element.
    vyn::Error& err = vyn::Error::followLibraryBehavior();
    PropertyElement* owner = element.get();
    switch (type) {
    case vyn::PropType::Integer:
        element->add_interface(std::make_shared<PropertyRangeImpl>(owner, feature.castToInteger(err)));
        break;
    case vyn::PropType::Float:
        // Only these three exposure items get the exposure interface; other floats, even in the
        // exposure category, get the general one.
        if (category == names::Exposure &&
            (item == names::Value || item == names::AutoMaxValue || item == names::AutoMinValue))
            element->add_interface(std::make_shared<PropertyExposureImpl>(owner, feature.castToFloat(err)));
        else
            element->add_interface(std::make_shared<PropertyFloatImpl>(owner, feature.castToFloat(err)));
        break;
    case vyn::PropType::Enumeration:
        addEnumeration(feature, group, element, description);
        break;
    case vyn::PropType::Boolean:
        element->add_interface(std::make_shared<PropertySwitchImpl>(owner, feature.castToBoolean(err)));
        break;
    case vyn::PropType::String:
        element->add_interface(std::make_shared<PropertyStringImpl>(owner, feature.castToString(err)));
        break;
    case vyn::PropType::Command:
        element->add_interface(std::make_shared<PropertyPushImpl>(owner, feature.castToCommand(err)));
        break;
    default:
        break;
    }
}

// Places the feature when the placement tables name it; returns false when they do not.
bool placeFeature(const vyn::Property& feature, const std::string& name, vyn::PropType type,
                  const std::string& parentName, Groups& result)
{
    // A skipped feature counts as handled, so walk() does not report it as missing.
    if (isSkipped(name))
        return true;
    auto placed = feature_map.find(name);
    if (placed == feature_map.end())
        return false;
    // Unreadable texts do not cost the feature its place: the name stands in for the display name,
    // and the description becomes empty.
    vyn::Error err(vyn::ErrorMode::Record);
    std::string displayName = feature.displayName(err);
    if (err.isError()) {
        spdlog::error("{}", err.message());
        displayName = name;
    }
    std::string description = feature.description(err);
    if (err.isError()) {
        spdlog::error("{}", err.message());
        description.clear();
    }
    // A title from category_groups wins over the enclosing category's name; either matters only
    // when the group is first created.
    std::string title = parentName;
    const auto& [category, item] = placed->second;
    if (auto titled = category_groups.find(category); titled != category_groups.end())
        title = titled->second;

    std::shared_ptr<PropertyItem> group = findGroup(result, category);
    if (!group) {
        group = std::make_shared<PropertyItem>(category, title, category);
        result.push_back(group);
    }
    // Several features may map to one item: later ones add their interface to the element the
    // first one made, and their own display names go unused.
    std::shared_ptr<PropertyElement> element = group->find_element(item).lock();
    if (!element)
        element = group->add_element(group.get(), name, displayName, description, item);
    addWrapper(feature, type, group, element, category, item, description);
    return true;
}

// Depth first through the categories, as a recursion would, but with a stack of its own: a camera's categories
// nest as deep as its description likes. Features the tables do not place are told one line each up to a limit,
// then in one line: a description may have 100 000, which would flush the log a line at a time.
void walk(const std::string& parentName, std::vector<vyn::Property> features, Groups& result,
          std::set<std::string>& visited)
{
    struct Level {
        std::string name;
        std::vector<vyn::Property> features;
        size_t next = 0;
    };
    std::vector<Level> levels;
    levels.push_back({parentName, std::move(features)});
    constexpr size_t kUnplacedTold = 200;
    size_t unplaced = 0;
    while (!levels.empty()) {
        if (levels.back().next == levels.back().features.size()) {
            levels.pop_back();
            continue;
        }
        // The index advances before any of the checks below can continue, so a failing feature is
        // passed over instead of being tried forever.
        const vyn::Property feature = levels.back().features[levels.back().next++];
        vyn::Error err(vyn::ErrorMode::Record);
        std::string name = feature.name(err);
        if (err.isError()) {
            spdlog::error("{}", err.message());
            continue;
        }
        vyn::PropType type = feature.type(err);
        if (err.isError()) {
            spdlog::error("{}", err.message());
            continue;
        }
        if (static_cast<int32_t>(type) == 8)
            continue;
        try {
            if (type == vyn::PropType::Category) {
                // A device's node map may list a category inside itself; each category is entered once.
                if (!visited.insert(name).second)
                    continue;
                // The name is already in visited, so a category that fails to open here is not
                // tried again when it is listed elsewhere.
                vyn::PropCategory category = feature.castToCategory(err);
                if (err.isError()) {
                    spdlog::error("{}", err.message());
                    continue;
                }
                std::vector<vyn::Property> children = category.features(err);
                if (err.isError()) {
                    spdlog::error("{}", err.message());
                    continue;
                }
                // The new level is now the last one, so its features come before the remaining
                // siblings: A, a category holding B, then D are visited as A, B, D.
                levels.push_back({name, std::move(children)});
            } else if (!placeFeature(feature, name, type, levels.back().name, result) && unplaced++ < kUnplacedTold) {
                spdlog::info("Missing: {}", name);
            }
        } catch (const std::exception& e) {
            // One feature that cannot be wrapped must not empty the whole panel.
            spdlog::error("VYNUtil::init_properties_walk() failed: {} [{}]", e.what(), name);
        }
    }
    // The count runs on past the limit: 250 unplaced features give 200 single lines and one line
    // telling of 50 more, while exactly 200 give no closing line.
    if (unplaced > kUnplacedTold)
        spdlog::info("Missing: {} more features have no place in the property panel", unplaced - kUnplacedTold);
}

// Adds one element per selector entry to the white balance group, all working on the same ratio
// feature and told apart by entry name. Does nothing when the walk made no such group. An
// exception part way is logged and leaves the elements added so far in place.
void addWhiteBalanceChannels(const vyn::PropertyMap& map, Groups& result)
{
    try {
        std::shared_ptr<PropertyItem> group = findGroup(result, names::WhiteBalance);
        if (!group)
            return;
        vyn::Error& err = vyn::Error::followLibraryBehavior();
        vyn::PropEnumeration selector = map.findEnumeration("BalanceRatioSelector", err);
        vyn::PropFloat ratio = map.findFloat("BalanceRatio", err);
        for (const vyn::PropEnumEntry& entry : selector.entries(err)) {
            std::string name = entry.name(err);
            std::string description = entry.description(err);
            std::string displayName = entry.displayName(err);
            auto element = group->add_element(group.get(), name, displayName, description, names::WhiteBalance + name);
            element->add_interface(std::make_shared<PropertyWhiteBalanceRange>(element.get(), ratio.castToFloat(err),
                                                                               selector.castToEnumeration(err), name));
        }
    } catch (const std::exception& e) {
        spdlog::error("VYNUtil::init_properties - {}", e.what());
    }
}

} // namespace

// Appends to result and reuses groups already in it. The visited set lasts for one call, so a
// later call enters the same categories again.
void init_properties_walk(std::string parentName, std::vector<vyn::Property> features, Groups& result)
{
    std::set<std::string> visited;
    walk(parentName, std::move(features), result, visited);
}

// Gives an empty list when the property map, the root category or the root's features cannot be
// read.
std::vector<std::shared_ptr<PropertyItem>> init_properties(vyn::Grabber& grabber)
{
    Groups result;
    vyn::Error err(vyn::ErrorMode::Record);
    vyn::PropertyMap map = grabber.devicePropertyMap(err);
    if (err.isError())
        return result;
    vyn::PropCategory root = map.findCategory("Root", err);
    if (err.isError()) {
        spdlog::error("VYNUtil::init_properties - {}", err.message());
        return result;
    }
    std::vector<vyn::Property> features = root.features(err);
    if (err.isError()) {
        spdlog::error("VYNUtil::init_properties - {}", err.message());
        return result;
    }
    // Seeded with the root's name because walk() receives only the root's features; a category
    // that lists Root again then does not restart the walk.
    std::set<std::string> visited{"Root"};
    walk(std::string(), std::move(features), result, visited);
    addWhiteBalanceChannels(map, result);
    return result;
}

} // namespace VYNUtil
