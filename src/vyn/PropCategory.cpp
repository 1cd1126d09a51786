#include "vyn/PropCategory.h"

#include "vyn/detail/PropertyList.h"

namespace vyn {

std::vector<Property> PropCategory::features(Error& err) const
{
    return detail::toVector<Property>(err, handle(), vyn_prop_category_get_features);
}

} // namespace vyn
