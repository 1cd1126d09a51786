/*
 * Pins down what parameters made by a ParameterContainer do with the values passed to setValue:
 * numbers are clamped, list entries must match exactly, and an accepted call is reported even when
 * the value stays the same. The fixture hooks the container's callback and logs the reporting
 * parameter's name, so a test can check both what was stored and how often it was announced.
 * Values given at construction follow other rules, and a parameter may outlive its container;
 * separate tests cover both.
 */
#include "helper/ParameterContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class ParameterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        c.onParameterChanged = [this](helper::Parameter* p) { changes.push_back(p->getName()); };
    }
    helper::ParameterContainer c;
    std::vector<std::wstring> changes;
};

TEST_F(ParameterTest, IntClampsToLimitsAndNotifiesEveryCall)
{
    auto p = c.addInt(L"Strength", -64, 128, 0);
    struct Case {
        std::int64_t in, stored;
    };
    // The repeated 7 shows that an unchanged value is still reported. The last case needs the full
    // 64 bits: cut to 32 bits, the lowest int64 becomes 0, which lies within the limits and would
    // be stored unclamped.
    for (const Case& k : {Case{500, 128}, Case{-100, -64}, Case{7, 7}, Case{7, 7},
                          Case{std::numeric_limits<std::int64_t>::min(), -64}}) {
        p->setValue(k.in);
        EXPECT_EQ(p->getValue(), k.stored) << k.in;
    }
    EXPECT_EQ(changes.size(), 5u);
    EXPECT_EQ(p->getDefault(), 0);
}

TEST_F(ParameterTest, FloatClampsAndNanGivesTheMinimum)
{
    auto p = c.addFloat(L"Gamma", -0.5, 0.5, 0.0);
    p->setValue(0.75);
    EXPECT_EQ(p->getValue(), 0.5);
    // NaN compares false with both limits, so a plain clamp would let it through.
    p->setValue(std::nan(""));
    EXPECT_EQ(p->getValue(), -0.5);
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(ParameterTest, InvertedLimitsAlwaysStoreTheMaximum)
{
    // The maximum has the last word: -5 raised to the minimum is 10, then cut to the maximum is 0.
    // Applying the limits the other way round would end at 10.
    auto i = c.addInt(L"i", 10, 0, 5);
    auto f = c.addFloat(L"f", 1.0, -1.0, 0.0);
    for (std::int64_t v : {-5, 5, 50}) {
        i->setValue(v);
        EXPECT_EQ(i->getValue(), 0) << v;
        f->setValue(static_cast<double>(v));
        EXPECT_EQ(f->getValue(), -1.0) << v;
    }
}

TEST_F(ParameterTest, ListAcceptsOnlyExactEntries)
{
    auto p = c.addList(L"Interpolation", {L"Linear", L"Cubic", L""}, L"Linear");
    // A wrong case or a trailing space is refused silently: the old entry stays and the callback
    // is not run.
    p->setValue(L"cubic");
    p->setValue(L"Cubic ");
    EXPECT_EQ(p->getValue(), L"Linear");
    EXPECT_TRUE(changes.empty());
    p->setValue(L"Cubic");
    EXPECT_EQ(p->getValue(), L"Cubic");
    p->setValue(L"");
    EXPECT_EQ(p->getValue(), L"");
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_EQ(p->getValues(), (std::vector<std::wstring>{L"Linear", L"Cubic", L""}));
}

TEST_F(ParameterTest, SameValueStillNotifiesAndSelfAssignmentIsSafe)
{
    auto b = c.addBool(L"Enabled", true);
    b->setValue(true);
    auto s = c.addString(L"Text", L"abc");
    // If getValue hands out a reference, the argument is the very string being overwritten, so the
    // setter must cope with that.
    s->setValue(s->getValue());
    auto l = c.addList(L"L", {L"x"}, L"x");
    l->setValue(l->getValue());
    EXPECT_EQ(changes, (std::vector<std::wstring>{L"Enabled", L"Text", L"L"}));
    EXPECT_EQ(s->getValue(), L"abc");
}

TEST_F(ParameterTest, ConstructionKeepsOutOfRangeValueAndDefaultNeverChanges)
{
    // The arguments run name, default, minimum, maximum, starting value. The 500 is kept although
    // the maximum is 100, because only setValue applies the limits.
    auto p = c.addIntWithDefault(L"q", 50, 0, 100, 500);
    auto l = c.addListWithDefault(L"l", {L"a"}, L"a", L"not an entry");
    EXPECT_EQ(p->getValue(), 500);
    EXPECT_EQ(l->getValue(), L"not an entry");
    p->setValue(20);
    EXPECT_EQ(p->getValue(), 20);
    EXPECT_EQ(p->getDefault(), 50);
    EXPECT_EQ(p->getMin(), 0);
    EXPECT_EQ(p->getMax(), 100);
}

TEST(ParameterOwner, WithoutCallbackOrAfterTheContainerIsGoneSetValueJustStores)
{
    std::shared_ptr<helper::IntParameter> survivor;
    int calls = 0;
    {
        helper::ParameterContainer c;
        survivor = c.addInt(L"x", 0, 10, 1);
        // No callback is assigned yet, so this call has to store 3 without trying to notify.
        survivor->setValue(3);
        EXPECT_EQ(survivor->getValue(), 3);
        c.onParameterChanged = [&calls](helper::Parameter*) { ++calls; };
        survivor->setValue(4);
    }
    survivor->setValue(20); // the container is gone; must neither crash nor call anything
    // The 20 is still cut to 10, so the limits must live in the parameter and not depend on the
    // container.
    EXPECT_EQ(survivor->getValue(), 10);
    EXPECT_EQ(calls, 1);
}

TEST(ParameterKinds, TypeCodesAndCasts)
{
    helper::ParameterContainer c;
    c.addInt(L"i", 0, 1, 0);
    c.addFloat(L"f", 0, 1, 0);
    c.addBool(L"b", false);
    c.addList(L"l", {}, L"");
    c.addString(L"s", L"");
    c.addColor(L"c", 0);
    std::vector<std::int32_t> types;
    for (const auto& p : c.getParameters()) {
        types.push_back(p->getType());
    }
    // Comparing in sequence also fixes that getParameters keeps the order of the add calls, which
    // the indexes 5 and 1 below rely on.
    EXPECT_EQ(types, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(std::dynamic_pointer_cast<helper::ColorParamater>(c.getParameters()[5]));
    EXPECT_FALSE(std::dynamic_pointer_cast<helper::IntParameter>(c.getParameters()[1]));
}

} // namespace
