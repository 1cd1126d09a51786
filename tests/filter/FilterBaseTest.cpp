/*
 * Tests what filters share through their base class: the enabled flag, the parameter limits, and
 * how a kernel is chosen, kept and released. Real filters serve for most checks, and a small local
 * filter with two competing kernels settles which of them wins. Selection and the enabled flag are
 * independent, and transform depends on the selected kernel.
 */
#include <gtest/gtest.h>

#include "Frame.h"
#include "filter/InvertFilter.h"
#include "filter/PerspectiveFilter.h"
#include "filter/SobelFilter.h"

using testframe::Frame;

namespace {

// Two kernel classes registered for one pair: only the first may ever be chosen.
class Twice : public filter::FilterBase {
public:
    struct First : filter::FilterKernel {
        First() : FilterKernel(4, 4) {}
        // Left empty because the test only looks at which kernel type was selected and never runs
        // it.
        void transform(filter::FilterBase&, const kelpix::image_descriptor&, const kelpix::image_descriptor&) override
        {
        }
    };
    struct Second : filter::FilterKernel {
        Second() : FilterKernel(4, 4) {}
        void transform(filter::FilterBase&, const kelpix::image_descriptor&, const kelpix::image_descriptor&) override
        {
        }
    };
    Twice() : FilterBase(L"Twice")
    {
        // The order of these two calls is what the test relies on: the first kernel registered for
        // a pair wins.
        add_kernel<First>();
        add_kernel<Second>();
    }
    ~Twice() override = default;
};

} // namespace

TEST(FilterBase, StartsDisabledWithoutKernel)
{
    filter::InvertFilter invert;
    EXPECT_FALSE(invert.isEnabled());
    EXPECT_FALSE(invert.selected_kernel());
    Frame f(4, 1, 1);
    try {
        // The filter is still disabled here and throws all the same, so the flag does not turn
        // transform into a no-op; skipping disabled filters is left to the caller.
        invert.transform(f.desc(), f.desc());
        FAIL() << "expected a throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No Kernel available in Filter: Invert");
    }
    invert.setBool(L"Enabled", true);
    EXPECT_TRUE(invert.isEnabled());
}

TEST(FilterBase, SelectionKeepsOrReplacesTheKernel)
{
    filter::InvertFilter invert;
    EXPECT_EQ(invert.input_formats(), (std::vector<int>{2, 3, 1, 4, 6, 5, 7, 8, 9, 11, 10, 12, 13}));
    ASSERT_TRUE(invert.select_kernel(2, 2));
    // Holding this pointer keeps the first kernel alive, so a new instance cannot reuse its
    // address and the comparisons below stay meaningful.
    const auto first = invert.selected_kernel();
    ASSERT_TRUE(invert.select_kernel(2, 2));
    EXPECT_EQ(invert.selected_kernel(), first) << "same pair keeps the instance";
    ASSERT_TRUE(invert.select_kernel_for_input(2));
    EXPECT_NE(invert.selected_kernel(), first) << "selection by input always makes a new instance";
    EXPECT_EQ(invert.input_format(), 2);
    EXPECT_EQ(invert.output_format(), 2);
    // No kernel maps format 9 to 2, so this selection fails.
    EXPECT_FALSE(invert.select_kernel(9, 2));
    EXPECT_FALSE(invert.selected_kernel()) << "a failed selection releases the previous kernel";

    Twice twice;
    ASSERT_TRUE(twice.select_kernel(4, 4));
    EXPECT_NE(dynamic_cast<Twice::First*>(twice.selected_kernel().get()), nullptr);
}

TEST(FilterBase, FiltersRegisterTheirKernelsInOrder)
{
    // The pipeline tries a filter's input formats in this order when it must convert in front of it.
    filter::SobelFilter sobel;
    EXPECT_EQ(sobel.name(), L"Sobel");
    EXPECT_EQ(sobel.input_formats(), (std::vector<int>{4, 9, 2, 1, 3}));
    filter::Perspective::PerspectiveFilter perspective;
    EXPECT_EQ(perspective.input_formats(), (std::vector<int>{2}));
    EXPECT_EQ(perspective.getInt(L"Strength"), 0);
    // Out-of-range values are clamped to the nearest limit, not refused: -100 becomes -64, and 0.7
    // below becomes 0.5.
    perspective.setInt(L"Strength", -100);
    EXPECT_EQ(perspective.getInt(L"Strength"), -64);
    perspective.setFloat(L"Vertical Offset", 0.7);
    EXPECT_EQ(perspective.getFloat(L"Vertical Offset"), 0.5);
    const filter::FilterBase* made[] = {&sobel, &perspective};
    for (const filter::FilterBase* f : made) {
        EXPECT_FALSE(f->isEnabled());
        EXPECT_FALSE(f->selected_kernel());
    }
}
