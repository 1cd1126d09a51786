/*
 * Runs whole filter chains and checks the pixels, the saved state and the state file names. A pass
 * sends the frame through the enabled filters in their fixed order, with conversions put in where
 * a filter does not take the current format, and the last step writes the caller's output.
 * Intermediate results must never show in that output, nor may its padding change. The tests also
 * fix when a chain is reused, when it is rebuilt and when a pass writes nothing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Frame.h"
#include "filter/FilterPipeline.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "support/LogCapture.h"

using testframe::Frame;

namespace {

// Returns the first filter with this name, or null when there is none. The pointer shares the
// pipeline's own filter, so settings made through it affect the next pass.
std::shared_ptr<filter::FilterBase> find(filter::FilterPipeline& p, const std::wstring& name)
{
    for (auto& f : p.filters())
        if (f->name() == name)
            return f;
    return nullptr;
}

struct Pipeline : ::testing::Test {
    filter::FilterPipeline pipeline;
    // Uses the result of find unchecked, so the name must be one the pipeline holds.
    void enable(const std::wstring& name, bool on = true) { find(pipeline, name)->setBool(L"Enabled", on); }
    // An inactive pipeline writes no output, so every test of this fixture starts with it switched
    // on.
    void SetUp() override { pipeline.setActive(true); }
};

} // namespace

TEST_F(Pipeline, SavesEveryFilterInOrder)
{
    // The array follows the order in which the filters run, while the keys inside each object are
    // sorted by the JSON library. The comparison is on the exact text, so a new parameter or a
    // changed limit shows up here.
    const std::string expected =
        R"([{"name":"Invert","state":{"parameters":{"Enabled":{"type":"BOOL","value":false}}}},)"
        R"({"name":"Sobel","state":{"parameters":{"Enabled":{"type":"BOOL","value":false}}}},)"
        R"({"name":"BrightnessContrast","state":{"parameters":{"Brightness":{"max":50,"min":-50,"type":"INT","value":0},)"
        R"("Contrast":{"max":100,"min":0,"type":"INT","value":0},"Enabled":{"type":"BOOL","value":false}}}},)"
        R"({"name":"Perspective Correction","state":{"parameters":{"Enabled":{"type":"BOOL","value":false},)"
        R"("Horizontal Offset":{"max":0.5,"min":-0.5,"type":"FLOAT","value":0.0},)"
        R"("Strength":{"max":128,"min":-64,"type":"INT","value":0},)"
        R"("Vertical Offset":{"max":0.5,"min":-0.5,"type":"FLOAT","value":0.0}}}}])";
    EXPECT_EQ(pipeline.save_state(), expected);
}

TEST_F(Pipeline, LoadsStateByNameAndSkipsBadElements)
{
    filter::FilterPipeline source;
    find(source, L"Sobel")->setBool(L"Enabled", true);
    find(source, L"BrightnessContrast")->setInt(L"Contrast", 40);
    pipeline.load_state(source.save_state());
    EXPECT_EQ(pipeline.save_state(), source.save_state());

    // Has to exist before load_state is called, or the error entry would not be captured.
    testsupport::LogCapture log;
    pipeline.load_state(R"([{"name": 5, "state": {}},
                            {"name": "Nothing", "state": {"parameters": {}}},
                            {"name": "Invert"},
                            {"name": "Invert", "state": {"parameters": {"Enabled": {"type": "BOOL", "value": true}}}}])");
    EXPECT_TRUE(find(pipeline, L"Invert")->isEnabled()) << "elements after a bad one are still read";
    // Three of the four elements are unusable, but only one error is logged; the others are passed
    // over without one.
    const auto errors = log.texts("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failed to deserialize filter: ", 0), 0u) << errors[0];
    // A text that is not JSON at all is different from a bad element: the exception reaches the
    // caller.
    EXPECT_THROW(pipeline.load_state("not json"), nlohmann::json::parse_error);
}

TEST_F(Pipeline, ConvertsAroundTheRgb32OnlyFilter)
{
    // Invert works on format 4 directly, then the frame is converted to format 2 for the
    // perspective filter and back to 4 for the output. A grey value survives that round trip
    // exactly, so the result must be the plain inverse of the input.
    enable(L"Invert");
    enable(L"Perspective Correction"); // Strength 0 copies
    Frame in(4, 5, 3, 3), out(4, 5, 3, 5, 0xAB);
    for (std::size_t i = 0; i < in.bytes.size(); ++i)
        in.bytes[i] = uint8_t(i * 7);
    pipeline.transform(in.desc(), out.desc());
    // The cast matters: ~ works on an int and would otherwise give a negative number.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(out.at8(x, y), uint8_t(~in.at8(x, y))) << x << "," << y;
    EXPECT_TRUE(out.padding_untouched()) << "the caller's stride is kept in a chain of several steps";

    // A larger frame through the same chain: the scratch frames grow with it.
    Frame big(4, 9, 7, 2), bigOut(4, 9, 7, 1, 0xAB);
    for (std::size_t i = 0; i < big.bytes.size(); ++i)
        big.bytes[i] = uint8_t(i * 5);
    pipeline.transform(big.desc(), bigOut.desc());
    for (uint32_t y = 0; y < 7; ++y)
        for (uint32_t x = 0; x < 9; ++x)
            ASSERT_EQ(bigOut.at8(x, y), uint8_t(~big.at8(x, y))) << x << "," << y;
    EXPECT_TRUE(bigOut.padding_untouched());

    // A 16-bit frame passes through RGB32 with 8 bits of precision; white stays white.
    enable(L"Invert", false);
    Frame wide(9, 2, 1), wideOut(9, 2, 1);
    wide.set16(0, 0, 0, 65535), wide.set16(1, 0, 0, 0x1234);
    pipeline.transform(wide.desc(), wideOut.desc());
    EXPECT_EQ(wideOut.at16(0, 0), 65535);
    EXPECT_EQ(wideOut.at16(1, 0), 0x1212);
}

TEST_F(Pipeline, KeepsTheStoredRowOrderWhateverTheChain)
{
    // A bottom-up frame leaves in its stored row order (the caller describes the output the same way), whether
    // the chain starts with a filter or with a conversion.
    Frame in(4, 2, 3, 1, 0);
    for (uint32_t y = 0; y < 3; ++y)
        in.at8(0, y) = in.at8(1, y) = uint8_t(10 * (y + 1));
    // With the perspective filter the chain begins with a conversion, and the converter on its own
    // turns a bottom-up source upright. Comparing the stored rows one by one makes sure that this
    // turn does not reach the caller's output.
    for (const wchar_t* name : {L"Invert", L"Perspective Correction"}) {
        for (auto& f : pipeline.filters())
            f->setBool(L"Enabled", f->name() == name);
        Frame out(4, 2, 3, 0, 0);
        pipeline.transform(in.desc(true), out.desc());
        const bool inverted = std::wstring(name) == L"Invert";
        for (uint32_t y = 0; y < 3; ++y)
            EXPECT_EQ(out.at8(1, y), inverted ? uint8_t(~in.at8(1, y)) : in.at8(1, y)) << "row " << y;
    }
}

TEST_F(Pipeline, ChainsFiltersOfOneFormatThroughScratch)
{
    // Row 1 is 0 0 0 255 255 and inverts to 255 255 255 0 0. Column 2 has the step beside it and
    // saturates at 255; column 1 has equal neighbours and gives 0. If Invert wrote into the output
    // first, its border would hold 255 instead of the 0xAB checked below.
    enable(L"Invert");
    enable(L"Sobel");
    Frame in(1, 5, 4, 1, 0), out(1, 5, 4, 3, 0xAB);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 3; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                in.at8(x, y, c) = 255; // inverted: a step from 255 down to 0
    pipeline.transform(in.desc(), out.desc());
    EXPECT_EQ(out.at8(2, 1, 0), 255);
    EXPECT_EQ(out.at8(1, 1, 1), 0);
    EXPECT_EQ(out.at8(0, 0, 0), 0xAB) << "Sobel leaves the border of the output as it was";
    EXPECT_TRUE(out.padding_untouched());
}

TEST_F(Pipeline, WritesNothingWhenInactiveOrNothingEnabled)
{
    auto runs = [] { return testframe::timed_runs("FilterPipeline::runFilters"); };
    const int before = runs();
    Frame in(2, 2, 2, 0, 1), out(2, 2, 2, 0, 0xAB);
    // The first pass is active with no filter enabled; the second has a filter enabled but is
    // inactive. Both must leave the output alone.
    pipeline.transform(in.desc(), out.desc());
    enable(L"Invert");
    pipeline.setActive(false);
    pipeline.transform(in.desc(), out.desc());
    EXPECT_TRUE(std::all_of(out.bytes.begin(), out.bytes.end(), [](uint8_t b) { return b == 0xAB; }));
    EXPECT_EQ(runs(), before + 2) << "every pass is timed, also one that does nothing";
    pipeline.setActive(true);
    pipeline.transform(in.desc(), out.desc());
    EXPECT_EQ(out.at8(0, 0), 254);
}

TEST_F(Pipeline, RefusesFormatsWithoutConversionUntilSomethingChanges)
{
    enable(L"Perspective Correction");
    Frame yuv(14, 4, 2), out(14, 4, 2, 0, 0xAB);
    // The second attempt has the same formats and filters as the first. It must fail with the same
    // message, not go on with a chain left half built.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            pipeline.transform(yuv.desc(), out.desc());
            FAIL() << "expected a throw";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Failed to convert from YUV422 to RGB32. No suitable converter exists.");
        }
    }
    EXPECT_TRUE(std::all_of(out.bytes.begin(), out.bytes.end(), [](uint8_t b) { return b == 0xAB; }));
    // A new input format is enough to recover: format 2 needs no conversion, and the filter at
    // strength 0 copies it.
    Frame rgb(2, 4, 2, 0, 0x10), rgbOut(2, 4, 2);
    pipeline.transform(rgb.desc(), rgbOut.desc());
    EXPECT_EQ(rgbOut.at8(3, 1), 0x10);

    Frame smaller(2, 4, 1, 0, 0xAB);
    // The output has one row fewer than the input, which is refused with an exception instead of
    // being cropped.
    EXPECT_THROW(pipeline.transform(rgb.desc(), smaller.desc()), std::runtime_error);
    EXPECT_TRUE(smaller.padding_untouched());
}

TEST(FilterPipelineFiles, StateFileNamesAreSafeForTheFileSystemAndApartForEveryCamera)
{
    filter::FilterPipeline p;
    using filter::FilterPipeline;
    // This name needs no replacement, so it gets no hash and both functions agree. The space in
    // the filter name is kept.
    EXPECT_EQ(FilterPipeline::state_file_name("cam-42", *p.filters()[3]), "cam-42_Perspective Correction_.json");
    EXPECT_EQ(FilterPipeline::legacy_state_file_name("cam-42", *p.filters()[3]), "cam-42_Perspective Correction_.json");
    // A name with characters a file name cannot hold gets the hash every per-camera file carries; the earlier name
    // had them only replaced.
    const std::string odd = "GigE/10.0.0.5:3956 <a\\b>?*\"\n";
    const std::string named = FilterPipeline::state_file_name(odd, *p.filters()[0]);
    EXPECT_EQ(named, helper::toUtf8(helper::deviceFileBaseName(odd)) + "_Invert_.json");
    EXPECT_EQ(named.rfind("GigE_10.0.0.5_3956 _a_b_____~", 0), 0u) << named;
    EXPECT_EQ(FilterPipeline::legacy_state_file_name(odd, *p.filters()[0]),
              "GigE_10.0.0.5_3956 _a_b______Invert_.json");
    // Both names turn into Cam_1 once the forbidden character is replaced, so without the hash the
    // two cameras would share one state file.
    EXPECT_NE(FilterPipeline::state_file_name("Cam:1", *p.filters()[1]),
              FilterPipeline::state_file_name("Cam/1", *p.filters()[1]));
}

TEST_F(Pipeline, RebuildsTheChainOnlyWhenSomethingChanged)
{
    enable(L"Invert");
    Frame in(4, 4, 4), out(4, 4, 4);
    pipeline.transform(in.desc(), out.desc());
    const auto invert = find(pipeline, L"Invert");
    // The kernel instance serves as a sign of a rebuild: a reused chain keeps it, a rebuilt one
    // brings a new one. Holding the pointer stops its address from being used again.
    const auto kernel = invert->selected_kernel();
    pipeline.transform(in.desc(), out.desc());
    EXPECT_EQ(invert->selected_kernel(), kernel) << "same formats and filters: the chain is reused";
    enable(L"Sobel");
    pipeline.transform(in.desc(), out.desc());
    // Invert still has the same format, yet its kernel is replaced, because enabling another
    // filter rebuilds the whole chain.
    EXPECT_NE(invert->selected_kernel(), kernel);
    Frame wide(9, 4, 4), wideOut(9, 4, 4);
    const auto before = invert->selected_kernel();
    pipeline.transform(wide.desc(), wideOut.desc());
    // Invert takes format 9 itself, so no conversion is placed in front of it.
    EXPECT_EQ(invert->input_format(), 9);
    EXPECT_NE(invert->selected_kernel(), before);
}
