#include "vyn/PropertyMap.h"

#include "vyn/detail/PropertyList.h"
#include "vyn/detail/Result.h"
#include "vyn/detail/TextBuffer.h"

#include <cstdlib>
#include <cstring>

namespace vyn {

PropertyMap::PropertyMap(c_interface::VYN_PROPERTY_MAP* handle, bool addRef) : handle_(handle, addRef) {}

namespace {

using FindFunction = bool (*)(c_interface::VYN_PROPERTY_MAP*, const char*, c_interface::VYN_PROPERTY**);

template <typename T> T findAs(c_interface::VYN_PROPERTY_MAP* map, FeatureName name, FindFunction find, Error& err)
{
    c_interface::VYN_PROPERTY* prop = nullptr;
    if (find(map, name.c_str(), &prop))
        return detail::succeedWith(err, T(prop, false));
    return detail::failWith(err, T());
}

} // namespace

Property PropertyMap::find(FeatureName name, Error& err) const
{
    return findAs<Property>(handle(), name, vyn_propmap_find, err);
}

PropInteger PropertyMap::findInteger(FeatureName name, Error& err) const
{
    return findAs<PropInteger>(handle(), name, vyn_propmap_find_integer, err);
}

PropFloat PropertyMap::findFloat(FeatureName name, Error& err) const
{
    return findAs<PropFloat>(handle(), name, vyn_propmap_find_float, err);
}

PropBoolean PropertyMap::findBoolean(FeatureName name, Error& err) const
{
    return findAs<PropBoolean>(handle(), name, vyn_propmap_find_boolean, err);
}

PropString PropertyMap::findString(FeatureName name, Error& err) const
{
    return findAs<PropString>(handle(), name, vyn_propmap_find_string, err);
}

PropCommand PropertyMap::findCommand(FeatureName name, Error& err) const
{
    return findAs<PropCommand>(handle(), name, vyn_propmap_find_command, err);
}

PropEnumeration PropertyMap::findEnumeration(FeatureName name, Error& err) const
{
    return findAs<PropEnumeration>(handle(), name, vyn_propmap_find_enumeration, err);
}

PropCategory PropertyMap::findCategory(FeatureName name, Error& err) const
{
    return findAs<PropCategory>(handle(), name, vyn_propmap_find_category, err);
}

PropRegister PropertyMap::findRegister(FeatureName name, Error& err) const
{
    return findAs<PropRegister>(handle(), name, vyn_propmap_find_register, err);
}

std::vector<Property> PropertyMap::all(Error& err) const
{
    return detail::toVector<Property>(err, handle(), vyn_propmap_get_all);
}

int64_t PropertyMap::getValueInt64(FeatureName name, Error& err) const
{
    return detail::getValue<int64_t>(err, handle(), name.c_str(), vyn_propmap_get_value_int64);
}

std::string PropertyMap::getValueString(FeatureName name, Error& err) const
{
    return detail::bufferedText(err, [this, &name](char* buffer, size_t* length) {
        return vyn_propmap_get_value_string(handle_, name.c_str(), buffer, length);
    });
}

bool PropertyMap::setValue(FeatureName name, int64_t value, Error& err)
{
    return detail::checkResult(err, vyn_propmap_set_value_int64(handle_, name.c_str(), value));
}

bool PropertyMap::setValue(FeatureName name, bool value, Error& err)
{
    return detail::checkResult(err, vyn_propmap_set_value_bool(handle_, name.c_str(), value));
}

bool PropertyMap::setValue(FeatureName name, const char* value, Error& err)
{
    return detail::checkResult(err, vyn_propmap_set_value_string(handle_, name.c_str(), value));
}

bool PropertyMap::executeCommand(FeatureName name, Error& err)
{
    return detail::checkResult(err, vyn_propmap_execute_command(handle_, name.c_str()));
}

bool PropertyMap::serializeToMemory(std::vector<uint8_t>& data, Error& err) const
{
    void* block = nullptr;
    size_t size = 0;
    if (!vyn_propmap_serialize_to_memory(handle_, &std::malloc, &block, &size))
        return detail::checkResult(err, false);
    data.resize(size);
    if (size > 0)
        std::memcpy(data.data(), block, size);
    std::free(block);
    return detail::checkResult(err, true);
}

bool PropertyMap::deserializeFromMemory(const std::vector<uint8_t>& data, Error& err)
{
    return detail::checkResult(err, vyn_propmap_deserialize_from_memory(handle_, data.data(), data.size()));
}

} // namespace vyn
