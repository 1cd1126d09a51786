/*
 * Reads the display names one by one with a recording error object, so an entry that fails is
 * skipped and the rest are still collected.
 */
#include "VYNUtil/EnumEntryTexts.h"

namespace VYNUtil::detail {

std::vector<std::string> entryDisplayNames(const vyn::PropEnumeration& enumeration)
{
    vyn::Error err(vyn::ErrorMode::Record);
    std::vector<vyn::PropEnumEntry> entries = enumeration.entries(err);
    std::vector<std::string> texts;
    if (err.isError())
        return texts;
    for (const auto& entry : entries) {
        std::string text = entry.displayName(err);
        if (!err.isError())
            texts.push_back(std::move(text));
    }
    return texts;
}

} // namespace VYNUtil::detail
