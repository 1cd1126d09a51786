/*
 * Drives the library's property calls on an opened camera, from finding features and reading or
 * writing them by kind to saving and restoring the whole device state. The tests get handles from
 * an OpenDevice, act through them and give each reference back with vyn_prop_unref. A failed call
 * leaves its reason in lastCode() and a later good call sets that back to 0, so a check of the
 * code has to follow directly on the call it judges. Within a test the device keeps what was
 * written, so the order of the writes is part of what is tested. listOf serves the tests that go
 * through property lists, and floatStateRoundTrips is run under two locales.
 */
#include "VyncoreTest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <locale>
#include <set>
#include <stdexcept>
#include <vector>

#include <unistd.h>

// Takes its whole setup from DeviceTest; a type of its own gives these tests their own suite name.
class PropertyTest : public DeviceTest {};

namespace {
// Consumes the list: the caller's reference to it is dropped here, while the returned handles stay
// valid and are the caller's to unref one by one. It uses EXPECT because ASSERT cannot be used in
// a function that returns a value. If the size cannot be read, n stays 0 and the result is empty.
std::vector<VYN_PROPERTY*> listOf(VYN_PROPERTY_LIST* list)
{
    std::vector<VYN_PROPERTY*> out;
    size_t n = 0;
    EXPECT_TRUE(vyn_proplist_size(list, &n));
    for (size_t i = 0; i < n; ++i) {
        VYN_PROPERTY* p = nullptr;
        EXPECT_TRUE(vyn_proplist_at(list, i, &p));
        out.push_back(p);
    }
    vyn_proplist_unref(list);
    return out;
}
} // namespace

// Checks two views of the same features against each other: the category tree, walked from the
// root, and the flat list of the map.
TEST_F(PropertyTest, TreeFromRootReachesEveryFeatureOfTheMap)
{
    OpenDevice dev;
    VYN_PROPERTY* root = nullptr;
    ASSERT_TRUE(vyn_propmap_find_category(dev.map, "Root", &root));
    std::set<std::string> reached;
    // A std::function, since the lambda has to call itself. It remembers no visited categories, so
    // it ends only on a tree without loops. A failing ASSERT inside leaves just the current level
    // of the walk.
    std::function<void(VYN_PROPERTY*)> walk = [&](VYN_PROPERTY* cat) {
        VYN_PROPERTY_LIST* list = nullptr;
        ASSERT_TRUE(vyn_prop_category_get_features(cat, &list));
        for (VYN_PROPERTY* p : listOf(list)) {
            // A set, so a feature listed under several categories counts once.
            reached.insert(vyn_prop_get_name(p));
            if (vyn_prop_get_type(p) == VYN_PROPTYPE_CATEGORY)
                walk(p);
            // Released only after the recursion, which still reads the children through this
            // handle.
            vyn_prop_unref(p);
        }
    };
    walk(root);
    vyn_prop_unref(root);

    VYN_PROPERTY_LIST* all = nullptr;
    ASSERT_TRUE(vyn_propmap_get_all(dev.map, &all));
    for (VYN_PROPERTY* p : listOf(all)) {
        std::string name = vyn_prop_get_name(p);
        // Root is where the walk starts and is not entered in the set by that, hence the
        // exception.
        EXPECT_TRUE(name == "Root" || reached.count(name)) << name;
        EXPECT_GE(vyn_prop_get_type(p), 1);
        EXPECT_LE(vyn_prop_get_visibility(p), VYN_PROPVIS_INVISIBLE);
        vyn_prop_unref(p);
    }
    // The comparison above would also pass if both views lacked the same feature; these names pin
    // down what has to be there.
    for (const char* name : {"PixelFormat",
                             "Width",
                             "Height",
                             "OffsetX",
                             "OffsetY",
                             "OffsetAutoCenter",
                             "SensorWidth",
                             "AcquisitionFrameRate",
                             "BinningHorizontal",
                             "DecimationVertical",
                             "TriggerMode",
                             "TriggerSoftware",
                             "ExposureTime",
                             "ExposureAuto",
                             "Gain",
                             "GainAuto",
                             "BalanceRatioSelector",
                             "BalanceRatio",
                             "BalanceWhiteAuto",
                             "DeviceUserID",
                             "UserSetSelector",
                             "UserSetLoad",
                             "FocusAuto",
                             "AutoFocusROIEnable",
                             "Focus_One_Push",
                             "LUTEnable",
                             "LUTSelector",
                             "LUTIndex",
                             "LUTValue",
                             "LUTValueAll",
                             "EventSelector",
                             "EventNotification",
                             "EventExposureEnd",
                             "EventExposureEndTimestamp"})
        EXPECT_TRUE(reached.count(name)) << name;
}

// Runs one table through the typed finders, passed as function pointers. A code of 0 stands for
// success; any other value is the error expected from a lookup that must fail.
TEST_F(PropertyTest, TypedLookupsRefuseOtherKinds)
{
    OpenDevice dev;
    struct Case {
        const char* name;
        bool (*find)(VYN_PROPERTY_MAP*, const char*, VYN_PROPERTY**);
        int32_t code;
    } cases[] = {
        {"Width", vyn_propmap_find_integer, 0},
        {"Width", vyn_propmap_find_float, VYN_ERROR_PROPERTY_TYPE_MISMATCH},
        {"ExposureTime", vyn_propmap_find_float, 0},
        {"PixelFormat", vyn_propmap_find_enumeration, 0},
        {"PixelFormat", vyn_propmap_find_string, VYN_ERROR_PROPERTY_TYPE_MISMATCH},
        {"LUTEnable", vyn_propmap_find_boolean, 0},
        {"DeviceUserID", vyn_propmap_find_string, 0},
        {"TriggerSoftware", vyn_propmap_find_command, 0},
        {"LUTValueAll", vyn_propmap_find_register, 0},
        {"Root", vyn_propmap_find_category, 0},
        {"NoSuchFeature", vyn_propmap_find_integer, VYN_ERROR_NOT_FOUND},
    };
    for (auto& c : cases) {
        // Null again for each row, so that the check below shows whether this lookup delivered a
        // handle. After a failed one the unref gets null, which it accepts.
        VYN_PROPERTY* p = nullptr;
        EXPECT_EQ(c.find(dev.map, c.name, &p), c.code == 0) << c.name;
        EXPECT_EQ(lastCode(), c.code) << c.name;
        EXPECT_EQ(p == nullptr, c.code != 0) << c.name;
        vyn_prop_unref(p);
    }
    // Type queries on the wrong kind fail too.
    VYN_PROPERTY* w = dev.find("Width");
    // This handle comes from dev.find and is a good one; here the typed read itself has to notice
    // that Width is not a float.
    double d = 0;
    EXPECT_FALSE(vyn_prop_float_get_value(w, &d));
    EXPECT_EQ(lastCode(), VYN_ERROR_PROPERTY_TYPE_MISMATCH);
    vyn_prop_unref(w);
}

// Reads an error message that does not fit the first buffer: the first call tells the size, the
// second gets the text.
TEST_F(PropertyTest, LongErrorMessageIsReadInTwoSteps)
{
    OpenDevice dev;
    // The message quotes the name, so 300 characters are enough to overflow the 256 byte buffer
    // below.
    std::string longName(300, 'x');
    VYN_PROPERTY* p = nullptr;
    EXPECT_FALSE(vyn_propmap_find(dev.map, longName.c_str(), &p));
    int32_t code = 0;
    char buf[256];
    // Goes in as the room in the buffer and comes out as the size needed.
    size_t len = sizeof buf;
    EXPECT_FALSE(vyn_get_last_error(&code, buf, &len));
    EXPECT_EQ(code, VYN_ERROR_NOT_FOUND);
    ASSERT_GT(len, 256u);
    std::string msg(len, '\0');
    // The refused read has not replaced the stored error, so the same message can still be fetched
    // with a buffer of the reported size.
    ASSERT_TRUE(vyn_get_last_error(&code, msg.data(), &len));
    EXPECT_EQ(msg.size(), len);
    EXPECT_NE(msg.find(longName), std::string::npos);
}

TEST_F(PropertyTest, IntegerWritesKeepLimitsIncrementsAndValueSets)
{
    OpenDevice dev;
    // The rows run in order on one device and build on each other. The sensor gives 640 columns:
    // Width 320 leaves offsets up to 640 - 320 = 320, so 322 is refused, and with OffsetX at 320 a
    // Width of 640 has only 320 columns left. Width 8 lies on the increment, so it can only fail
    // on the lower limit. A refused write has to leave the old value, or the later rows would see
    // other limits.
    struct Case {
        const char* name;
        int64_t value;
        int32_t code;
    } cases[] = {
        {"Width", 320, 0},
        {"Width", 321, VYN_ERROR_PROPERTY_VALUE_INVALID}, // off the increment of 8
        {"Width", 8, VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE},
        {"OffsetX", 320, 0}, // room left by Width 320
        {"OffsetX", 322, VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE},
        {"Width", 640, VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE}, // the offset leaves no room
        {"BinningHorizontal", 3, VYN_ERROR_PROPERTY_VALUE_INVALID},
        {"SensorWidth", 100, VYN_ERROR_PROPERTY_NOT_WRITABLE},
    };
    for (auto& c : cases) {
        EXPECT_EQ(vyn_propmap_set_value_int64(dev.map, c.name, c.value), c.code == 0) << c.name << " " << c.value;
        EXPECT_EQ(lastCode(), c.code) << c.name << " " << c.value << ": " << lastMessage();
    }
    VYN_PROPERTY* bin = dev.find("BinningHorizontal");
    EXPECT_EQ(vyn_prop_integer_get_inc_mode(bin), VYN_PROPINCMODE_VALUESET);
    // With a null buffer the call only reports how many values there are.
    size_t count = 0;
    ASSERT_TRUE(vyn_prop_integer_get_valid_value_set(bin, nullptr, &count));
    EXPECT_EQ(count, 3u);
    // Room for two of the three values: the call fails and puts the needed count into its length
    // argument, as the string reads do.
    int64_t small[2];
    size_t two = 2;
    EXPECT_FALSE(vyn_prop_integer_get_valid_value_set(bin, small, &two));
    EXPECT_EQ(two, 3u);
    std::vector<int64_t> set(count);
    ASSERT_TRUE(vyn_prop_integer_get_valid_value_set(bin, set.data(), &count));
    EXPECT_EQ(set, (std::vector<int64_t>{1, 2, 4}));
    // Binning shrinks the image and drags size and offset along.
    ASSERT_TRUE(vyn_prop_integer_set_value(bin, 4));
    // 640 columns binned by 4 make 160. Width was 320 and is cut to 160, which leaves 160 - 160 =
    // 0 for OffsetX, so that falls from 320 to 0.
    EXPECT_EQ(dev.getInt("WidthMax"), 160);
    EXPECT_EQ(dev.getInt("Width"), 160);
    EXPECT_EQ(dev.getInt("OffsetX"), 0);
    int64_t max = 0;
    // The limit asked of the feature itself has to agree with WidthMax.
    VYN_PROPERTY* w = dev.find("Width");
    ASSERT_TRUE(vyn_prop_integer_get_max(w, &max));
    EXPECT_EQ(max, 160);
    vyn_prop_unref(w);
    vyn_prop_unref(bin);
}

TEST_F(PropertyTest, EnumerationsAreWrittenByEntryName)
{
    OpenDevice dev;
    VYN_PROPERTY* pf = dev.find("PixelFormat");
    VYN_PROPERTY_LIST* list = nullptr;
    ASSERT_TRUE(vyn_prop_enum_get_entries(pf, &list));
    // These references are held until the end of the block, because the entries are compared and
    // selected further down.
    std::vector<VYN_PROPERTY*> entries = listOf(list);
    ASSERT_GE(entries.size(), 4u);
    ASSERT_TRUE(vyn_prop_enum_set_value(pf, "BGR8"));
    VYN_PROPERTY* sel = nullptr;
    ASSERT_TRUE(vyn_prop_enum_get_selected_entry(pf, &sel));
    EXPECT_STREQ(vyn_prop_get_name(sel), "BGR8");
    int64_t v = 0;
    ASSERT_TRUE(vyn_prop_enumentry_get_int_value(sel, &v));
    // The number behind an entry is the pixel format constant itself; it comes as 64 bits and is
    // narrowed for the comparison.
    EXPECT_EQ(uint32_t(v), VYN_PIXELFORMAT_BGR8);
    // An entry handle is the same handle however it was reached.
    EXPECT_NE(std::find(entries.begin(), entries.end(), sel), entries.end());
    // The same feature is now written in two other ways, by entry handle and further down by
    // number, and read back by name.
    ASSERT_TRUE(vyn_prop_enum_set_selected_entry(pf, entries[0]));
    EXPECT_EQ(dev.getString("PixelFormat"), vyn_prop_get_name(entries[0]));
    EXPECT_FALSE(vyn_prop_enum_set_value(pf, "Bayer RG 8")); // a display name is not an entry name
    EXPECT_EQ(lastCode(), VYN_ERROR_PROPERTY_VALUE_INVALID);
    ASSERT_TRUE(vyn_prop_enum_set_int_value(pf, VYN_PIXELFORMAT_BAYER_RG8));
    EXPECT_EQ(dev.getString("PixelFormat"), "BayerRG8");
    for (auto* e : entries)
        vyn_prop_unref(e);
    // Though sel is the same pointer as one of the entries, it came with a reference of its own
    // and needs its own unref.
    vyn_prop_unref(sel);
    vyn_prop_unref(pf);

    // A text write selects an entry; centring locks the offsets.
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "OffsetAutoCenter", "On"));
    // One handle is used across both switches, so the lock has to be looked up at the time of the
    // call and not kept from when the handle was made.
    VYN_PROPERTY* ox = dev.find("OffsetX");
    EXPECT_TRUE(vyn_prop_is_locked(ox));
    EXPECT_FALSE(vyn_prop_integer_set_value(ox, 0));
    EXPECT_EQ(lastCode(), VYN_ERROR_PROPERTY_NOT_WRITABLE);
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "OffsetAutoCenter", "Off"));
    EXPECT_FALSE(vyn_prop_is_locked(ox));
    vyn_prop_unref(ox);
}

TEST_F(PropertyTest, StringsFollowTheInOutLengthRule)
{
    OpenDevice dev;
    VYN_PROPERTY* id = dev.find("DeviceUserID");
    const char text[] = "Line camera 7";
    // The length passed in leaves out the terminator: 13 characters, while sizeof text is 14.
    ASSERT_TRUE(vyn_prop_string_set_value(id, text, sizeof text - 1));
    size_t len = 4;
    char small[4];
    EXPECT_FALSE(vyn_prop_string_get_value(id, small, &len));
    // The size reported back counts the terminator, so it is 14 and not 13.
    EXPECT_EQ(len, sizeof text);
    std::string s(len, '\0');
    ASSERT_TRUE(vyn_prop_string_get_value(id, s.data(), &len));
    // s is 14 characters long with the terminator as its last, so it is compared as a C string.
    EXPECT_STREQ(s.c_str(), text);
    uint64_t max = 0;
    ASSERT_TRUE(vyn_prop_string_get_max_len(id, &max));
    // One character beyond the limit the feature reports, the shortest text that must be refused.
    std::string tooLong(max + 1, 'a');
    EXPECT_FALSE(vyn_prop_string_set_value(id, tooLong.data(), tooLong.size()));
    EXPECT_EQ(lastCode(), VYN_ERROR_PROPERTY_VALUE_OUT_OF_RANGE);
    vyn_prop_unref(id);
}

TEST_F(PropertyTest, AvailabilityFollowsOtherFeatures)
{
    OpenDevice dev;
    VYN_PROPERTY* soft = dev.find("TriggerSoftware");
    EXPECT_FALSE(vyn_prop_is_available(soft));
    // Not being available is an answer and not a failure, so no error is set; only the attempt to
    // execute below produces one.
    EXPECT_EQ(lastCode(), 0);
    EXPECT_FALSE(vyn_prop_command_execute(soft));
    EXPECT_EQ(lastCode(), VYN_ERROR_PROPERTY_NOT_AVAILABLE);
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "TriggerMode", "On"));
    EXPECT_TRUE(vyn_prop_is_available(soft));
    // The one attempt to execute was refused, so no command is pending and the feature reports
    // done.
    bool done = false;
    EXPECT_TRUE(vyn_prop_command_is_done(soft, &done));
    EXPECT_TRUE(done);
    vyn_prop_unref(soft);
}

TEST_F(PropertyTest, HandlesOutliveMapAndClosedDeviceSafely)
{
    // Declared outside the inner block, so that the handle is still held after OpenDevice has
    // gone.
    VYN_PROPERTY* w = nullptr;
    {
        OpenDevice dev;
        w = dev.find("Width");
    }
    // The device is closed: the handle still names its feature but reads fail cleanly.
    EXPECT_STREQ(vyn_prop_get_name(w), "Width");
    int64_t v = 0;
    EXPECT_FALSE(vyn_prop_integer_get_value(w, &v));
    EXPECT_EQ(lastCode(), VYN_ERROR_DEVICE_INVALID);
    // Null is accepted by both calls, and the 0 afterwards shows that they leave no error, not
    // even the one from the failed read above.
    EXPECT_EQ(vyn_prop_ref(nullptr), nullptr);
    vyn_prop_unref(nullptr);
    EXPECT_EQ(lastCode(), 0);
    // Gives back the last reference long after the device was closed, which has to work as well.
    vyn_prop_unref(w);
}

TEST_F(PropertyTest, DeviceStateRoundTripRestoresDependentValues)
{
    OpenDevice dev;
    // Binning by 2 leaves 320 columns, so Width 160 and OffsetX 100 fit. Binning comes first
    // because a change of it can move the size and offset.
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "BinningHorizontal", 2));
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 160));
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "OffsetX", 100));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "PixelFormat", "BGR8"));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "DeviceUserID", "left"));
    ASSERT_TRUE(vyn_propmap_set_value_bool(dev.map, "LUTEnable", true));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "BalanceRatioSelector", "Blue"));
    // The handle reads and writes the ratio of whichever colour is selected at that moment. Blue
    // gets 2.5, then the selector moves to Red, so the saved state must hold a value that is not
    // the selected one.
    VYN_PROPERTY* ratio = dev.find("BalanceRatio");
    ASSERT_TRUE(vyn_prop_float_set_value(ratio, 2.5));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "BalanceRatioSelector", "Red"));
    void* data = nullptr;
    size_t size = 0;
    // The library gets the memory from the allocator passed in, here malloc, so the caller frees
    // it with free.
    ASSERT_TRUE(vyn_propmap_serialize_to_memory(dev.map, std::malloc, &data, &size));
    std::string state(static_cast<char*>(data), size);
    std::free(data);
    EXPECT_NE(state.find("\"OffsetX\": 100"), std::string::npos) << state;

    // Restore onto a device whose offset leaves no room for the width at first, plus a feature it lacks.
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "BinningHorizontal", 1));
    // Width 64 comes before OffsetX 500, as 64 + 500 fits into 640. The saved Width of 160 does
    // not fit beside that offset (660), so a restore that wrote the width without first making
    // room would fail.
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 64));
    ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "OffsetX", 500));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "PixelFormat", "Mono8"));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "BalanceRatioSelector", "Blue"));
    ASSERT_TRUE(vyn_prop_float_set_value(ratio, 1.0));
    std::string withExtra = state;
    // The 13 is the length of the searched text, so the extra entry lands right after the opening
    // brace; its trailing comma joins it to the entries that follow.
    withExtra.insert(withExtra.find("\"features\": {") + 13, "\"NotOnThisCamera\": 5,");
    ASSERT_TRUE(vyn_propmap_deserialize_from_memory(dev.map, withExtra.data(), withExtra.size())) << lastMessage();
    EXPECT_EQ(dev.getInt("BinningHorizontal"), 2);
    EXPECT_EQ(dev.getInt("Width"), 160);
    EXPECT_EQ(dev.getInt("OffsetX"), 100);
    EXPECT_EQ(dev.getString("PixelFormat"), "BGR8");
    EXPECT_EQ(dev.getString("DeviceUserID"), "left");
    // Values behind a selector come back per entry, and the selector keeps its place.
    EXPECT_EQ(dev.getString("BalanceRatioSelector"), "Blue");
    double blue = 0;
    ASSERT_TRUE(vyn_prop_float_get_value(ratio, &blue));
    EXPECT_DOUBLE_EQ(blue, 2.5);
    vyn_prop_unref(ratio);

    // The array is never closed, so the text cannot be parsed at all. The length leaves out the
    // terminator.
    const char broken[] = "{\"features\": [";
    EXPECT_FALSE(vyn_propmap_deserialize_from_memory(dev.map, broken, sizeof broken - 1));
    EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(dev.getInt("Width"), 160); // nothing changed by the broken text
}

TEST_F(PropertyTest, DeviceStateOfOddShapeRestoresWhatItCanAndRefusesNoFeaturesObject)
{
    OpenDevice dev;
    // accepted is the result of the call as a whole: it can be true although some features in the
    // text could not be applied.
    struct Row {
        const char* state;
        bool accepted;
        int64_t width, offsetX; // afterwards; from 64 and 0
    };
    // As the rows start from Width 64 and OffsetX 0, one of these values in the result means that
    // the feature was not written. With two "features" objects Width stays at 64, so the first
    // object is dropped whole and not merged into the second. The last three rows have no features
    // object at the top level and must change nothing.
    const Row rows[] = {
        // A key given twice: its last value.
        {R"({"features": {"Width": 160, "OffsetX": 100, "Width": 96}})", true, 96, 100},
        // A value of no single kind, or of the wrong kind, leaves its feature and no other.
        {R"({"features": {"Width": {"value": 160}, "OffsetX": 100}})", true, 64, 100},
        {R"({"features": {"Width": [160, 1], "OffsetX": 100}})", true, 64, 100},
        {R"({"features": {"Width": 160, "OffsetX": "far"}})", true, 160, 0},
        // Of two "features" objects the last.
        {R"({"features": {"Width": 160}, "format": "vyncore-device-state", "features": {"OffsetX": 100}})", true, 64,
         100},
        {R"({"features": [{"Width": 160}]})", false, 64, 0},
        {R"({"features": 160})", false, 64, 0},
        {R"([{"features": {"Width": 160}}])", false, 64, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        // The rows share one device, so both values are put back. The offset goes first: 0 fits
        // beside any width, so the width cannot be short of room.
        ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "OffsetX", 0));
        ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Width", 64));
        const std::string state = row.state;
        EXPECT_EQ(vyn_propmap_deserialize_from_memory(dev.map, state.data(), state.size()), row.accepted)
            << lastMessage();
        if (!row.accepted)
            EXPECT_EQ(lastCode(), VYN_ERROR_INVALID_PARAMETER);
        EXPECT_EQ(dev.getInt("Width"), row.width);
        EXPECT_EQ(dev.getInt("OffsetX"), row.offsetX);
    }
}

TEST_F(PropertyTest, StateFileHoldsTheSameStateAndUserIdReachesTheDeviceList)
{
    std::string path = ::testing::TempDir() + "vyncore-state.json";
    // Widens byte by byte, which is right for an ASCII path.
    std::wstring wpath(path.begin(), path.end());
    {
        // The inner block closes this device before the file is read and the camera is opened
        // again.
        OpenDevice dev;
        ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "DeviceUserID", "bench"));
        ASSERT_TRUE(vyn_propmap_set_value_int64(dev.map, "Height", 240));
        ASSERT_TRUE(vyn_grabber_device_save_state_to_fileW(dev.grabber, wpath.c_str())) << lastMessage();
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    std::fclose(f);
    // The text is in memory by now, so the file can go before the checks that might end the test.
    std::remove(path.c_str());
    EXPECT_NE(text.find("\"Height\": 240"), std::string::npos);

    OpenDevice dev;
    VYN_DEVICE_INFO* info = nullptr;
    ASSERT_TRUE(vyn_grabber_get_device(dev.grabber, &info));
    // The name was written in the earlier session, so it has to outlast the closing of the device
    // and show in the device information, not only in the property map.
    EXPECT_STREQ(vyn_devinfo_get_user_id(info), "bench");
    vyn_devinfo_unref(info);
    // The text from the file goes through the memory call, which shows that both ways of saving
    // share one format.
    ASSERT_TRUE(vyn_propmap_deserialize_from_memory(dev.map, text.data(), text.size()));
    EXPECT_EQ(dev.getInt("Height"), 240);
    EXPECT_FALSE(vyn_grabber_device_save_state_to_fileW(dev.grabber, L"/no/such/folder/state.json"));
    EXPECT_EQ(lastCode(), VYN_ERROR_FILE_IO);
}

TEST_F(PropertyTest, StateSaveUsesItsOwnTemporaryFileAndKeepsTheOldFileOnFailure)
{
    std::string tmpl = ::testing::TempDir() + "vyncore-save-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs a writable buffer; tmpl holds the real
    // folder name afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const std::filesystem::path kept = dir / "state.json";
    {
        std::ofstream(kept) << "old";
    }
    { // as another save to the same target may be writing it
        std::ofstream(dir / "state.json.tmp") << "another save's";
    }
    // A folder with something in it, which a file cannot be renamed over.
    std::filesystem::create_directories(dir / "taken" / "inside");
    // Names at the top level of the folder only, which is where a leftover temporary file beside
    // the target would show.
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    };
    auto contentOf = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Taken after all the setup. The later comparisons with it show that neither a failed nor a
    // good save leaves a file behind or takes one away; the good save replaces state.json, which
    // is already in the set.
    const std::set<std::string> before = entries();

    OpenDevice dev;
    // A directory in the target's place: the write succeeds, the rename cannot.
    EXPECT_FALSE(vyn_grabber_device_save_state_to_fileW(dev.grabber, (dir / "taken").wstring().c_str()));
    EXPECT_EQ(lastCode(), VYN_ERROR_FILE_IO);
    EXPECT_EQ(entries(), before);
    if (::geteuid() != 0) { // root writes into read-only folders
        // Without the write permission no file can be created in the folder, so this save fails
        // earlier than the one above, which only failed at the rename.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
        EXPECT_FALSE(vyn_grabber_device_save_state_to_fileW(dev.grabber, kept.wstring().c_str()));
        EXPECT_EQ(lastCode(), VYN_ERROR_FILE_IO);
        // Given back at once, since the good save and the final clean-up need to write here.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        EXPECT_EQ(contentOf(kept), "old");
    }
    EXPECT_EQ(entries(), before);

    ASSERT_TRUE(vyn_grabber_device_save_state_to_fileW(dev.grabber, kept.wstring().c_str())) << lastMessage();
    EXPECT_NE(contentOf(kept).find("\"features\""), std::string::npos);
    EXPECT_EQ(entries(), before);
    // The other save's file is still there with its own content, so this save must have written
    // under a different temporary name.
    EXPECT_EQ(contentOf(dir / "state.json.tmp"), "another save's");
    std::filesystem::remove_all(dir);
}

namespace {
// Saves awkward float values in the state text and reads each back exactly; the text must keep '.' decimals.
void floatStateRoundTrips()
{
    OpenDevice dev;
    VYN_PROPERTY* gain = dev.find("Gain");
    // Values that a short decimal form would lose: 0.1 + 0.2 is 0.30000000000000004 and
    // 47.999999999999993 is the double next below 48, and 15 digits would turn them into 0.3 and
    // 48. 1e-7 is small enough to be written with an exponent.
    for (double v : {0.1 + 0.2, 1e-7, 47.999999999999993, 0.0}) {
        ASSERT_TRUE(vyn_prop_float_set_value(gain, v)) << lastMessage();
        void* data = nullptr;
        size_t size = 0;
        ASSERT_TRUE(vyn_propmap_serialize_to_memory(dev.map, std::malloc, &data, &size));
        const std::string state(static_cast<char*>(data), size);
        std::free(data);
        const size_t at = state.find("\"Gain\": ");
        ASSERT_NE(at, std::string::npos) << state;
        const std::string written = state.substr(at, state.find_first_of(",\n}", at) - at);
        EXPECT_EQ(written.find(',', 0), std::string::npos) << written;
        // Moves the gain away from v, so that the value read back can only have come from the
        // state text.
        ASSERT_TRUE(vyn_prop_float_set_value(gain, 12.5));
        ASSERT_TRUE(vyn_propmap_deserialize_from_memory(dev.map, state.data(), state.size())) << lastMessage();
        double back = -1;
        ASSERT_TRUE(vyn_prop_float_get_value(gain, &back));
        // Compared with EXPECT_EQ, as EXPECT_DOUBLE_EQ would let neighbouring doubles pass.
        EXPECT_EQ(back, v) << written;
    }
    // Messages carry numbers the same way.
    EXPECT_FALSE(vyn_prop_float_set_value(gain, 48.5));
    EXPECT_NE(lastMessage().find("48.5"), std::string::npos) << lastMessage();
    vyn_prop_unref(gain);
}
} // namespace

TEST_F(PropertyTest, FloatStateRoundTripsExactly)
{
    floatStateRoundTrips();
}

TEST_F(PropertyTest, FloatStateKeepsPointDecimalsUnderACommaLocale)
{
    const char* found = nullptr;
    // std::locale throws for a name the system does not have, so the names are tried until one
    // works. Spellings differ between systems, which is why some locales appear twice.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "de_DE"}) {
        try {
            std::locale::global(std::locale(name)); // sets the C library's locale as well
            found = name;
            break;
        } catch (const std::runtime_error&) {
        }
    }
    if (!found)
        GTEST_SKIP() << "no comma-decimal locale is installed";
    // Puts the classic locale back however the test ends, as the global one would otherwise stay
    // in force for later tests. It is created only once a locale has been set; the skip above
    // leaves nothing to undo.
    struct Restore {
        ~Restore() { std::locale::global(std::locale::classic()); }
    } restore;
    floatStateRoundTrips();
}

TEST_F(PropertyTest, ProcessedFormatsOfThePolarizationCameraComeWithTheirSwitch)
{
    OpenDevice dev(1); // the mono camera
    VYN_PROPERTY* pf = dev.find("PixelFormat");
    VYN_PROPERTY_LIST* list = nullptr;
    ASSERT_TRUE(vyn_prop_enum_get_entries(pf, &list));
    VYN_PROPERTY* processedEntry = nullptr;
    // Keeps the reference to the matching entry alone and releases the others. If none matches,
    // the pointer stays null and the ASSERT below stops the test.
    for (VYN_PROPERTY* e : listOf(list)) {
        int64_t v = 0;
        vyn_prop_enumentry_get_int_value(e, &v);
        if (uint32_t(v) == VYN_PIXELFORMAT_LIB_MONO8)
            processedEntry = e;
        else
            vyn_prop_unref(e);
    }
    ASSERT_NE(processedEntry, nullptr);
    // The entry is listed even while the switch is off; it is only marked unavailable, and
    // selecting it is refused.
    EXPECT_FALSE(vyn_prop_is_available(processedEntry));
    EXPECT_FALSE(vyn_prop_enum_set_selected_entry(pf, processedEntry));
    ASSERT_TRUE(vyn_propmap_set_value_bool(dev.map, "ProcessedPixelFormatsEnable", true));
    EXPECT_TRUE(vyn_prop_is_available(processedEntry));
    ASSERT_TRUE(vyn_prop_enum_set_selected_entry(pf, processedEntry));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "PolarizationVisualizationMode", "AngleOfLinearPolarization"));
    // Switching off while a processed format is selected has to move PixelFormat to one that still
    // exists, here Mono8.
    ASSERT_TRUE(vyn_propmap_set_value_bool(dev.map, "ProcessedPixelFormatsEnable", false));
    EXPECT_EQ(dev.getString("PixelFormat"), "Mono8");
    vyn_prop_unref(processedEntry);
    vyn_prop_unref(pf);
}

TEST_F(PropertyTest, ExposureTimeHasAFixedStepInMicroseconds)
{
    OpenDevice dev;
    VYN_PROPERTY* exp = dev.find("ExposureTime");
    EXPECT_EQ(vyn_prop_float_get_inc_mode(exp), VYN_PROPINCMODE_INCREMENT);
    double inc = 0;
    ASSERT_TRUE(vyn_prop_float_get_inc(exp, &inc));
    // The step is counted in the feature's own unit, so 1.0 together with "us" makes one
    // microsecond.
    EXPECT_DOUBLE_EQ(inc, 1.0);
    EXPECT_STREQ(vyn_prop_float_get_unit(exp), "us");
    vyn_prop_unref(exp);
}

// A broken camera description can list a category inside its own sub-category: the map reports it as it is, and
// nothing of the library walks into the loop.
TEST_F(PropertyTest, CategoryLoopOfABrokenCameraIsKeptAndSurvived)
{
    // Has to come before OpenDevice, so that the device opened is the one described here.
    useVirtualDevices(R"([{"model":"Loop","serial":"L1","cyclic_category":true}])");
    OpenDevice dev;
    // Reads a single level. A recursive walk like the one in the tree test would not end on this
    // camera.
    const auto childrenOf = [&](const char* name) {
        VYN_PROPERTY* cat = nullptr;
        EXPECT_TRUE(vyn_propmap_find_category(dev.map, name, &cat)) << name;
        VYN_PROPERTY_LIST* list = nullptr;
        EXPECT_TRUE(vyn_prop_category_get_features(cat, &list));
        std::set<std::string> names;
        for (VYN_PROPERTY* p : listOf(list)) {
            names.insert(vyn_prop_get_name(p));
            vyn_prop_unref(p);
        }
        vyn_prop_unref(cat);
        return names;
    };
    EXPECT_TRUE(childrenOf("Root").count("CyclicControl"));
    EXPECT_EQ(childrenOf("CyclicControl"), std::set<std::string>{"CyclicSubControl"});
    // The sub-category lists its own parent, which closes the loop, and also DeviceUserID, the
    // feature used for the save and restore below.
    EXPECT_EQ(childrenOf("CyclicSubControl"), (std::set<std::string>{"CyclicControl", "DeviceUserID"}));

    VYN_PROPERTY_LIST* all = nullptr;
    ASSERT_TRUE(vyn_propmap_get_all(dev.map, &all));
    int categories = 0;
    for (VYN_PROPERTY* p : listOf(all)) {
        // rfind from position 0 tests whether the name starts with "Cyclic"; the result adds 0 or
        // 1.
        categories += std::string(vyn_prop_get_name(p)).rfind("Cyclic", 0) == 0;
        vyn_prop_unref(p);
    }
    EXPECT_EQ(categories, 2); // each once, however often it is listed

    // Saved as "loop", overwritten with "other" and restored, so the last check passes only if
    // both saving and restoring get through the looped categories.
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "DeviceUserID", "loop"));
    void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(vyn_propmap_serialize_to_memory(dev.map, std::malloc, &data, &size));
    ASSERT_TRUE(vyn_propmap_set_value_string(dev.map, "DeviceUserID", "other"));
    EXPECT_TRUE(vyn_propmap_deserialize_from_memory(dev.map, data, size)) << lastMessage();
    std::free(data);
    EXPECT_EQ(dev.getString("DeviceUserID"), "loop");
}
