/*
 * Keeps a row's texts and its wrappers. The row holds the shared pointers and hands out weak ones,
 * so callers must lock a wrapper before use and may find it gone.
 */
#include "VYNUtil/PropertyElement.h"

#include "VYNUtil/PropertyInterfaceBase.h"

namespace VYNUtil {

PropertyElement::PropertyElement(PropertyItem* item, std::string name, std::string displayName, std::string description,
                                 std::string key)
    : item_(item), name_(std::move(name)), display_name_(std::move(displayName)), description_(std::move(description)),
      key_(std::move(key))
{
}

PropertyElement::~PropertyElement() = default;

std::vector<std::weak_ptr<PropertyInterfaceBase>> PropertyElement::interfaces() const
{
    return {interfaces_.begin(), interfaces_.end()};
}

std::weak_ptr<PropertyInterfaceBase> PropertyElement::find_interface(int32_t kind) const
{
    // Insertion order decides: of two wrappers with the same kind code, the earlier is returned.
    for (const auto& wrapper : interfaces_)
        if (wrapper->kind() == kind)
            return wrapper;
    return {};
}

// The pointer must not be null, as find_interface() dereferences it unchecked.
void PropertyElement::add_interface(std::shared_ptr<PropertyInterfaceBase> wrapper)
{
    interfaces_.push_back(std::move(wrapper));
}

} // namespace VYNUtil
