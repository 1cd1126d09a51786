// Every text the program asks the English language file for is there: the keys written in the code and the
// groups and rows of the simple property panel, which are made from its placement tables.
#include "VYNUtil/PlacementTables.h"
#include "helper/KnownFolders.h"
#include "helper/Localization.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// The literal keys the sources pass to the lookups ("Messages/DeviceLost" and the like).
std::set<std::string> keysInTheCode(const fs::path& sources)
{
    const std::regex call(R"re((?:getString|getStringOrThrow|translated)\(\s*"([^"/]+(?:/[^"/]+)+)")re");
    std::set<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(sources)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        for (std::sregex_iterator it(s.begin(), s.end(), call), end; it != end; ++it)
            keys.insert((*it)[1].str());
    }
    return keys;
}

TEST(EnglishTexts, HoldEveryKeyTheProgramAsksFor)
{
    const char* source = std::getenv("VANTREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    helper::setResourceDirectory((fs::path(source) / "data").wstring());
    ASSERT_TRUE(Localization::loadLanguage(L"en-US"));

    std::set<std::string> keys = keysInTheCode(fs::path(source) / "src");
    EXPECT_GT(keys.size(), 40u) << "the scan of the sources found the lookups";
    EXPECT_EQ(keys.count("Messages/DeviceLost"), 1u);
    for (const auto& [feature, place] : VYNUtil::feature_map) {
        keys.insert("Properties/" + place.first + "/" + place.second);
        keys.insert("Properties/" + place.first + "/Item");
        // An automatic mode that can also run once gets a push button beside its switch.
        if (place.second == "Auto")
            keys.insert("Properties/" + place.first + "/OnePush");
    }
    for (const auto& [category, group] : VYNUtil::category_groups)
        keys.insert("Properties/Categories/" + group);
    for (const auto& group : VYNUtil::group_order)
        keys.insert("Properties/Categories/" + group);

    std::string missing;
    for (const auto& key : keys) {
        try {
            EXPECT_FALSE(Localization::getStringOrThrow(key).empty()) << key;
        } catch (const std::exception&) {
            missing += "\n" + key;
        }
    }
    EXPECT_TRUE(missing.empty()) << "not in en-US.json:" << missing;
}

} // namespace
