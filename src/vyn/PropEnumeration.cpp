/*
 * Reads and changes the choice of an enumeration feature, which can be given as an entry, a name
 * or an integer. Each form has its own library call, and no check against entries() is made here.
 * Names are read in two steps, first the selected entry and then its name.
 */
#include "vyn/PropEnumeration.h"

#include "vyn/detail/PropertyList.h"
#include "vyn/detail/Result.h"

namespace vyn {

std::vector<PropEnumEntry> PropEnumeration::entries(Error& err) const
{
    return detail::toVector<PropEnumEntry>(err, handle(), vyn_prop_enum_get_entries);
}

PropEnumEntry PropEnumeration::selectedEntry(Error& err) const
{
    c_interface::VYN_PROPERTY* entry = nullptr;
    // The wrapper takes over the reference that comes with entry (addRef false); adding another
    // would leak one.
    if (vyn_prop_enum_get_selected_entry(handle_, &entry))
        return detail::succeedWith(err, PropEnumEntry(entry, false));
    return detail::failWith(err, PropEnumEntry());
}

std::string PropEnumeration::selectedEntryName(Error& err) const
{
    PropEnumEntry entry = selectedEntry(err);
    // err keeps the outcome of selectedEntry on this path; otherwise the name query below reports
    // into the same err.
    if (entry.isEmpty())
        return {};
    return entry.name(err);
}

bool PropEnumeration::setSelectedEntry(const PropEnumEntry& entry, Error& err)
{
    return detail::checkResult(err, vyn_prop_enum_set_selected_entry(handle_, entry.handle()));
}

bool PropEnumeration::setValue(const std::string& entryName, Error& err)
{
    return detail::checkResult(err, vyn_prop_enum_set_value(handle_, entryName.c_str()));
}

int64_t PropEnumeration::getIntValue(Error& err) const
{
    return detail::getValue<int64_t>(err, handle(), vyn_prop_enum_get_int_value);
}

bool PropEnumeration::setIntValue(int64_t value, Error& err)
{
    return detail::checkResult(err, vyn_prop_enum_set_int_value(handle_, value));
}

} // namespace vyn
