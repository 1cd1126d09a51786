// Camera descriptions that cannot be evaluated are told from their text alone: value references that come back to
// where they started, fan out at every step or chain deeper than a read may go. The patterns of working cameras
// (selectors, invalidators, entries available by their enumeration's value, limits and locks that depend on each
// other) are no such thing.
#include "aravis/DescriptionCheck.h"

#include "support/GenICamDescriptions.h"

#include <arv.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::fakeCameraDescription;

std::string problemOf(const std::string& xml)
{
    ArvGc* gc = arv_gc_new(nullptr, xml.data(), xml.size());
    EXPECT_TRUE(gc);
    const std::string problem = vyncore::descriptionProblem(gc);
    g_clear_object(&gc);
    return problem;
}

std::string reg(const std::string& name, const char* address, const std::string& extra = {})
{
    return "<IntReg Name=\"" + name + "\"><Address>" + address + "</Address>" + extra +
           "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>";
}

// Knot i of a chain: a formula reading knot i-1 twice, so that each knot doubles the work of a read.
std::string fanOut(int knots)
{
    std::string nodes = "<Integer Name=\"Knot0\"><Value>1</Value></Integer>";
    for (int i = 1; i < knots; ++i) {
        const std::string before = "Knot" + std::to_string(i - 1);
        nodes += "<IntSwissKnife Name=\"Knot" + std::to_string(i) + "\"><pVariable Name=\"A\">" + before +
                 "</pVariable><pVariable Name=\"B\">" + before + "</pVariable><Formula>A+B</Formula></IntSwissKnife>";
    }
    return fakeCameraDescription("<pFeature>Knot" + std::to_string(knots - 1) + "</pFeature>", nodes);
}

std::string chain(int links)
{
    std::string nodes;
    for (int i = 0; i + 1 < links; ++i)
        nodes += "<Integer Name=\"Link" + std::to_string(i) + "\"><pValue>Link" + std::to_string(i + 1) +
                 "</pValue></Integer>";
    nodes += "<Integer Name=\"Link" + std::to_string(links - 1) + "\"><Value>7</Value></Integer>";
    return fakeCameraDescription("<pFeature>Link0</pFeature>", nodes);
}

struct Case {
    const char* what;
    std::string description;
    std::vector<std::string> told; // texts the refusal names; empty: accepted
};

} // namespace

TEST(DescriptionCheck, RefusesWhatAReadCouldNotFinishAndAcceptsWhatCamerasDo)
{
    const std::string circle = "refer to each other in a circle";
    const Case cases[] = {
        {"a value through another feature back to itself",
         testsupport::valueCycleDescription(),
         {circle, "Gain", "GainLink"}},
        // A limit or a lock is one read of its node's value, which follows no limit or lock of that node.
        {"a maximum of itself",
         fakeCameraDescription("<pFeature>Exposure</pFeature>",
                               "<Integer Name=\"Exposure\"><Value>1</Value><pMax>Exposure</pMax></Integer>"),
         {}},
        {"a minimum computed from the feature",
         fakeCameraDescription(
             "<pFeature>OffsetX</pFeature>",
             "<Integer Name=\"OffsetX\"><pValue>OffsetXRegister</pValue><pMin>OffsetXMin</pMin></Integer>"
             "<IntSwissKnife Name=\"OffsetXMin\"><pVariable Name=\"X\">OffsetX</pVariable>"
             "<Formula>X-1</Formula></IntSwissKnife>" +
                 reg("OffsetXRegister", "0x130")),
         {}},
        {"a width and an offset limiting each other", testsupport::dependentRegionDescription(), {}},
        {"two features locking each other", testsupport::mutualLockDescription(), {}},
        {"a mode locked by the auto function it makes available", testsupport::autoExposureDescription(), {}},
        {"maxima computed from 7 layers of 8 features", testsupport::layeredLimitDescription(7, 8), {}},
        {"a lock computed through a value circle",
         fakeCameraDescription("<pFeature>Binning</pFeature>",
                               "<Integer Name=\"Binning\"><pIsLocked>BinningLock</pIsLocked><Value>1</Value></Integer>"
                               "<IntSwissKnife Name=\"BinningLock\"><pVariable Name=\"L\">BinningLockLink</pVariable>"
                               "<Formula>L</Formula></IntSwissKnife>"
                               "<Integer Name=\"BinningLockLink\"><pValue>BinningLock</pValue></Integer>"),
         {circle, "BinningLock", "BinningLockLink"}},
        {"a register indexed by a feature that reads it",
         fakeCameraDescription("<pFeature>LutIndex</pFeature>",
                               "<Integer Name=\"LutIndex\"><pValue>LutValue</pValue></Integer>" +
                                   reg("LutValue", "0x200", "<pIndex Offset=\"4\">LutIndex</pIndex>")),
         {circle, "LutIndex", "LutValue"}},
        {"a converter whose formula reads its own feature",
         fakeCameraDescription("<pFeature>Rate</pFeature>",
                               "<Float Name=\"Rate\"><pValue>RateConverter</pValue></Float>"
                               "<Converter Name=\"RateConverter\"><pVariable Name=\"R\">Rate</pVariable>"
                               "<FormulaTo>FROM</FormulaTo><FormulaFrom>TO*R</FormulaFrom><pValue>Period</pValue>"
                               "</Converter><Integer Name=\"Period\"><Value>1</Value></Integer>"),
         {circle, "Rate", "RateConverter"}},
        {"references that double at every step", fanOut(40), {"would evaluate more than 100000 nodes"}},
        {"a chain deeper than a read may follow", chain(1500), {"Link", "chain of more than 1000 references"}},
        {"a chain a read can follow", chain(900), {}},
        {"a selector and its selected feature, invalidating each other",
         fakeCameraDescription(
             "<pFeature>GainSelector</pFeature><pFeature>Gain</pFeature>",
             "<Enumeration Name=\"GainSelector\"><pSelected>Gain</pSelected><EnumEntry Name=\"All\"><Value>0</Value>"
             "</EnumEntry><pValue>GainSelectorRegister</pValue></Enumeration>"
             "<Integer Name=\"Gain\"><pValue>GainRegister</pValue></Integer>" +
                 reg("GainSelectorRegister", "0x300", "<pInvalidator>GainRegister</pInvalidator>") +
                 reg("GainRegister", "0x304", "<pIndex Offset=\"4\">GainSelector</pIndex>")),
         {}},
        {"an entry available by its enumeration's value",
         fakeCameraDescription("<pFeature>Mode</pFeature>",
                               "<Enumeration Name=\"Mode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
                               "<EnumEntry Name=\"On\"><Value>1</Value><pIsAvailable>ModeIsOff</pIsAvailable>"
                               "</EnumEntry><pValue>ModeRegister</pValue></Enumeration>"
                               "<IntSwissKnife Name=\"ModeIsOff\"><pVariable Name=\"M\">Mode</pVariable>"
                               "<Formula>M=0</Formula></IntSwissKnife>" +
                                   reg("ModeRegister", "0x308")),
         {}},
        {"100 000 features in one category", testsupport::hugeCategoryDescription(100000), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string problem = problemOf(c.description);
        if (c.told.empty()) {
            EXPECT_EQ(problem, "");
            continue;
        }
        EXPECT_EQ(problem.rfind("The camera's description cannot be evaluated: ", 0), 0u) << problem;
        for (const std::string& text : c.told)
            EXPECT_NE(problem.find(text), std::string::npos) << problem;
    }
}
