#pragma once

#include "vyn/PropEnumeration.h"

#include <string>
#include <vector>

namespace VYNUtil::detail {

// The display names of an enumeration's entries in the library's order; entries whose display name cannot be read
// are left out, and an enumeration whose entries cannot be read gives none. Never throws for library failures.
std::vector<std::string> entryDisplayNames(const vyn::PropEnumeration& enumeration);

// Writes the entry whose display name is displayName, by its name; false when no entry has it.
template <typename Write>
bool selectByDisplayName(const vyn::PropEnumeration& enumeration, const std::string& displayName, vyn::Error& listErr,
                         Write write)
{
    std::vector<vyn::PropEnumEntry> entries = enumeration.entries(listErr);
    if (listErr.isError())
        return false;
    for (const auto& entry : entries) {
        std::string text = entry.displayName(listErr);
        if (listErr.isError())
            continue;
        if (text == displayName) {
            write(entry);
            return true;
        }
    }
    return false;
}

} // namespace VYNUtil::detail
