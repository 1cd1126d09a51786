/*
 * Checks loading of JSON language files and the lookup of texts by slash-separated keys. The
 * fixture gives each test an empty resource directory, the test writes language files into it,
 * loads one by its code and compares the texts and the captured error log. The loaded language is
 * process-wide and outlives a test, so tests that depend on a certain language load it themselves.
 * A failed load must leave the former language in place, and a key missing from the current
 * language is looked up in English before the key itself is shown.
 */
#include "helper/Localization.h"

#include "helper/KnownFolders.h"
#include "support/LogCapture.h"
#include "support/TempHome.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

namespace {

class LocalizationTest : public ::testing::Test {
protected:
    // Loading searches the resource directory, so it has to be set before a test calls
    // loadLanguage.
    void SetUp() override { helper::setResourceDirectory(dir.path().wstring()); }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir.path() / name) << text; }

    testsupport::TempDir dir;
    testsupport::LogCapture log;
};

// Runs first: the process has not loaded any language yet.
TEST_F(LocalizationTest, BeforeAnyLoadEveryKeyShowsItselfAndIsLogged)
{
    // The code is en-US even though no file was read, so it does not prove that a load has taken
    // place.
    EXPECT_EQ(Localization::currentLanguage(), L"en-US");
    EXPECT_EQ(Localization::getString("Menu/Items/SaveImage"), L"Menu/Items/SaveImage");
    ASSERT_EQ(log.texts("error").size(), 1u);
    EXPECT_EQ(log.texts("error")[0],
              "Localization::getString failed: [json.exception.type_error.302] type must be string, but is null - "
              "Menu/Items/SaveImage");
}

TEST_F(LocalizationTest, LoadsTheFileNamedAfterTheCodeAndResolvesNestedKeys)
{
    write("de-DE.json", R"({"Menu": {"Tab": {"View": "Ansicht"}, "Count": 3}, "Gr\u00fc\u00df": "Hall\u00f6chen"})");
    write("windows10.json", R"({"fonts": []})");
    ASSERT_TRUE(Localization::loadLanguage(L"de-DE"));
    EXPECT_EQ(Localization::currentLanguage(), L"de-DE");

    EXPECT_EQ(Localization::getString("Menu/Tab/View"), L"Ansicht");
    // One slash at the end is tolerated, unlike the leading and doubled slashes among the misses
    // below.
    EXPECT_EQ(Localization::getString("Menu/Tab/View/"), L"Ansicht");
    // Keys are UTF-8 bytes, while the JSON file spells the same letters as escapes; both must meet
    // in the same key.
    EXPECT_EQ(Localization::getString("Gr\xC3\xBC\xC3\x9F"), L"Hall\u00F6chen");
    EXPECT_EQ(Localization::getString(""), L"");
    EXPECT_TRUE(log.lines().empty());

    struct Miss {
        const char* key;
        const char* error;
    };
    // A path that ends on an object or a number is a miss, as numbers are not turned into text.
    // Going below a string fails in the indexing itself. A leading or doubled slash produces an
    // empty key part, which finds nothing and ends in null.
    for (const Miss& m :
         {Miss{"Menu", "type must be string, but is object"}, Miss{"Menu/Count", "type must be string, but is number"},
          Miss{"Menu/Tab/View/Deeper", "cannot use operator[] with a string argument with string"},
          Miss{"/Menu/Tab/View", "type must be string, but is null"},
          Miss{"Menu//Tab", "type must be string, but is null"}}) {
        log.clear();
        // Widening byte by byte is enough here because these keys are plain ASCII.
        EXPECT_EQ(Localization::getString(m.key), std::wstring(m.key, m.key + std::strlen(m.key)));
        ASSERT_EQ(log.texts("error").size(), 1u) << m.key;
        EXPECT_NE(log.texts("error")[0].find(m.error), std::string::npos) << log.texts("error")[0];
        log.clear();
        // With false as second argument the same miss stays out of the log.
        Localization::getString(m.key, false);
        EXPECT_TRUE(log.lines().empty()) << m.key;
    }
}

TEST_F(LocalizationTest, GetStringOrThrowPassesTheJsonTypeErrors)
{
    write("en-US.json", R"({"Menu": {"Tab": "Tabs"}})");
    ASSERT_TRUE(Localization::loadLanguage(L"en-US"));
    EXPECT_EQ(Localization::getStringOrThrow("Menu/Tab"), L"Tabs");
    try {
        Localization::getStringOrThrow("Properties/Categories/Exposure");
        FAIL();
    } catch (const nlohmann::json::type_error& e) {
        // 302 is the wrong-type error: the missing path ended in null, which is no string. Below,
        // 305 comes from indexing into the string "Tabs".
        EXPECT_EQ(e.id, 302);
    }
    try {
        Localization::getStringOrThrow("Menu/Tab/X");
        FAIL();
    } catch (const nlohmann::json::type_error& e) {
        EXPECT_EQ(e.id, 305);
    }
}

TEST_F(LocalizationTest, OnlyTheExactFileNameMatches)
{
    write("en-US.json", R"({"Key": "english"})");
    ASSERT_TRUE(Localization::loadLanguage(L"en-US"));
    write("windows10.json", R"({"Key": "theme"})");
    write("xde-DEx.json", R"({"Key": "wrong"})");
    write("ja-JP.JSON", R"({"Key": "capital extension"})");
    write(".json", R"({"Key": "hidden"})");
    // Each code guards against a loose match: the empty one against ".json", "de-DE" against a
    // name that merely contains it, "de" against a prefix search, "ja-JP" against ignoring the
    // case of the extension, and the rest against codes that act as paths.
    for (const wchar_t* code : {L"", L"de-DE", L"de", L"ja-JP", L"../en-US", L"windows10/..", L"."}) {
        EXPECT_FALSE(Localization::loadLanguage(code)) << code;
        EXPECT_EQ(Localization::currentLanguage(), L"en-US");
        EXPECT_EQ(Localization::getString("Key"), L"english");
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LocalizationTest, BrokenFileKeepsThePreviousLanguageAndIsLogged)
{
    write("en-US.json", R"({"Key": "english"})");
    ASSERT_TRUE(Localization::loadLanguage(L"en-US"));
    // The brackets balance, so this is well-formed JSON; it has to fail through the logged error
    // because of its 100000 levels instead of exhausting the stack.
    const std::string deep = "{\"Key\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
    // The remaining texts are cut off, empty, commented, an array at the top instead of an object,
    // and a string with bytes that are not UTF-8.
    for (const std::string& broken :
         {std::string("{\"Key\": "), std::string(), std::string("{\"Key\": \"a\" /* comment */}"), deep,
          std::string("[\"Key\", \"english\"]"), std::string("{\"Key\": \"\xff\xfe\"}")}) {
        log.clear();
        write("de-DE.json", broken);
        EXPECT_FALSE(Localization::loadLanguage(L"de-DE")) << broken.substr(0, 40);
        EXPECT_EQ(Localization::currentLanguage(), L"en-US");
        EXPECT_EQ(Localization::getString("Key"), L"english");
        // This has to be an ASSERT, since the next line reads the first entry.
        ASSERT_EQ(log.texts("error").size(), 1u) << broken.substr(0, 40);
        EXPECT_EQ(log.texts("error")[0].rfind("Localization::loadLanguage() failed: ", 0), 0u);
    }
}

TEST_F(LocalizationTest, WhatTheLanguageLacksShowsInEnglishNeverAsTheKey)
{
    // Runs in a fresh folder: whatever an earlier test loaded, this folder's English file is the one read.
    write("en-US.json", R"({"Menu": {"Tab": {"Device": "Device", "View": "View"}}})");
    write("de-DE.json", R"({"Menu": {"Tab": {"View": "Ansicht"}}})");
    write("ja-JP.json", "{\"Menu\": ");
    // English is never loaded by name in this test, so loading German has to make the English
    // texts available too.
    ASSERT_TRUE(Localization::loadLanguage(L"de-DE"));
    EXPECT_EQ(Localization::getString("Menu/Tab/View"), L"Ansicht");
    EXPECT_EQ(Localization::getString("Menu/Tab/Device"), L"Device") << "incomplete file";
    EXPECT_EQ(Localization::getStringOrThrow("Menu/Tab/Device"), L"Device");
    EXPECT_FALSE(Localization::loadLanguage(L"zh-CN")) << "no file";
    EXPECT_FALSE(Localization::loadLanguage(L"ja-JP")) << "a broken file";
    EXPECT_EQ(Localization::getString("Menu/Tab/Device"), L"Device");
    // Neither the text borrowed from English nor the absent zh-CN file counts as an error.
    EXPECT_TRUE(log.texts("error").size() == 1u) << "only the broken file is logged";

    log.clear();
    EXPECT_EQ(Localization::getString("Menu/Tab/Nowhere"), L"Menu/Tab/Nowhere");
    EXPECT_EQ(log.texts("error").size(), 1u);
    EXPECT_THROW(Localization::getStringOrThrow("Menu/Tab/Nowhere"), nlohmann::json::type_error);
}

// Three readers look up one key while the main thread switches the language 200 times. A reader
// may see the old or the new text, but not the bare key or a mixture, which would mean it caught a
// half-replaced language.
TEST_F(LocalizationTest, LookupsOnOtherThreadsSeeOneWholeLanguageWhileItIsReplaced)
{
    write("en-US.json", R"({"Menu": {"Key": "one"}})");
    write("de-DE.json", R"({"Menu": {"Key": "two"}})");
    ASSERT_TRUE(Localization::loadLanguage(L"en-US"));
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done) {
                const std::wstring text = Localization::getString("Menu/Key");
                // The comparison adds 1 for a wrong text and 0 otherwise; the failures are counted
                // and checked on the main thread after the join.
                bad += text != L"one" && text != L"two";
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        // Even rounds load German and odd ones English. As English was loaded before, every round
        // is a real switch.
        Localization::loadLanguage(i % 2 ? L"en-US" : L"de-DE");
    }
    // The readers loop until this is set, so joining first would wait forever.
    done = true;
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(bad, 0);
}

TEST(LocalizationLanguages, MenuOrderAndCodes)
{
    std::vector<std::wstring> names, codes;
    for (const auto& [name, code] : Localization::languages) {
        names.push_back(name);
        codes.push_back(code);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Chinese Simplified", L"Chinese Traditional", L"English", L"German",
                                                L"Japanese", L"Korean", L"Vietnamese "}));
    EXPECT_EQ(codes, (std::vector<std::wstring>{L"zh-CN", L"en-TW", L"en-US", L"de-DE", L"ja-JP", L"en-KR", L"en-VN"}));
}

} // namespace
