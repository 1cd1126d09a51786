// Which file names a run of the image sequence may give, for every way its names are made.
#include "plugins/sequence/SequenceNames.h"

#include "helper/TextUtil.h"

#include <gtest/gtest.h>

namespace {

using app::SequenceNames;

TEST(SequenceNames, TellTheNamesARunMayGive)
{
    SequenceNames numbered;
    numbered.prefix = L"Image";
    numbered.firstNumber = 5;
    numbered.extension = L".bmp";
    // Each later variant starts as a copy of an earlier one, so its base must be filled in first:
    // stamped, dated and timeOnly inherit the prefix, the first number 5 and ".bmp", while limited
    // copies numbered and so carries no time.
    SequenceNames stamped = numbered;
    stamped.timestamp = true;
    SequenceNames dated = stamped;
    dated.date = true;
    dated.millis = true;
    SequenceNames timeOnly = stamped;
    timeOnly.index = false;
    SequenceNames limited = numbered;
    // The last number is itself allowed: 7 is accepted below and 8 refused.
    limited.lastNumber = 7;

    struct Case {
        // A reference, so the variants must outlive the table and must not change once it is
        // built.
        const SequenceNames& names;
        const wchar_t* file;
        bool gives;
    };
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. Without an index, "-2"
    // may follow the time but "-0" may not, and ".BMP" passes for ".bmp".
    const Case cases[] = {
        {numbered, L"Image_5.bmp", true},
        {numbered, L"Image_18446744073709551615.bmp", true},
        {numbered, L"Image_18446744073709551616.bmp", false}, // beyond any number, not wrapped round
        {numbered, L"Image_4.bmp", false},
        {numbered, L"Image_.bmp", false},
        {numbered, L"Image_5-1.bmp", false},
        {stamped, L"Image_7 14-07-09.bmp", true},
        {stamped, L"Image_7.bmp", false},
        {stamped, L"Image_7 14-07-9.bmp", false},
        {stamped, L"Image_7 14-07-09-1.bmp", false}, // numbered names never meet within a second
        {stamped, L"Image_7 2026-03-05 14-07-09.bmp", false},
        {dated, L"Image_7 2026-03-05 14-07-09-042.bmp", true},
        {dated, L"Image_7 2026-03-05 14-07-09.bmp", false},
        {dated, L"Image_7 14-07-09-042.bmp", false},
        {timeOnly, L"Image 14-07-09.bmp", true},
        {timeOnly, L"Image 14-07-09-2.BMP", true},
        {timeOnly, L"Image 14-07-09-0.bmp", false},
        {timeOnly, L"Image_5 14-07-09.bmp", false},
        {limited, L"Image_7.bmp", true},
        {limited, L"Image_8.bmp", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.names.mayGive(c.file), c.gives) << helper::toUtf8(c.file);
    }
}

} // namespace
