/*
 * Lists or counts a category's children, both from the list the library hands out.
 */
#include "vyn/PropCategory.h"

#include "vyn/detail/PropertyList.h"

namespace vyn {

std::vector<Property> PropCategory::features(Error& err) const
{
    return detail::toVector<Property>(err, handle(), vyn_prop_category_get_features);
}

size_t PropCategory::featureCount(Error& err) const
{
    c_interface::VYN_PROPERTY_LIST* list = nullptr;
    if (!vyn_prop_category_get_features(handle(), &list))
        return detail::failWith(err, size_t(0));
    size_t size = 0;
    const bool counted = vyn_proplist_size(list, &size);
    // Given back before the outcome is looked at, so a failed count does not leak the list.
    vyn_proplist_unref(list);
    return counted ? detail::succeedWith(err, size) : detail::failWith(err, size_t(0));
}

} // namespace vyn
