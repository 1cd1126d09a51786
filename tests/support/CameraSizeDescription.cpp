/*
 * Builds the GenICam XML of a fake camera as one string, group by group, and hands it to
 * fakeCameraDescription together with the list of top categories. A Group hands out register
 * addresses and appends each register or formula node to its own text, returning the node's name
 * for the feature that refers to it. cameraSizeDescription takes every feature name from
 * cameraSizeFeature, so tests can ask for a feature by group and index and get the name used in
 * the XML. Both functions choose a feature's kind by the same (j - 2) % 5, and their cases must
 * stay in step.
 */
#include "support/CameraSizeDescription.h"
#include "support/GenICamDescriptions.h"

#include <cstdio>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr int kGroupFeatures = 50;
// Each group's registers: 128 of 4 bytes from 0x2000 on, 100 groups below the end of the fake camera's memory
// (0x10000); larger descriptions share them.
constexpr int kGroupWords = 128;
constexpr int kGroupsWithOwnRegisters = 100;

std::string hex(int v)
{
    char b[16];
    std::snprintf(b, sizeof b, "0x%X", v);
    return b;
}

// The text and register allocation of one group. reg and formula append to nodes as a side effect,
// so their calls decide both the layout of the addresses and the order of the nodes.
struct Group {
    int g;
    std::string nodes;
    int word = 0; // the next free register of the group

    std::string n(const char* prefix) const { return prefix + std::to_string(g); }
    int address(int words)
    {
        // Filling the group exactly is allowed. A group of 50 features takes 83 of the 128 words:
        // 4 for enable, lock, mode and maximum, 40 for ten selected integers, 38 for the other
        // features and 1 for the selector.
        if (word + words > kGroupWords)
            throw std::logic_error("a group's registers overflow");
        // Group 1 starts at 0x2000 + 128 * 4 = 0x2200 and its second word is at 0x2204. Group 100
        // wraps to group 0's block, and as every group allocates in the same order, a shared
        // address serves the same feature in both.
        const int a = 0x2000 + (g % kGroupsWithOwnRegisters) * kGroupWords * 4 + word * 4;
        word += words;
        return a;
    }
    // A register of its own, or four chosen by the group's selector.
    std::string reg(const std::string& name, bool selected = false)
    {
        // The selector's value times the pIndex offset of 4 is added to the address, so value 2
        // reads the third word, 8 bytes on; hence four consecutive words are reserved.
        const int a = address(selected ? 4 : 1);
        nodes += "<IntReg Name=\"" + name + "\"><Address>" + hex(a) + "</Address>" +
                 (selected ? "<pIndex Offset=\"4\">" + n("Sel") + "</pIndex>" : std::string()) +
                 "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
                 "<Endianess>BigEndian</Endianess></IntReg>\n";
        return name;
    }
    std::string formula(const std::string& name, const std::string& over, const std::string& text)
    {
        nodes += "<IntSwissKnife Name=\"" + name + "\"><pVariable Name=\"R\">" + over + "</pVariable><Formula>" + text +
                 "</Formula></IntSwissKnife>\n";
        return name;
    }
};

const char* visibilityOf(int g)
{
    switch (g % 5) {
    case 1:
        return "Expert";
    case 2:
        return "Guru";
    case 4:
        return "Invisible";
    default:
        return "Beginner";
    }
}

} // namespace

std::string cameraSizeFeature(int group, int j)
{
    // The underscore keeps names unique: without it, group 1 feature 12 and group 11 feature 2
    // would both be "Selected112".
    const std::string tail = std::to_string(group) + "_" + std::to_string(j);
    if (j == 0)
        return "Sel" + std::to_string(group);
    if (j == 1)
        return "Mode" + std::to_string(group);
    switch ((j - 2) % 5) {
    case 0:
        return "Selected" + tail;
    case 1:
        return "Scaled" + tail;
    case 2:
        return "Choice" + tail;
    case 3:
        return "Switch" + tail;
    default:
        return "Limited" + tail;
    }
}

std::string cameraSizeDescription(int features)
{
    if (features % kGroupFeatures != 0)
        throw std::invalid_argument("features must be a multiple of 50");
    const int groups = features / kGroupFeatures;
    std::string rootFeatures, nodes;
    // Rounds up, so an odd number of groups ends in a category with only its A half: three groups
    // give Group0A, Group0B and Group1A.
    for (int c = 0; c * 2 < groups; ++c) {
        const std::string category = "Group" + std::to_string(c);
        rootFeatures += "<pFeature>" + category + "</pFeature>";
        nodes +=
            "<Category Name=\"" + category + "\"><DisplayName>Group " + std::to_string(c) + " Control</DisplayName>";
        for (int g = 2 * c; g < 2 * c + 2 && g < groups; ++g)
            nodes += "<pFeature>" + category + (g % 2 ? "B" : "A") + "</pFeature>";
        nodes += "</Category>\n";
    }
    for (int g = 0; g < groups; ++g) {
        Group group{g, {}};
        // While the enable registers read 0, "R = 0" yields 1 and "R = 1" yields 0, so groups 0,
        // 5, 10 and so on are unavailable. Group2 then has nothing to show at any normal level:
        // group 4 is invisible and group 5 unavailable.
        const std::string available =
            group.formula(group.n("Enable"), group.reg(group.n("EnableReg")), g % 5 == 0 ? "R = 1" : "R = 0");
        const std::string locked = group.formula(group.n("Lock"), group.reg(group.n("LockReg")), "R = 1");
        const std::string modeReg = group.reg(group.n("ModeReg"));
        const std::string modeZero = group.formula(group.n("ModeZero"), modeReg, "R = 0");
        const std::string max = group.formula(group.n("Max"), group.reg(group.n("MaxReg")), "R + 1000");
        const std::string common = std::string("<Visibility>") + visibilityOf(g) + "</Visibility><pIsAvailable>" +
                                   available + "</pIsAvailable><pIsLocked>" + locked + "</pIsLocked>";
        auto head = [&](const char* kind, const std::string& name, int j) {
            std::string text = "<";
            text.append(kind).append(" Name=\"").append(name).append("\"><ToolTip>Setting ");
            text.append(std::to_string(j)).append(" of group ").append(std::to_string(g)).append("</ToolTip>");
            return text.append(common);
        };
        std::string selected;
        // Must give the same name as the loop over the categories above, which lists it as a
        // child: group 5 is "Group2B" in both.
        const std::string category = "Group" + std::to_string(g / 2) + (g % 2 ? "B" : "A");
        std::string members;
        for (int j = 0; j < kGroupFeatures; ++j) {
            const std::string name = cameraSizeFeature(g, j);
            members += "<pFeature>" + name + "</pFeature>";
            if (j == 0)
                continue; // the selector last, once its selected features are known
            if (j == 1) {
                group.nodes +=
                    head("Integer", name, j) + "<pValue>" + modeReg + "</pValue><Min>0</Min><Max>1</Max></Integer>\n";
                continue;
            }
            const std::string reg = name + "Reg";
            switch ((j - 2) % 5) {
            case 0:
                selected += "<pSelected>" + name + "</pSelected>";
                // The right side is complete before it is appended, so the register node that reg
                // adds meanwhile lands ahead of the feature, not inside it.
                group.nodes += head("Integer", name, j) + "<pValue>" + group.reg(reg, true) +
                               "</pValue><Min>0</Min><Max>65535</Max></Integer>\n";
                break;
            case 1:
                // The register holds hundredths: 2.5 ms is stored as 250, and the maximum of 1000
                // ms as 100000, which fits the 4 bytes.
                group.nodes += head("Float", name, j) + "<pValue>" + name +
                               "Conv</pValue><Min>0</Min><Max>1000</Max><Unit>ms</Unit></Float>\n"
                               "<Converter Name=\"" +
                               name +
                               "Conv\"><FormulaTo>FROM * 100</FormulaTo><FormulaFrom>TO / 100</FormulaFrom>"
                               "<pValue>" +
                               group.reg(reg) + "</pValue></Converter>\n";
                break;
            case 2:
                group.nodes += head("Enumeration", name, j) +
                               "<EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
                               "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
                               "<EnumEntry Name=\"Auto\"><pIsAvailable>" +
                               modeZero + "</pIsAvailable><Value>2</Value></EnumEntry><pValue>" + group.reg(reg) +
                               "</pValue></Enumeration>\n";
                break;
            case 3:
                group.nodes += head("Boolean", name, j) + "<pValue>" + group.reg(reg) +
                               "</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>\n";
                break;
            default:
                // The maximum is read through the group's formula, so it follows the register:
                // 1000 while that holds 0, 1500 once it holds 500.
                group.nodes += head("Integer", name, j) + "<pValue>" + group.reg(reg) + "</pValue><Min>0</Min><pMax>" +
                               max + "</pMax></Integer>\n";
                break;
            }
        }
        group.nodes += head("Enumeration", group.n("Sel"), 0);
        for (int e = 0; e < 4; ++e)
            group.nodes += "<EnumEntry Name=\"Slot" + std::to_string(e) + "\">" +
                           (e == 3 ? "<pIsAvailable>" + modeZero + "</pIsAvailable>" : std::string()) + "<Value>" +
                           std::to_string(e) + "</Value></EnumEntry>";
        group.nodes += "<pValue>" + group.reg(group.n("SelReg")) + "</pValue>" + selected + "</Enumeration>\n";
        nodes += "<Category Name=\"" + category + "\">" + members + "</Category>\n" + group.nodes;
    }
    return fakeCameraDescription(rootFeatures, nodes);
}

} // namespace testsupport
