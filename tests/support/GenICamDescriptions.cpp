/*
 * Builds GenICam XML for a fake camera as plain strings, to be written to a file or used directly.
 * Each description ends in describeFakeCamera, which supplies the image registers and the port and
 * splices in two fragments: entries for the Root category, and nodes that stand beside it. Most
 * builders get there through fakeCameraDescription, while dependentRegionDescription calls it
 * directly to replace the limits of Width. Fragments are pasted as they are, so markup characters
 * must arrive already escaped, and nodes refer to each other by name alone.
 */
#include "support/GenICamDescriptions.h"

#include <fstream>

namespace testsupport {

namespace {

// The address is pasted as text, so a literal such as 0x100 appears in the XML exactly as written.
// The register hangs on the port named Device, which describeFakeCamera declares at the end of the
// text.
std::string intReg(const std::string& name, const char* address)
{
    return "<IntReg Name=\"" + name + "\"><Address>" + address +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
           "<Endianess>BigEndian</Endianess></IntReg>\n";
}

// The camera's description with its Width limited as widthLimits says.
std::string describeFakeCamera(const std::string& rootFeatures, const std::string& nodes,
                               const std::string& widthLimits)
{
    // The fake camera's own register addresses: width 0x100, height 0x104, pixel format 0x128.
    std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Fake" VendorName="Aravis" StandardNameSpace="None" SchemaMajorVersion="1"
 SchemaMinorVersion="0" SchemaSubMinorVersion="1" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
 ToolTip="Test camera" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_0">
<Category Name="Root"><pFeature>ImageFormatControl</pFeature>
)";
    // Root is still open here, so rootFeatures may hold only pFeature elements; a whole node would
    // end up inside the category.
    text += rootFeatures;
    text += R"(</Category>
<Category Name="ImageFormatControl"><pFeature>Width</pFeature><pFeature>Height</pFeature><pFeature>PixelFormat</pFeature></Category>
<Integer Name="Width"><pValue>WidthRegister</pValue>)";
    // The limits go between the pValue and Inc of Width and have to bring both the minimum and the
    // maximum, as constants or as a reference such as pMax. Height keeps its constants.
    text += widthLimits;
    text += R"(<Inc>1</Inc></Integer>
<Integer Name="Height"><pValue>HeightRegister</pValue><Min>1</Min><Max>2048</Max><Inc>1</Inc></Integer>
<Enumeration Name="PixelFormat"><EnumEntry Name="Mono8"><Value>17301505</Value></EnumEntry><pValue>PixelFormatRegister</pValue></Enumeration>
)";
    text +=
        intReg("WidthRegister", "0x100") + intReg("HeightRegister", "0x104") + intReg("PixelFormatRegister", "0x128");
    // Root is closed by now, so these nodes are its siblings. Their names must differ from those
    // used above, such as Width, WidthRegister or Device, because references are resolved by name.
    text += nodes;
    text += "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return text;
}

} // namespace

std::string fakeCameraDescription(const std::string& rootFeatures, const std::string& nodes)
{
    return describeFakeCamera(rootFeatures, nodes, "<Min>1</Min><Max>2048</Max>");
}

std::string hugeCategoryDescription(int features)
{
    std::string category = "<Category Name=\"Huge\">";
    std::string nodes;
    // One pass fills two strings, the category's list and the nodes it names, so both hold the
    // same names. With 2 features the list is Feature0, Feature1 and their values are 0 and 1;
    // with 0 the category is empty.
    for (int i = 0; i < features; ++i) {
        const std::string name = "Feature" + std::to_string(i);
        category += "<pFeature>" + name + "</pFeature>";
        nodes += "<Integer Name=\"" + name + "\"><Value>" + std::to_string(i) + "</Value></Integer>\n";
    }
    return fakeCameraDescription("<pFeature>Huge</pFeature>", category + "</Category>\n" + nodes);
}

std::string hugeEnumerationDescription(int entries)
{
    std::string nodes = "<Enumeration Name=\"Huge\">";
    // Each entry's value is its index: 3 entries give Entry0 = 0, Entry1 = 1 and Entry2 = 2.
    // HugeValue starts at 0 and so selects Entry0, which needs at least one entry.
    for (int i = 0; i < entries; ++i)
        nodes +=
            "<EnumEntry Name=\"Entry" + std::to_string(i) + "\"><Value>" + std::to_string(i) + "</Value></EnumEntry>";
    // HugeValue holds its number in the description itself, so the enumeration's value needs no
    // camera register.
    nodes += "<pValue>HugeValue</pValue></Enumeration>\n<Integer Name=\"HugeValue\"><Value>0</Value></Integer>\n";
    return fakeCameraDescription("<pFeature>Huge</pFeature><pFeature>HugeValue</pFeature>", nodes);
}

// The nesting is by reference only: the XML stays flat whatever the depth, and the depth appears
// when the pFeature links are followed. Root names Level0 in any case, so depth must be at least
// 1.
std::string deepCategoryDescription(int depth)
{
    std::string nodes;
    for (int i = 0; i < depth; ++i) {
        const std::string n = std::to_string(i);
        nodes += "<Category Name=\"Level" + n + "\"><pFeature>Value" + n + "</pFeature>";
        // The last level gets no link, as it would name a category that does not exist. With depth
        // 2, Level0 lists Value0 and Level1, and Level1 lists Value1 alone.
        if (i + 1 < depth)
            nodes += "<pFeature>Level" + std::to_string(i + 1) + "</pFeature>";
        nodes += "</Category>\n<Integer Name=\"Value" + n + "\"><Value>" + n + "</Value></Integer>\n";
    }
    return fakeCameraDescription("<pFeature>Level0</pFeature>", nodes);
}

std::string sharedAndLoopedCategoryDescription()
{
    // Walking the categories meets Gain twice and comes from Loop through LoopInner back to Loop,
    // so a walk must remember where it has been. BrokenRegister differs from a sound register only
    // in its port: Nowhere is declared by no node.
    return fakeCameraDescription(
        "<pFeature>Shared</pFeature><pFeature>Loop</pFeature><pFeature>Hidden</pFeature><pFeature>Broken</pFeature>",
        "<Category Name=\"Shared\"><pFeature>Gain</pFeature></Category>\n"
        "<Category Name=\"Loop\"><pFeature>LoopInner</pFeature></Category>\n"
        "<Category Name=\"LoopInner\"><pFeature>Loop</pFeature><pFeature>Gain</pFeature></Category>\n"
        "<Integer Name=\"Gain\"><Value>3</Value></Integer>\n"
        "<Integer Name=\"Zero\"><Value>0</Value></Integer>\n"
        "<Integer Name=\"Hidden\"><pIsImplemented>Zero</pIsImplemented><Value>5</Value></Integer>\n"
        "<Integer Name=\"Broken\"><pValue>BrokenRegister</pValue></Integer>\n"
        "<IntReg Name=\"BrokenRegister\"><Address>0x100</Address><Length>4</Length><AccessMode>RW</AccessMode>"
        "<pPort>Nowhere</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n");
}

std::string valueCycleDescription()
{
    // Neither node has a Value of its own, so following pValue goes from Gain to GainLink and back
    // without reaching a number.
    return fakeCameraDescription("<pFeature>Gain</pFeature>",
                                 "<Integer Name=\"Gain\"><pValue>GainLink</pValue></Integer>\n"
                                 "<Integer Name=\"GainLink\"><pValue>Gain</pValue></Integer>\n");
}

// At most one of the three references is turned into a circle; the other two keep their sound
// form, and None leaves all three sound. A test can therefore tie the outcome to a single kind of
// reference.
std::string hiddenReferenceDescription(HiddenCircle circle)
{
    // Unlike intReg, this takes further address parts in inside, which are added to the fixed
    // address; an empty string leaves a plain register.
    const auto reg = [](const char* name, const char* address, const std::string& inside) {
        return std::string("<IntReg Name=\"") + name + "\"><Address>" + address + "</Address>" + inside +
               "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
               "<Endianess>BigEndian</Endianess></IntReg>\n";
    };
    // Both forms yield 4, since V*0+4 is 4 for any V, so LutValue lies at 0x500 + 2*4 = 0x508
    // either way. Only the dependency differs: the formula must read LutValue to find the address
    // of LutValue.
    const std::string lutOffset =
        circle == HiddenCircle::IndexOffset
            ? "<IntSwissKnife Name=\"LutOffset\"><pVariable Name=\"V\">LutValue</pVariable><Formula>V*0+4</Formula>"
              "</IntSwissKnife>\n"
            : "<Integer Name=\"LutOffset\"><Value>4</Value></Integer>\n";
    // The formula gives 8 whatever B is, which puts Window at 0x510 + 8 = 0x518. In the circle B
    // is Window itself, whose address is what is being worked out.
    const std::string windowAddress = std::string("<IntSwissKnife Name=\"WindowAddress\"><pVariable Name=\"B\">") +
                                      (circle == HiddenCircle::NestedAddress ? "Window" : "WindowBase") +
                                      "</pVariable><Formula>B*0+8</Formula></IntSwissKnife>";
    // Here the reference replaces the fixed address instead of adding to it: ChunkWidth is an
    // entry of the very register whose address it is to give.
    const std::string chunkAddress =
        circle == HiddenCircle::StructAddress ? "<pAddress>ChunkWidth</pAddress>" : "<Address>0x530</Address>";
    return fakeCameraDescription(
        "<pFeature>LutValue</pFeature><pFeature>Window</pFeature><pFeature>ChunkWidth</pFeature>"
        "<pFeature>ChunkHeight</pFeature>",
        reg("LutValue", "0x500", "<pIndex pOffset=\"LutOffset\">LutIndex</pIndex>") +
            "<Integer Name=\"LutIndex\"><Value>2</Value></Integer>\n" + lutOffset +
            reg("Window", "0x510", windowAddress) + reg("WindowBase", "0x520", "") + "<StructReg Comment=\"Chunk\">" +
            chunkAddress +
            "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess>"
            "<StructEntry Name=\"ChunkWidth\"><LSB>0</LSB><MSB>15</MSB></StructEntry>"
            "<StructEntry Name=\"ChunkHeight\"><LSB>16</LSB><MSB>31</MSB></StructEntry></StructReg>\n");
}

// Each maximum needs the other feature's value, not its maximum, and that value comes from a
// register, so a read ends there. With a sensor width of 2048 and OffsetX at 48, Width may reach
// 2000; with Width at 2000, OffsetX may reach 48.
std::string dependentRegionDescription()
{
    // The fake camera's offset register is 0x130 and its sensor's width 0x11c.
    return describeFakeCamera(
        "<pFeature>OffsetX</pFeature>",
        "<Integer Name=\"OffsetX\"><pValue>OffsetXRegister</pValue><Min>0</Min><pMax>OffsetXMax</pMax>"
        "<Inc>1</Inc></Integer>\n"
        "<IntSwissKnife Name=\"WidthMax\"><pVariable Name=\"SENSOR\">SensorWidthRegister</pVariable>"
        "<pVariable Name=\"X\">OffsetX</pVariable><Formula>SENSOR-X</Formula></IntSwissKnife>\n"
        "<IntSwissKnife Name=\"OffsetXMax\"><pVariable Name=\"SENSOR\">SensorWidthRegister</pVariable>"
        "<pVariable Name=\"W\">Width</pVariable><Formula>SENSOR-W</Formula></IntSwissKnife>\n" +
            intReg("OffsetXRegister", "0x130") + intReg("SensorWidthRegister", "0x11c"),
        "<Min>1</Min><pMax>WidthMax</pMax>");
}

namespace {

// Each lock is a formula over the other feature's value: BinningHorizontal at 2 makes BinningIsOn
// 1, which locks DecimationHorizontal. A value read ends at a register, but a walk that also
// followed the lock of every variable would go round between the two.
std::string mutualLockNodes()
{
    return "<Integer Name=\"BinningHorizontal\"><pIsLocked>DecimationIsOn</pIsLocked>"
           "<pValue>BinningHorizontalRegister</pValue><Min>1</Min><Max>4</Max></Integer>\n"
           "<Integer Name=\"DecimationHorizontal\"><pIsLocked>BinningIsOn</pIsLocked>"
           "<pValue>DecimationHorizontalRegister</pValue><Min>1</Min><Max>4</Max></Integer>\n"
           "<IntSwissKnife Name=\"BinningIsOn\"><pVariable Name=\"B\">BinningHorizontal</pVariable>"
           "<Formula>B&gt;1</Formula></IntSwissKnife>\n"
           "<IntSwissKnife Name=\"DecimationIsOn\"><pVariable Name=\"D\">DecimationHorizontal</pVariable>"
           "<Formula>D&gt;1</Formula></IntSwissKnife>\n" +
           intReg("BinningHorizontalRegister", "0x108") + intReg("DecimationHorizontalRegister", "0x400");
}

} // namespace

std::string mutualLockDescription()
{
    return fakeCameraDescription("<pFeature>BinningHorizontal</pFeature><pFeature>DecimationHorizontal</pFeature>",
                                 mutualLockNodes());
}

std::string mutualLockBesideHugeCategoryDescription(int features)
{
    // Not cached: the camera answers each read.
    std::string nodes = mutualLockNodes() +
                        "<IntReg Name=\"HugeOffRegister\"><Address>0x404</Address><Length>4</Length>"
                        "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable>"
                        "<Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n"
                        "<IntSwissKnife Name=\"HugeOn\"><pVariable Name=\"R\">HugeOffRegister</pVariable>"
                        "<Formula>R=0</Formula></IntSwissKnife>\n";
    // HugeOn is 1 only while the register at 0x404 reads 0, so a test that sets it to another
    // value makes the whole category unavailable.
    std::string category = "<Category Name=\"Huge\">";
    for (int i = 0; i < features; ++i) {
        const std::string name = "Feature" + std::to_string(i);
        category += "<pFeature>" + name + "</pFeature>";
        // All features share HugeOn, whose register is not cached, so the cost of checking the
        // category's availability grows with the number of features.
        nodes += "<Integer Name=\"" + name + "\"><pIsAvailable>HugeOn</pIsAvailable><Value>" + std::to_string(i) +
                 "</Value></Integer>\n";
    }
    return fakeCameraDescription(
        "<pFeature>BinningHorizontal</pFeature><pFeature>DecimationHorizontal</pFeature><pFeature>Huge</pFeature>",
        category + "</Category>\n" + nodes);
}

// The two features refer to each other by different kinds of link, a lock one way and availability
// the other. ExposureAuto at 2 makes ExposureAutoIsOn 1 and locks ExposureMode; ExposureMode at 1
// makes ExposureModeIsTimed 0 and takes ExposureAuto away.
std::string autoExposureDescription()
{
    return fakeCameraDescription(
        "<pFeature>ExposureMode</pFeature><pFeature>ExposureAuto</pFeature>",
        "<Enumeration Name=\"ExposureMode\"><pIsLocked>ExposureAutoIsOn</pIsLocked>"
        "<EnumEntry Name=\"Timed\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"TriggerWidth\"><Value>1</Value></EnumEntry>"
        "<pValue>ExposureModeRegister</pValue></Enumeration>\n"
        "<Enumeration Name=\"ExposureAuto\"><pIsAvailable>ExposureModeIsTimed</pIsAvailable>"
        "<EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
        "<EnumEntry Name=\"Continuous\"><Value>2</Value></EnumEntry>"
        "<pValue>ExposureAutoRegister</pValue></Enumeration>\n"
        "<IntSwissKnife Name=\"ExposureModeIsTimed\"><pVariable Name=\"M\">ExposureMode</pVariable>"
        "<Formula>M=0</Formula></IntSwissKnife>\n"
        "<IntSwissKnife Name=\"ExposureAutoIsOn\"><pVariable Name=\"A\">ExposureAuto</pVariable>"
        "<Formula>A&lt;&gt;0</Formula></IntSwissKnife>\n" +
            intReg("ExposureModeRegister", "0x404") + intReg("ExposureAutoRegister", "0x408"));
}

// A maximum needs only the constants one layer down, but a walk that also looked up the limits of
// every variable would multiply at each layer: with 3 features, one in layer 3 leads to 3, then 9,
// then 27 visits.
std::string layeredLimitDescription(int layers, int features)
{
    std::string category = "<Category Name=\"Layers\">";
    std::string nodes;
    auto name = [](int layer, int feature) {
        return "Layer" + std::to_string(layer) + "Feature" + std::to_string(feature);
    };
    for (int l = 0; l < layers; ++l)
        for (int f = 0; f < features; ++f) {
            const std::string n = name(l, f);
            category += "<pFeature>" + n + "</pFeature>";
            // Layer 0 has no layer below to sum, so it gets a fixed maximum of 100; its values f +
            // 1 fit as long as there are no more than 100 features.
            if (l == 0) {
                nodes += "<Integer Name=\"" + n + "\"><Value>" + std::to_string(f + 1) +
                         "</Value><Min>0</Min><Max>100</Max></Integer>\n";
                continue;
            }
            nodes += "<Integer Name=\"" + n + "\"><Value>" + std::to_string(f) + "</Value><Min>0</Min><pMax>" + n +
                     "Max</pMax></Integer>\n<IntSwissKnife Name=\"" + n + "Max\">";
            std::string formula;
            // With 2 features, layer 0 holds 1 and 2, so each maximum in layer 1 is V0+V1 = 3.
            // Layer 1 holds 0 and 1, so each in layer 2 is 1, which its own values 0 and 1 still
            // meet.
            for (int k = 0; k < features; ++k) {
                const std::string v = "V" + std::to_string(k);
                nodes += "<pVariable Name=\"" + v + "\">" + name(l - 1, k) + "</pVariable>";
                formula += (k ? "+" : "") + v;
            }
            nodes += "<Formula>" + formula + "</Formula></IntSwissKnife>\n";
        }
    return fakeCameraDescription("<pFeature>Layers</pFeature>", category + "</Category>\n" + nodes);
}

std::filesystem::path writeDescription(const std::filesystem::path& folder, const std::string& name,
                                       const std::string& text)
{
    const std::filesystem::path file = folder / name;
    // The stream is a temporary, so the file is flushed and closed before the path is returned.
    // The folder must exist already, and a file of the same name is overwritten.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

} // namespace testsupport
