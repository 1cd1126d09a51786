/*
 * Checks a container of named, typed parameters: how it is filled, read and set by name, and how
 * it is written to JSON and read back. Reading goes through the parameters the container already
 * has, so the document can change values but cannot add parameters or alter their limits. The
 * fixture records the name of each changed parameter and captures the log, which lets the tests
 * tell an accepted value from one that was ignored, limited or reported. Many tests compare whole
 * log texts, so the messages have to stay exactly as they are.
 */
#include "helper/ParameterContainer.h"

#include "support/LogCapture.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

// The stored "value" of one parameter of a written document, as JSON text.
std::string nlohmann_value(const std::string& text, const char* name)
{
    // A missing entry makes at() throw and so fails the test. The result is JSON text, which means
    // strings keep their quotes and the float ten reads 10.0.
    return nlohmann::json::parse(text).at("parameters").at(name).at("value").dump();
}

class Container : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only c reports to this list; further containers made inside a test have no callback.
        c.onParameterChanged = [this](helper::Parameter* p) { changes.push_back(p->getName()); };
    }
    testsupport::LogCapture log;
    helper::ParameterContainer c;
    std::vector<std::wstring> changes;
};

TEST_F(Container, WritesTheDocumentForm)
{
    c.addInt(L"quality", 0, 100, 75);
    c.addBool(L"Enabled", false);
    // The keys come out sorted, not in the order of adding: "Enabled" precedes "quality" because
    // capitals sort before small letters, and "max" stands before "min".
    EXPECT_EQ(c.toJson(), R"({
    "parameters": {
        "Enabled": {
            "type": "BOOL",
            "value": false
        },
        "quality": {
            "max": 100,
            "min": 0,
            "type": "INT",
            "value": 75
        }
    }
})");
    helper::ParameterContainer empty;
    EXPECT_EQ(empty.toJson(), "{\n    \"parameters\": {}\n}");
}

TEST_F(Container, EveryKindRoundTrips)
{
    c.addFloat(L"Zero", -1.0, 1.0, 0.0);
    c.addColor(L"Green", 0xFF00FF00u);
    c.addList(L"Mode", {L"Linear", L"Kub\u00efk"}, L"Kub\u00efk");
    c.addString(L"Name", L"\u65e5\u672c \U0001F600");
    c.addInt(L"Big", INT64_MIN, INT64_MAX, INT64_MIN);
    const std::string text = c.toJson();
    // The decimal point matters: a float parameter refuses a JSON integer, so a plain 0 would be
    // ignored on reading and the value in d would stay 0.5.
    EXPECT_NE(text.find("\"value\": 0.0"), std::string::npos);
    // Colours are written as signed 32-bit numbers: 0xFF00FF00 is 4278255360, and less 4294967296
    // that gives -16711936.
    EXPECT_NE(text.find("\"value\": -16711936"), std::string::npos);
    EXPECT_NE(text.find("Kub\xC3\xAFk"), std::string::npos) << "non-ASCII text stays unescaped";

    helper::ParameterContainer d;
    // The starting values in d differ from those in c, so an entry that was not read shows up
    // below.
    auto zero = d.addFloat(L"Zero", -1.0, 1.0, 0.5);
    auto green = d.addColor(L"Green", 0);
    auto mode = d.addList(L"Mode", {L"Linear", L"Kub\u00efk"}, L"Linear");
    auto name = d.addString(L"Name", L"");
    auto big = d.addInt(L"Big", INT64_MIN, INT64_MAX, 0);
    d.fromJson(text);
    EXPECT_EQ(zero->getValue(), 0.0);
    EXPECT_EQ(green->getValue(), 0xFF00FF00u);
    EXPECT_EQ(mode->getValue(), L"Kub\u00efk");
    EXPECT_EQ(name->getValue(), L"\u65e5\u672c \U0001F600");
    EXPECT_EQ(big->getValue(), INT64_MIN);
    EXPECT_EQ(d.toJson(), text);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Container, BadTextInAStringStillWritesAUsableDocument)
{
    // 0xD800 is half of a surrogate pair and has no UTF-8 form. It must become the replacement
    // character U+FFFD, the bytes EF BF BD, instead of making the whole document fail.
    c.addString(L"Text", std::wstring{L'a', wchar_t(0xD800), L'b'});
    const std::string text = c.toJson();
    ASSERT_FALSE(text.empty());
    // The literal is split because b is also a hex digit and would otherwise be taken into the
    // \xBD escape.
    EXPECT_NE(text.find("a\xEF\xBF\xBD"
                        "b"),
              std::string::npos);
}

// One value for one of the seven parameters set up in the test. The value is JSON text that is
// pasted into the document unchanged, so strings bring their own quotes.
struct ValueCase {
    const char* name;
    const char* value;
    const char* expected; // toJson "value" after reading, as JSON text
    // 1 when the value is taken, also if it was limited first, and 0 when its type does not fit
    // and the old value stays.
    int callbacks;
};

class ReadValue : public Container, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ReadValue, AcceptsOnlyFittingJsonTypes)
{
    c.addInt(L"i", 0, 100, 50);
    c.addInt(L"wide", INT64_MIN, INT64_MAX, 0);
    c.addFloat(L"f", -10.0, 10.0, 1.5);
    c.addBool(L"b", false);
    c.addColor(L"c", 1);
    c.addList(L"l", {L"Linear", L"Cubic"}, L"Linear");
    c.addString(L"s", L"x");
    const ValueCase& k = GetParam();
    // The wrong "type" and the foreign "values" list are there to be ignored. If the reader took
    // over the list, "Other" would become a valid choice for l.
    const std::string doc = std::string(R"({"parameters": {")") + k.name +
                            R"(": {"type": "whatever", "values": ["Other"], "value": )" + k.value + "}}}";
    c.fromJson(doc);
    EXPECT_EQ(static_cast<int>(changes.size()), k.callbacks);
    EXPECT_EQ(nlohmann_value(c.toJson(), k.name), k.expected);
    // The six other parameters are reported missing, nothing else.
    EXPECT_EQ(log.texts("error").size(), 6u);
}

// Numbers outside the limits are moved to the nearest one, so 150 becomes 100 and -3 becomes 0,
// and 2^64 - 1 ends at the largest signed 64-bit number. Types are not converted: 5.0 is no
// integer and 5 is no float. A colour may come unsigned or signed, so 4278255360 is stored as
// -16711936. The index is appended to the test name because names must be unique and several cases
// share a parameter.
INSTANTIATE_TEST_SUITE_P(Kinds, ReadValue,
                         ::testing::Values(ValueCase{"i", "150", "100", 1}, ValueCase{"i", "-3", "0", 1},
                                           ValueCase{"i", "5.0", "50", 0}, ValueCase{"i", "\"7\"", "50", 0},
                                           ValueCase{"wide", "18446744073709551615", "9223372036854775807", 1},
                                           ValueCase{"f", "5", "1.5", 0}, ValueCase{"f", "5.0", "5.0", 1},
                                           ValueCase{"f", "99.5", "10.0", 1}, ValueCase{"b", "1", "false", 0},
                                           ValueCase{"b", "true", "true", 1},
                                           ValueCase{"c", "4278255360", "-16711936", 1},
                                           ValueCase{"c", "-65536", "-65536", 1}, ValueCase{"c", "true", "1", 0},
                                           ValueCase{"l", "\"Other\"", "\"Linear\"", 0},
                                           ValueCase{"l", "\"Cubic\"", "\"Cubic\"", 1}, ValueCase{"s", "3", "\"x\"", 0},
                                           ValueCase{"s", "\"y\\u00e4\"", "\"y\xC3\xA4\"", 1}),
                         [](const auto& info) { return std::string(info.param.name) + std::to_string(info.index); });

TEST_F(Container, MissingParametersAndBrokenEntriesAreLoggedOthersStillRead)
{
    c.addInt(L"a", 0, 10, 1);
    c.addInt(L"b", 0, 10, 1);
    c.addInt(L"c", 0, 10, 1);
    // Four kinds of entry: a is a bare number and raises the one logged error, b is read although
    // a failed before it, c has no value and keeps its own without a message, and z is unknown and
    // passed over.
    c.fromJson(R"({"parameters": {"a": 5, "b": {"value": 6}, "c": {"type": "INT"}, "z": {"value": 1}}})");
    EXPECT_EQ(c.getInt(L"a"), 1);
    EXPECT_EQ(c.getInt(L"b"), 6);
    EXPECT_EQ(c.getInt(L"c"), 1);
    EXPECT_EQ(log.texts("error"),
              std::vector<std::string>{"error in deserialization: [json.exception.type_error.304] cannot use at() "
                                       "with number"});

    log.clear();
    // An empty object and an array both count as holding none of the parameters, so each call
    // reports all three, in name order.
    c.fromJson(R"({"parameters": {}})");
    c.fromJson(R"({"parameters": []})");
    const std::vector<std::string> missing = {"error while deserialize paramater container: missing parameter 'a'",
                                              "error while deserialize paramater container: missing parameter 'b'",
                                              "error while deserialize paramater container: missing parameter 'c'"};
    std::vector<std::string> twice = missing;
    twice.insert(twice.end(), missing.begin(), missing.end());
    EXPECT_EQ(log.texts("error"), twice);
}

TEST_F(Container, TextThatIsNotADocumentIsLoggedTwiceAndChangesNothing)
{
    c.addInt(L"a", 0, 10, 1);
    c.fromJson("not json");
    const auto errors = log.texts("error");
    // The first entry is the parse error, the second says that the parameters element is missing.
    // The two documents further down do parse, so they cause only the second message, one each.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("Failed to parse string data. what(): [json.exception.parse_error.101]", 0), 0u);
    EXPECT_EQ(errors[1], "Failed to desialize paramater container: string does not conatin parameter element.");
    log.clear();
    c.fromJson(R"({"other": {}})");
    c.fromJson("[1]");
    EXPECT_EQ(log.texts("error").size(), 2u);
    EXPECT_EQ(c.getInt(L"a"), 1);
    EXPECT_TRUE(changes.empty());
}

TEST_F(Container, AddingAnExistingName)
{
    auto first = c.addInt(L"Strength", 0, 10, 5);
    ASSERT_TRUE(first);
    // A second add of the same kind returns an empty pointer and leaves the first parameter's
    // limits and value alone, so callers have to check the result. A different kind throws
    // instead.
    EXPECT_FALSE(c.addInt(L"Strength", -100, 100, 50));
    EXPECT_EQ(first->getMin(), 0);
    EXPECT_EQ(first->getValue(), 5);
    try {
        c.addFloat(L"Strength", 0, 1, 0);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Parameter already exists with different type: Strength");
    }
    EXPECT_EQ(c.getParameters().size(), 1u);
}

TEST_F(Container, TypedAccessByNameChecksTheKind)
{
    c.addInt(L"n", -10, 10, 3);
    c.addString(L"s", L"text");
    EXPECT_EQ(c.getInt(L"n"), 3);
    EXPECT_EQ(c.getString(L"s"), L"text");
    EXPECT_TRUE(log.lines().empty());

    // A wrong kind or an unknown name does not throw: the caller gets false, zero or an empty
    // string, and each such call leaves one warning.
    EXPECT_FALSE(c.getBool(L"n"));
    EXPECT_EQ(c.getInt(L"missing"), 0);
    EXPECT_EQ(c.getFloat(L"n"), 0.0);
    EXPECT_EQ(c.getColor(L"n"), 0u);
    EXPECT_EQ(c.getList(L"s"), L"");
    EXPECT_EQ(c.getString(L"n"), L"");
    EXPECT_EQ(log.texts("warning"),
              (std::vector<std::string>{"Unknow BOOL Parameter: n", "Unknown int Parameters: missing",
                                        "Unknow Float Parameter: n", "Unknow COLOR Parameter: n",
                                        "Unknow LIST Parameter: s", "Unknow STRING Parameter: n"}));

    // Setting with the wrong kind or an unknown name changes nothing and calls nobody back.
    c.setBool(L"n", true);
    c.setString(L"missing", L"x");
    EXPECT_TRUE(changes.empty());
    c.setInt32(L"n", -1);
    EXPECT_EQ(c.getInt(L"n"), -1);
    // 99 is limited to the maximum of 10 and still counts as a change, which together with the
    // call before makes two callbacks.
    c.setInt(L"n", 99);
    EXPECT_EQ(c.getInt(L"n"), 10);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(Container, ListsInAdditionOrderWritesAndReadsInNameOrder)
{
    // The names are added in neither sorted nor reverse order, so addition order and name order
    // cannot be confused.
    c.addInt(L"zeta", 0, 9, 0);
    c.addInt(L"Alpha", 0, 9, 0);
    c.addInt(L"beta", 0, 9, 0);
    std::vector<std::wstring> names;
    for (const auto& p : c.getParameters()) {
        names.push_back(p->getName());
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"zeta", L"Alpha", L"beta"}));
    // The document uses yet another order, which must not matter: the callbacks follow the names,
    // with the capital A first.
    c.fromJson(R"({"parameters": {"zeta": {"value": 1}, "beta": {"value": 2}, "Alpha": {"value": 3}}})");
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"Alpha", L"beta", L"zeta"}));
    const std::string text = c.toJson();
    EXPECT_LT(text.find("Alpha"), text.find("beta"));
    EXPECT_LT(text.find("beta"), text.find("zeta"));
}

} // namespace
