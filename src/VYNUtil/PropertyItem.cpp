/*
 * Keeps a group's texts and its rows in the order they were added. The group holds shared pointers
 * and gives out weak ones from its lookups.
 */
#include "VYNUtil/PropertyItem.h"

#include "VYNUtil/PropertyElement.h"

namespace VYNUtil {

PropertyItem::PropertyItem(std::string name, std::string displayName, std::string key)
    : name_(std::move(name)), display_name_(std::move(displayName)), key_(std::move(key))
{
}

PropertyItem::~PropertyItem() = default;

std::vector<std::weak_ptr<PropertyElement>> PropertyItem::elements() const
{
    return {elements_.begin(), elements_.end()};
}

std::weak_ptr<PropertyElement> PropertyItem::find_element(std::string key) const
{
    // Keys are not checked for duplicates on adding; the earliest match wins.
    for (const auto& element : elements_)
        if (element->key() == key)
            return element;
    return {};
}

// The row is stored in this group, while owner becomes the row's item() pointer, a plain pointer
// that does not keep the group alive.
std::shared_ptr<PropertyElement> PropertyItem::add_element(PropertyItem* owner, std::string name,
                                                           std::string displayName, std::string description,
                                                           std::string key)
{
    auto element = std::make_shared<PropertyElement>(owner, std::move(name), std::move(displayName),
                                                     std::move(description), std::move(key));
    elements_.push_back(element);
    // The caller shares ownership with the list, for example to add wrappers to the new row.
    return element;
}

} // namespace VYNUtil
