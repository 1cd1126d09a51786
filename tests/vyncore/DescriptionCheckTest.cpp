// Camera descriptions that cannot be evaluated are told from their text alone: value references that come back to
// where they started, fan out at every step or chain deeper than a read may go. The patterns of working cameras
// (selectors, invalidators, entries available by their enumeration's value, limits and locks that depend on each
// other) are no such thing.
#include "aravis/DescriptionCheck.h"

#include "support/CameraSizeDescription.h"
#include "support/GenICamDescriptions.h"

#include <arv.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::fakeCameraDescription;
using testsupport::HiddenCircle;

// Parses the description without a device behind it and returns the check's message, where an
// empty string means accepted. The check receives the parsed tree and the raw text of the same
// description, so both arguments must come from the same xml.
std::string problemOf(const std::string& xml)
{
    // The length is passed explicitly, so the parser is told exactly how much text there is.
    ArvGc* gc = arv_gc_new(nullptr, xml.data(), xml.size());
    EXPECT_TRUE(gc);
    const std::string problem = vyncore::descriptionProblem(gc, xml);
    // The message is a std::string of its own, so it outlives the parsed tree that is released
    // here.
    g_clear_object(&gc);
    return problem;
}

// Builds a 4-byte read-write integer register. The extra elements land between the address and the
// length, which is where the cases put a pIndex or a pInvalidator. The case that swaps the port
// replaces the first "Device" found in this output, so a register name holding that word would
// break it.
std::string reg(const std::string& name, const char* address, const std::string& extra = {})
{
    return "<IntReg Name=\"" + name + "\"><Address>" + address + "</Address>" + extra +
           "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>";
}

// Knot i of a chain: a formula reading knot i-1 twice, so that each knot doubles the work of a read.
std::string fanOut(int knots)
{
    // Knot0 is a plain constant, so the references end there and form no circle: what is under
    // test is the amount of work alone.
    std::string nodes = "<Integer Name=\"Knot0\"><Value>1</Value></Integer>";
    for (int i = 1; i < knots; ++i) {
        const std::string before = "Knot" + std::to_string(i - 1);
        // Both variables name the same earlier knot. With 40 knots, Knot39 reads Knot38 twice,
        // that reads Knot37 four times in all, and so on down to 2^39 reads of Knot0. That is far
        // beyond the 100000 evaluations allowed, although the chain is just 40 nodes deep and
        // stays well under the depth limit.
        nodes += "<IntSwissKnife Name=\"Knot" + std::to_string(i) + "\"><pVariable Name=\"A\">" + before +
                 "</pVariable><pVariable Name=\"B\">" + before + "</pVariable><Formula>A+B</Formula></IntSwissKnife>";
    }
    // The category lists the last knot, the one from which all the others are reached.
    return fakeCameraDescription("<pFeature>Knot" + std::to_string(knots - 1) + "</pFeature>", nodes);
}

// Builds Link0 -> Link1 -> ... with a constant at the end, each link read once, so depth grows
// without any doubling. links must be at least 1, since the category names Link0. The two uses lie
// on either side of the limit of 1000 references: 1500 links make 1499 references and are refused,
// 900 links make 899 and are accepted.
std::string chain(int links)
{
    std::string nodes;
    // Stops one short of the last link, which gets a value instead of a reference. For links = 3
    // the loop writes Link0 and Link1, and Link2 is the constant.
    for (int i = 0; i + 1 < links; ++i)
        nodes += "<Integer Name=\"Link" + std::to_string(i) + "\"><pValue>Link" + std::to_string(i + 1) +
                 "</pValue></Integer>";
    nodes += "<Integer Name=\"Link" + std::to_string(links - 1) + "\"><Value>7</Value></Integer>";
    return fakeCameraDescription("<pFeature>Link0</pFeature>", nodes);
}

// A struct register of two entries, "ChunkWidth" and "ChunkHeight", with its address, length and port as given.
std::string structReg(const std::string& where)
{
    // The register carries a comment but no name, which is why the expected circles call it
    // "(StructReg)". The entries split its 32 bits into 0-15 and 16-31. ChunkHeight is locked by
    // ChunkWidth on purpose: a lock between two entries of one register must not be taken for a
    // value circle, so the circles expected below have to come from the address, length, port or
    // index in where.
    return "<StructReg Comment=\"Chunk\">" + where +
           "<AccessMode>RW</AccessMode><Endianess>LittleEndian</Endianess>"
           "<StructEntry Name=\"ChunkWidth\"><LSB>0</LSB><MSB>15</MSB></StructEntry>"
           "<StructEntry Name=\"ChunkHeight\"><LSB>16</LSB><MSB>31</MSB><pIsLocked>ChunkWidth</pIsLocked>"
           "</StructEntry></StructReg>";
}

// Lists both entries as features, so a circle through either one can be reached. Further nodes
// that where refers to, such as ChunkIndex, go into the second argument.
std::string chunkDescription(const std::string& where, const std::string& nodes = {})
{
    return fakeCameraDescription("<pFeature>ChunkWidth</pFeature><pFeature>ChunkHeight</pFeature>",
                                 structReg(where) + nodes);
}

// A register "Lut" with the index element given, of "LutIndex" (1) and "LutStep", a feature read from Lut.
std::string lutDescription(const std::string& index)
{
    // LutStep reads Lut, so an index that takes its offset from LutStep closes the circle Lut ->
    // LutStep -> Lut. LutIndex is a constant and closes none, so whether the description is
    // refused depends on the offset in the index element alone.
    return fakeCameraDescription("<pFeature>Lut</pFeature>",
                                 reg("Lut", "0x550", index) +
                                     "<Integer Name=\"LutIndex\"><Value>1</Value></Integer>"
                                     "<Integer Name=\"LutStep\"><pValue>Lut</pValue></Integer>");
}

// Aravis's fake camera's own description.
std::string fakeCamerasOwnDescription()
{
    // A failure to create the device is recorded without ending the test program: the text then
    // stays empty and the remaining cases still run.
    GError* error = nullptr;
    ArvDevice* device = arv_fake_device_new("TEST0", &error);
    EXPECT_TRUE(device) << (error ? error->message : "");
    g_clear_error(&error);
    size_t size = 0;
    const char* xml = device ? arv_device_get_genicam_xml(device, &size) : nullptr;
    // The XML belongs to the device, so it is copied before the device is released below.
    std::string text = xml ? std::string(xml, size) : std::string();
    g_clear_object(&device);
    return text;
}

// One description and the verdict expected for it. An empty told means accepted, and the loop then
// never looks at circle. For a refusal, told asks for texts anywhere in the message, while circle
// also asks for the order of the names; its default lets rows leave it out.
struct Case {
    const char* what;
    std::string description;
    std::vector<std::string> told;        // texts the refusal names; empty: accepted
    std::vector<std::string> circle = {}; // the circle it names, from whichever of its nodes it starts
};

// Whether the refusal names the circle, in its order, starting anywhere on it.
bool namesCircle(const std::string& problem, const std::vector<std::string>& circle)
{
    // The names are read from behind this marker, so a message without it names no circle.
    const std::string marker = "in a circle: ";
    const size_t at = problem.find(marker);
    if (at == std::string::npos)
        return false;
    // Splits the rest of the message at the arrows. "in a circle: B -> C -> A -> B" gives B, C, A,
    // B.
    std::vector<std::string> named;
    for (size_t from = at + marker.size();;) {
        const size_t arrow = problem.find(" -> ", from);
        // The last name runs to the end of the message, so any text after the circle would become
        // part of that name and make the comparison fail.
        named.push_back(problem.substr(from, arrow == std::string::npos ? std::string::npos : arrow - from));
        if (arrow == std::string::npos)
            break;
        // Steps over the four characters of " -> ".
        from = arrow + 4;
    }
    // A circle is written with its starting node repeated at the end, so three nodes give four
    // names. The loop above has stored at least one name by now, which makes front and back valid.
    if (named.size() != circle.size() + 1 || named.front() != named.back())
        return false;
    // Drops the repeated start, leaving as many names as the expected circle has nodes, so the
    // modulo below wraps at the right length.
    named.pop_back();
    // Tries each rotation. With named B, C, A and expected A, B, C, shift 2 compares named[2],
    // named[0], named[1], which is A, B, C, and matches. The same three nodes in the opposite
    // direction match at no shift.
    for (size_t shift = 0; shift < circle.size(); ++shift) {
        bool same = true;
        for (size_t k = 0; k < circle.size(); ++k)
            same = same && named[(k + shift) % named.size()] == circle[k];
        if (same)
            return true;
    }
    return false;
}

} // namespace

// Runs accepted and refused descriptions through the same check, so a rule made stricter or looser
// shows up on one side or the other. Many accepted rows differ from a refused one by a single kind
// of reference: a feature may limit or lock itself, but a formula that reads its own result
// through pValue may not.
TEST(DescriptionCheck, RefusesWhatAReadCouldNotFinishAndAcceptsWhatCamerasDo)
{
    // The wording shared by the refusals for circles. Rows that put node names beside it in told
    // accept them in any order; rows with a separate circle list have the order checked too.
    const std::string circle = "refer to each other in a circle";
    // A circle need not contain the feature that leads to it. Binning takes its lock from
    // BinningLock, which reads BinningLockLink, which reads BinningLock again: the lock itself is
    // accepted as a reference, but the two nodes behind it never reach a value. The rows with very
    // many features or entries hold the opposite line: a large description without deep or
    // repeated reads must not run into the limits on work and depth.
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
        {"an enumeration of 100 000 entries", testsupport::hugeEnumerationDescription(100000), {}},
        {"Aravis's fake camera's own description", fakeCamerasOwnDescription(), {}},
        {"5000 register-backed features", testsupport::cameraSizeDescription(5000), {}},
        // References no pointer of a node shows: an index's offset, a formula inside a register, an entry's
        // struct register.
        {"registers read through an index's offset, an inner formula and a struct register",
         testsupport::hiddenReferenceDescription(HiddenCircle::None),
         {}},
        {"a register indexed with an offset computed from its own value",
         testsupport::hiddenReferenceDescription(HiddenCircle::IndexOffset),
         {circle},
         {"LutValue", "LutOffset"}},
        {"a register whose address is a formula inside it over its own value",
         testsupport::hiddenReferenceDescription(HiddenCircle::NestedAddress),
         {circle},
         {"Window", "WindowAddress"}},
        {"a struct register at the address of its own entry",
         testsupport::hiddenReferenceDescription(HiddenCircle::StructAddress),
         {circle},
         {"ChunkWidth", "(StructReg)"}},
        {"a struct register as long as its own entry",
         chunkDescription("<Address>0x530</Address><pLength>ChunkHeight</pLength><pPort>Device</pPort>"),
         {circle},
         {"ChunkHeight", "(StructReg)"}},
        {"a struct register on its own entry as its port",
         chunkDescription("<Address>0x530</Address><Length>4</Length><pPort>ChunkWidth</pPort>"),
         {circle},
         {"ChunkWidth", "(StructReg)"}},
        {"a struct register indexed with its own entry as the offset",
         chunkDescription("<Address>0x530</Address><pIndex pOffset=\"ChunkWidth\">ChunkIndex</pIndex>"
                          "<Length>4</Length><pPort>Device</pPort>",
                          "<Integer Name=\"ChunkIndex\"><Value>1</Value></Integer>"),
         {circle},
         {"ChunkWidth", "(StructReg)"}},
        {"a struct register whose address is a formula inside it over its own entry",
         chunkDescription("<Address>0x530</Address><IntSwissKnife Name=\"ChunkAddress\"><pVariable Name=\"W\">"
                          "ChunkWidth</pVariable><Formula>W*0</Formula></IntSwissKnife><Length>4</Length>"
                          "<pPort>Device</pPort>"),
         {circle},
         {"ChunkWidth", "(StructReg)", "ChunkAddress"}},
        {"a register as long as a formula over its own value",
         fakeCameraDescription("<pFeature>Table</pFeature>",
                               "<Register Name=\"Table\"><Address>0x540</Address><pLength>TableLength</pLength>"
                               "<AccessMode>RO</AccessMode><pPort>Device</pPort></Register>"
                               "<IntSwissKnife Name=\"TableLength\"><pVariable Name=\"T\">TableWord</pVariable>"
                               "<Formula>T+4</Formula></IntSwissKnife>"
                               "<Integer Name=\"TableWord\"><pValue>Table</pValue></Integer>"),
         {circle, "Table", "TableLength", "TableWord"}},
        {"a register whose port is a feature read from it",
         fakeCameraDescription("<pFeature>Word</pFeature>",
                               reg("Word", "0x544").replace(reg("Word", "0x544").find("Device"), 6, "WordPort") +
                                   "<Integer Name=\"WordPort\"><pValue>Word</pValue></Integer>"),
         {circle},
         {"Word", "WordPort"}},
        // The offset is found however the text spells it, and not where the text only mentions it.
        {"an offset in single quotes, spaced, after another attribute",
         lutDescription("<pIndex Offset=\"4\"\n  pOffset = ' LutStep '>LutIndex</pIndex>"),
         {circle},
         {"Lut", "LutStep"}},
        {"a circular offset in a comment only",
         lutDescription("<!-- <pIndex pOffset=\"LutStep\">LutIndex</pIndex> -->"),
         {}},
    };
    for (const Case& c : cases) {
        // All rows share the assertions below, so a failure is labelled with the row it came from.
        SCOPED_TRACE(c.what);
        const std::string problem = problemOf(c.description);
        if (c.told.empty()) {
            // Compares with the empty string instead of testing for emptiness, so that a wrong
            // refusal prints its reason.
            EXPECT_EQ(problem, "");
            continue;
        }
        // rfind with position 0 can match at the start alone, which makes this a prefix test.
        EXPECT_EQ(problem.rfind("The camera's description cannot be evaluated: ", 0), 0u) << problem;
        // Each text is searched for separately, so the deep chain's row needs both a link's name
        // and the limit, wherever they stand in the message.
        for (const std::string& text : c.told)
            EXPECT_NE(problem.find(text), std::string::npos) << problem;
        // Rows without a circle list, such as those for fan-out and depth, have nothing to compare
        // here.
        if (!c.circle.empty())
            EXPECT_TRUE(namesCircle(problem, c.circle)) << problem;
    }
}
