/*
 * Fixes the exact results of the text helpers: conversion between UTF-8 and wide strings,
 * recognition of floats, and splitting. Both conversions put U+FFFD in place of input they cannot
 * convert instead of failing.
 */
#include "helper/TextUtil.h"

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    std::string utf8;
    std::wstring wide;
};

class ToWideCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ToWideCases, DecodesAndReplacesMalformedSequences)
{
    EXPECT_EQ(helper::toWide(GetParam().utf8), GetParam().wide);
}

// The number of replacements is part of the check. E2 82 could still begin a valid character, so
// both bytes share one; in ED A0 80 the second byte already rules that out, and each byte gets its
// own.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ToWideCases,
    ::testing::Values(DecodeCase{"", L""}, DecodeCase{"abc", L"abc"}, DecodeCase{"\xC3\xA4", L"\u00E4"},
                      DecodeCase{"\xE2\x82\xAC", L"\u20AC"}, DecodeCase{"\xF0\x9F\x98\x80", L"\U0001F600"},
                      DecodeCase{"\xFF", L"\uFFFD"},
                      DecodeCase{"a\xFF"
                                 "b",
                                 L"a\uFFFDb"},
                      // truncated sequence followed by a valid character: one replacement, the next char kept
                      DecodeCase{"\xE2\x82"
                                 "A",
                                 L"\uFFFDA"},
                      DecodeCase{"\xC3", L"\uFFFD"},
                      // overlong '/', an encoded surrogate and a value above U+10FFFF are all invalid
                      DecodeCase{"\xC0\xAF", L"\uFFFD\uFFFD"}, DecodeCase{"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
                      DecodeCase{"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}));

TEST(ToUtf8, EncodesCodePointsAndJoinsSurrogatePairs)
{
    EXPECT_EQ(helper::toUtf8(L""), "");
    EXPECT_EQ(helper::toUtf8(L"\u00E4"), "\xC3\xA4");
    EXPECT_EQ(helper::toUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
    // Built from two units because a literal may not name a surrogate. They join as 0x10000 + 0x3D
    // * 0x400 + 0x200 = 0x1F600.
    const std::wstring pair{wchar_t(0xD83D), wchar_t(0xDE00)};
    EXPECT_EQ(helper::toUtf8(pair), "\xF0\x9F\x98\x80");
}

TEST(ToUtf8, UnpairedSurrogatesAndOutOfRangeValuesBecomeReplacementCharacter)
{
    // The last value needs a wchar_t wider than 16 bits; a 16-bit one would turn it into 0.
    const std::wstring bad{wchar_t(0xD800), L'x', wchar_t(0xDC00), wchar_t(0x110000)};
    EXPECT_EQ(helper::toUtf8(bad), "\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
    // Whatever the input, the output decodes again without loss.
    EXPECT_EQ(helper::toWide(helper::toUtf8(bad)), L"\uFFFDx\uFFFD\uFFFD");
}

TEST(ToUtf8, RoundTripsValidUtf8)
{
    // The literal is split before the e, which would otherwise be read as another hex digit of
    // \x9F.
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 end";
    EXPECT_EQ(helper::toUtf8(helper::toWide(text)), text);
}

TEST(IsFloat, AcceptsOnlyAWholeFloatInTheCLocale)
{
    for (const char* yes : {"1.5", "-2", "1e3", "3.", "0.25"}) {
        EXPECT_TRUE(helper::isFloat(yes)) << yes;
    }
    // "0.25f" fails for the character left over, "1e99" because it exceeds the range of a float.
    for (const char* no : {"", " 1.5", "1.5 ", "1,5", "abc", "inf", "0.25f", "1e99"}) {
        EXPECT_FALSE(helper::isFloat(no)) << no;
    }
}

TEST(Split, KeepsEmptyPieces)
{
    using V = std::vector<std::string>;
    // There is one piece more than there are separators, so empty input still gives one empty
    // piece and never an empty vector.
    EXPECT_EQ(helper::split("a,,b", ','), (V{"a", "", "b"}));
    EXPECT_EQ(helper::split("a,", ','), (V{"a", ""}));
    EXPECT_EQ(helper::split("", ','), (V{""}));
    EXPECT_EQ(helper::split("a/b/", '/'), (V{"a", "b", ""}));
}

} // namespace
