// The virtual cameras' feature table and the maps they build from it agree: every described feature is on the
// opened camera with its kind, place, texts and access, and the camera offers nothing the table leaves out.
#include "VyncoreTest.h"

#include "virtual/VirtualConfig.h"
#include "virtual/VirtualFeatures.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

using vyncore::VirtualFeatureDesc;

// Takes over the caller's reference to the list and releases it, so a list must not be used after
// this call. The references vyn_proplist_at gives are released here too, once the name is copied
// into a std::string.
std::vector<std::string> names(VYN_PROPERTY_LIST* list)
{
    std::vector<std::string> out;
    size_t n = 0;
    EXPECT_TRUE(vyn_proplist_size(list, &n));
    for (size_t i = 0; i < n; ++i) {
        VYN_PROPERTY* p = nullptr;
        EXPECT_TRUE(vyn_proplist_at(list, i, &p));
        out.push_back(vyn_prop_get_name(p));
        vyn_prop_unref(p);
    }
    vyn_proplist_unref(list);
    return out;
}

// The same camera twice: as JSON for the library and as the config that appliesTo filters the
// table by. The two have to agree, or the test compares different cameras.
struct Variant {
    const char* json;
    vyncore::VirtualCameraConfig config;
};

class VirtualFeaturesTest : public VyncoreTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(VirtualFeaturesTest, MapMatchesTheDescription)
{
    // Must come before OpenDevice, whose constructor lists the devices and opens the first.
    useVirtualDevices(GetParam().json);
    OpenDevice dev;
    const vyncore::VirtualCameraConfig& config = GetParam().config;
    std::set<std::string> described;
    for (const VirtualFeatureDesc& d : vyncore::virtualFeatures()) {
        // A skipped row is not put into described either, so the last loop fails if the camera
        // offers it all the same.
        if (!vyncore::appliesTo(d.only, config))
            continue;
        SCOPED_TRACE(d.name);
        described.insert(d.name);
        VYN_PROPERTY* p = nullptr;
        ASSERT_TRUE(vyn_propmap_find(dev.map, d.name, &p)) << lastMessage();
        EXPECT_EQ(vyn_prop_get_type(p), d.type);
        EXPECT_STREQ(vyn_prop_get_display_name(p), d.display ? d.display : d.name);
        EXPECT_STREQ(vyn_prop_get_description(p), d.description);
        EXPECT_EQ(vyn_prop_get_visibility(p), d.visibility);
        if (d.type != VYN_PROPTYPE_CATEGORY) {
            EXPECT_EQ(vyn_prop_is_readonly(p), (d.flags & vyncore::ReadOnly) != 0);
        }

        VYN_PROPERTY* parent = nullptr;
        // A row without a category belongs directly under Root.
        ASSERT_TRUE(vyn_propmap_find_category(dev.map, d.category ? d.category : "Root", &parent));
        VYN_PROPERTY_LIST* children = nullptr;
        ASSERT_TRUE(vyn_prop_category_get_features(parent, &children));
        const auto siblings = names(children);
        EXPECT_NE(std::find(siblings.begin(), siblings.end(), d.name), siblings.end()) << "not in its category";
        vyn_prop_unref(parent);

        // Vectors are compared, so the entries must come in table order as well as be the same
        // set.
        if (d.type == VYN_PROPTYPE_ENUMERATION) {
            std::vector<std::string> expected;
            for (const auto& e : d.entries)
                if (vyncore::appliesTo(e.only, config))
                    expected.push_back(e.name);
            VYN_PROPERTY_LIST* entries = nullptr;
            ASSERT_TRUE(vyn_prop_enum_get_entries(p, &entries));
            EXPECT_EQ(names(entries), expected);
        }
        // offset is compared as the whole minimum just for a Fixed bound; minimums with another
        // ref are not checked here.
        if (d.type == VYN_PROPTYPE_INTEGER && d.min.ref == vyncore::VirtualBound::Fixed) {
            int64_t min = -1;
            EXPECT_TRUE(vyn_prop_integer_get_min(p, &min));
            EXPECT_EQ(min, static_cast<int64_t>(d.min.offset));
        }
        if (d.type == VYN_PROPTYPE_FLOAT && d.min.ref == vyncore::VirtualBound::Fixed) {
            double min = -1;
            EXPECT_TRUE(vyn_prop_float_get_min(p, &min));
            EXPECT_EQ(min, d.min.offset);
        }
        vyn_prop_unref(p);
    }

    // The other direction: nothing may be on the camera that the table lacks. Root is exempt
    // because it is the parent of rows without a category and need not have a row of its own.
    VYN_PROPERTY_LIST* all = nullptr;
    ASSERT_TRUE(vyn_propmap_get_all(dev.map, &all));
    for (const std::string& name : names(all))
        EXPECT_TRUE(name == "Root" || described.count(name)) << name << " is not in the table";
}

// Sets the two switches the variants differ in; the rest of the config keeps its defaults.
vyncore::VirtualCameraConfig configOf(bool color, bool analog)
{
    vyncore::VirtualCameraConfig c;
    c.color = color;
    c.analog = analog;
    return c;
}

INSTANTIATE_TEST_SUITE_P(Cameras, VirtualFeaturesTest,
                         ::testing::Values(Variant{R"([{"color":true}])", configOf(true, false)},
                                           Variant{R"([{"color":false}])", configOf(false, false)},
                                           Variant{R"([{"color":true,"analog":true}])", configOf(true, true)}));

} // namespace
