#include "support/GenICamDescriptions.h"

#include <fstream>

namespace testsupport {

namespace {

std::string intReg(const std::string& name, const char* address)
{
    return "<IntReg Name=\"" + name + "\"><Address>" + address +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
           "<Endianess>BigEndian</Endianess></IntReg>\n";
}

} // namespace

std::string fakeCameraDescription(const std::string& rootFeatures, const std::string& nodes)
{
    // The fake camera's own register addresses: width 0x100, height 0x104, pixel format 0x128.
    std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Fake" VendorName="Aravis" StandardNameSpace="None" SchemaMajorVersion="1"
 SchemaMinorVersion="0" SchemaSubMinorVersion="1" MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
 ToolTip="Test camera" ProductGuid="0" VersionGuid="0" xmlns="http://www.genicam.org/GenApi/Version_1_0">
<Category Name="Root"><pFeature>ImageFormatControl</pFeature>
)";
    text += rootFeatures;
    text += R"(</Category>
<Category Name="ImageFormatControl"><pFeature>Width</pFeature><pFeature>Height</pFeature><pFeature>PixelFormat</pFeature></Category>
<Integer Name="Width"><pValue>WidthRegister</pValue><Min>1</Min><Max>2048</Max><Inc>1</Inc></Integer>
<Integer Name="Height"><pValue>HeightRegister</pValue><Min>1</Min><Max>2048</Max><Inc>1</Inc></Integer>
<Enumeration Name="PixelFormat"><EnumEntry Name="Mono8"><Value>17301505</Value></EnumEntry><pValue>PixelFormatRegister</pValue></Enumeration>
)";
    text +=
        intReg("WidthRegister", "0x100") + intReg("HeightRegister", "0x104") + intReg("PixelFormatRegister", "0x128");
    text += nodes;
    text += "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return text;
}

std::string hugeCategoryDescription(int features)
{
    std::string category = "<Category Name=\"Huge\">";
    std::string nodes;
    for (int i = 0; i < features; ++i) {
        const std::string name = "Feature" + std::to_string(i);
        category += "<pFeature>" + name + "</pFeature>";
        nodes += "<Integer Name=\"" + name + "\"><Value>" + std::to_string(i) + "</Value></Integer>\n";
    }
    return fakeCameraDescription("<pFeature>Huge</pFeature>", category + "</Category>\n" + nodes);
}

std::string deepCategoryDescription(int depth)
{
    std::string nodes;
    for (int i = 0; i < depth; ++i) {
        const std::string n = std::to_string(i);
        nodes += "<Category Name=\"Level" + n + "\"><pFeature>Value" + n + "</pFeature>";
        if (i + 1 < depth)
            nodes += "<pFeature>Level" + std::to_string(i + 1) + "</pFeature>";
        nodes += "</Category>\n<Integer Name=\"Value" + n + "\"><Value>" + n + "</Value></Integer>\n";
    }
    return fakeCameraDescription("<pFeature>Level0</pFeature>", nodes);
}

std::string valueCycleDescription()
{
    return fakeCameraDescription("<pFeature>Gain</pFeature>",
                                 "<Integer Name=\"Gain\"><pValue>GainLink</pValue></Integer>\n"
                                 "<Integer Name=\"GainLink\"><pValue>Gain</pValue></Integer>\n");
}

std::filesystem::path writeDescription(const std::filesystem::path& folder, const std::string& name,
                                       const std::string& text)
{
    const std::filesystem::path file = folder / name;
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

} // namespace testsupport
