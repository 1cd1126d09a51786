/*
 * Pins the contents of the lookup tables that sort camera features into groups and rows. Counts
 * catch an entry that was added, lost or misspelt, a check of the titles ties the groups to the
 * known section order, and a parameterised test looks up single features whose spelling or letter
 * case matters. The tables are read directly, so no camera is needed.
 */
#include "VYNUtil/PlacementTables.h"
#include "VYNUtil/PropertyNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>

using namespace VYNUtil;

namespace {

std::optional<std::pair<std::string, std::string>> place(std::string_view feature)
{
    auto it = feature_map.find(feature);
    if (it == feature_map.end())
        return std::nullopt;
    return it->second;
}

// Asked separately from place(), because a feature can be in both tables: LUTEnable has a
// placement and is skipped too.
bool skipped(const std::string& feature)
{
    return std::find(skipped_features.begin(), skipped_features.end(), feature) != skipped_features.end();
}

} // namespace

TEST(PlacementTables, SizesMatchTheVocabulary)
{
    // Sets fold repeats, so features that share a row count once: Exposure and ExposureTime are
    // two entries of feature_map but one pair, Exposure with Value.
    std::set<std::string> categories, items;
    std::set<std::pair<std::string, std::string>> pairs;
    for (const auto& [feature, pair] : feature_map) {
        categories.insert(pair.first);
        items.insert(pair.second);
        pairs.insert(pair);
    }
    EXPECT_EQ(feature_map.size(), 154u);
    EXPECT_EQ(categories.size(), 32u);
    EXPECT_EQ(pairs.size(), 122u);

    // Every category of any table and every item of any table: a misspelt text shows up as one more.
    for (const auto& [category, title] : category_groups)
        categories.insert(category);
    for (const auto& [category, order] : category_item_order) {
        categories.insert(category);
        items.insert(order.begin(), order.end());
    }
    // Three more than the 32 above: categories that only the title table or the order table names.
    EXPECT_EQ(categories.size(), 35u);
    EXPECT_EQ(items.size(), 91u);

    // The set is as large as the list, which shows that no name is listed twice.
    EXPECT_EQ(std::set<std::string>(skipped_features.begin(), skipped_features.end()).size(), 73u);
    EXPECT_EQ(skipped_features.size(), 73u);
    EXPECT_EQ(category_groups.size(), 27u);
    EXPECT_EQ(category_item_order.size(), 3u);

    size_t alsoPlaced = std::count_if(skipped_features.begin(), skipped_features.end(),
                                      [](const std::string& f) { return feature_map.count(f) != 0; });
    // That leaves 73 - 55 = 18 names that are skipped without having a placement, PixelFormat
    // among them.
    EXPECT_EQ(alsoPlaced, 55u);
}

TEST(PlacementTables, GroupTitlesComeFromTheSevenKnownSections)
{
    std::set<std::string> titles;
    for (const auto& [category, title] : category_groups) {
        titles.insert(title);
        EXPECT_NE(std::find(group_order.begin(), group_order.end(), title), group_order.end()) << title;
    }
    // The loop rejects a title that group_order lacks; this comparison also fails when one of the
    // seven is no longer used.
    EXPECT_EQ(titles, (std::set<std::string>{"Exposure", "Color", "Color Matrix", "Image", "IO", "Multi-Frame Output",
                                             "Partial Scan"}));
    for (const char* untitled : {"AutoRoi", "ClaimBalanceWhiteSoftware", "ClaimHDRGain", "Focus", "IRCutFilter", "Iris",
                                 "ToneMapping", "Zoom"})
        EXPECT_EQ(category_groups.count(untitled), 0u) << untitled;
}

// One expected lookup. category and item are null together when the feature has no placement;
// skippedToo is independent of both.
struct Placement {
    const char* feature;
    const char* category; // nullptr: not placed
    const char* item;
    bool skippedToo;
};

class FeaturePlacement : public testing::TestWithParam<Placement> {};

TEST_P(FeaturePlacement, ExactCaseSensitiveLookup)
{
    const Placement& p = GetParam();
    auto placed = place(p.feature);
    if (p.category) {
        // Has to stop the test, as reading through an empty optional is undefined.
        ASSERT_TRUE(placed.has_value());
        EXPECT_EQ(placed->first, p.category);
        EXPECT_EQ(placed->second, p.item);
    } else {
        EXPECT_FALSE(placed.has_value());
    }
    EXPECT_EQ(skipped(p.feature), p.skippedToo);
}

// Near-identical spellings stand side by side: Blacklevel is placed like BlackLevel but blacklevel
// is not, and "Full Sensor" needs its blank. The cases also cover the four mixes of placed and
// skipped, from BlackLevel (placed only) to blacklevel (neither).
INSTANTIATE_TEST_SUITE_P(
    Names, FeaturePlacement,
    testing::Values(
        Placement{"BlackLevel", "BlackLevel", "Value", false}, Placement{"Blacklevel", "BlackLevel", "Value", false},
        Placement{"blacklevel", nullptr, nullptr, false}, Placement{"ToneMappingEnable", "ToneMapping", "Value", false},
        Placement{"TonemappingEnable", "ToneMapping", "Value", false},
        Placement{"Full Sensor", "AutoRoi", "AutoRoiFullSensor", true},
        Placement{"FullSensor", nullptr, nullptr, false}, Placement{"Exposure", "Exposure", "Value", false},
        Placement{"ExposureTime", "Exposure", "Value", false},
        Placement{"ExposureAutoHighlightReduction", "Exposure", "Highlightreduction", true},
        Placement{"ExposureAutoHighlighReduction", "Exposure", "Highlightreduction", true},
        Placement{"Highlight_reduction", "Exposure", "Highlightreduction", false},
        Placement{"Exposure_Auto_Max_Value", "Exposure", "AutoMaxValue", false},
        Placement{"ExposureAutoUpperLimit", "Exposure", "AutoMaxValue", true},
        Placement{"Focus_Auto_Max_Value", "Focus", "AutoMaxValue", false},
        Placement{"LUTEnable", "LutControl", "Value", true}, Placement{"LUTIndex", "LutControl", "LUTIndex", true},
        Placement{"TriggerMode", "TriggerMode", "TriggerMode", false},
        Placement{"BalanceRatio", "WhiteBalance", "SelectorValue", true},
        Placement{"BalanceWhiteAuto", "WhiteBalance", "Auto", false},
        Placement{"OffsetX", "PartialScanOffset", "PartialScanOffsetX", true},
        Placement{"GPIO_GP_IN", "GPIO", "GPIOIn", false}, Placement{"Default", "TriggerMode", "TriggerDefault", true},
        Placement{"PixelFormat", nullptr, nullptr, true}));

// These texts follow no single style, so a tidied spelling would change them unnoticed: LutControl
// stands beside LUTIndex, and Highlightreduction has a small r.
TEST(PropertyNames, TextsKeepTheirExactSpelling)
{
    EXPECT_EQ(names::LutControl, "LutControl");
    EXPECT_EQ(names::LUTIndex, "LUTIndex");
    EXPECT_EQ(names::LUTSelector, "LUTSelector");
    EXPECT_EQ(names::Highlightreduction, "Highlightreduction");
    EXPECT_EQ(names::Auto_TemperaturePreset, "Auto_TemperaturePreset");
    EXPECT_EQ(names::OverrideScanningMode, "OverrideScanningMode");
    EXPECT_EQ(names::Unknown, "Unknown");
}
