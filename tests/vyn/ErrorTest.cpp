#include "VynTestLibrary.h"

#include "vyn/PropertyMap.h"
#include "vyn/VYNException.h"
#include "vyn/detail/Result.h"
#include "vyn/detail/TextBuffer.h"

#include <cstring>

#include <thread>

using vyn::Error;
using vyn::ErrorMode;

namespace {

// A library call that fails with a code other than 5: a lookup in an empty map.
bool failingCall(Error& err)
{
    return !vyn::PropertyMap().find("Width", err).isEmpty();
}

struct ModeCase {
    ErrorMode mode;
    int32_t behavior;
    bool throws;
    bool filled; // false: the object keeps its previous contents
};

class ErrorModes : public VynLibraryTest, public testing::WithParamInterface<ModeCase> {};

} // namespace

TEST_P(ErrorModes, FailureIsIgnoredRecordedOrThrownByMode)
{
    const ModeCase& c = GetParam();
    vyn::libraryErrorBehavior = c.behavior;
    Error err(c.mode);
    err.set(42, "previous");
    bool threw = false;
    try {
        failingCall(err);
    } catch (const vyn::VYNException& e) {
        threw = true;
        EXPECT_EQ(e.error().code(), err.code());
        EXPECT_STREQ(e.what(), err.message().c_str());
    }
    EXPECT_EQ(threw, c.throws);
    if (c.filled) {
        EXPECT_NE(err.code(), 0);
        EXPECT_NE(err.code(), 42);
        EXPECT_FALSE(err.message().empty());
        EXPECT_NE(err.message(), "previous");
    } else {
        EXPECT_EQ(err.code(), 42);
        EXPECT_EQ(err.message(), "previous");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorModes,
    testing::Values(ModeCase{ErrorMode::Throw, 0, true, true}, ModeCase{ErrorMode::Record, 1, false, true},
                    ModeCase{ErrorMode::Ignore, 1, false, false}, ModeCase{ErrorMode::Default, 0, false, false},
                    ModeCase{ErrorMode::Default, 1, true, true}, ModeCase{ErrorMode::Default, 2, false, true}));

TEST_F(VynLibraryTest, DefaultModeRecordsWhileTheObjectHoldsCodeFive)
{
    vyn::libraryErrorBehavior = 0;
    Error err(ErrorMode::Default);
    err.set(5, "not initialised");
    EXPECT_NO_THROW(failingCall(err));
    EXPECT_NE(err.code(), 5);
    EXPECT_TRUE(err.isError());
}

TEST_F(VynLibraryTest, SuccessClearsARecordingObject)
{
    Error err;
    failingCall(err);
    ASSERT_TRUE(err.isError());
    EXPECT_FALSE(vyn::getVersionInfo(0, err).empty());
    EXPECT_EQ(err.code(), 0);
    EXPECT_EQ(err.message(), "");

    // A text getter's null result is an empty text; after a successful call it leaves the object cleared.
    err.set(7, "stale");
    EXPECT_EQ(vyn::detail::stringResult(err, nullptr), "");
    EXPECT_FALSE(err.isError());
}

TEST_F(VynLibraryTest, ExplicitFailuresFollowTheModeWithTheirOwnCode)
{
    Error record;
    auto value = vyn::detail::errorResult(record, 103, "Property is not of type Integer", 7);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(record.code(), 103);
    EXPECT_EQ(record.message(), "Property is not of type Integer");

    Error ignore(ErrorMode::Ignore);
    vyn::detail::errorResult(ignore, 103, "x", 0);
    EXPECT_FALSE(ignore.isError());

    vyn::libraryErrorBehavior = 1;
    Error byDefault(ErrorMode::Default);
    EXPECT_THROW(vyn::detail::errorResult(byDefault, 2, "Unexpected sink type", 0), vyn::VYNException);
    vyn::libraryErrorBehavior = 0;
    EXPECT_THROW(vyn::detail::errorResult(byDefault, 5, "x", 0), vyn::VYNLibraryNotInitializedException);
}

TEST(VynException, WhatIsTheMessageAndEmptyForCodeZero)
{
    Error err;
    err.set(0, "ignored text");
    EXPECT_STREQ(vyn::VYNException(err).what(), "");
    err.set(12, "Feature not available");
    EXPECT_STREQ(vyn::VYNException(err).what(), "Feature not available");
    EXPECT_THROW(vyn::detail::throwError(err), vyn::VYNException);
    err.set(5, "Library not initialized");
    EXPECT_THROW(vyn::detail::throwError(err), vyn::VYNLibraryNotInitializedException);
}

// The default object is used from library threads and the GUI thread at once; each thread must see only its own
// calls' results.
TEST_F(VynLibraryTest, DefaultErrorObjectIsPerThread)
{
    vyn::libraryErrorBehavior = 2; // record, so that failures stay in the object
    Error& mine = Error::defaultError();
    mine.clear();
    std::vector<std::thread> threads;
    std::atomic<int> sawOwnFailure{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            Error& theirs = Error::defaultError();
            for (int i = 0; i < 200; ++i) {
                failingCall(theirs);
                vyn::getVersionInfo(0, theirs);
                failingCall(theirs);
            }
            if (&theirs != &Error::defaultError() || &theirs == &mine)
                return;
            if (theirs.isError())
                ++sawOwnFailure;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(sawOwnFailure.load(), 4);
    EXPECT_FALSE(mine.isError());
    EXPECT_EQ(Error::defaultError().mode(), ErrorMode::Default);
    EXPECT_EQ(&Error::defaultError(), &Error::followLibraryBehavior());
    EXPECT_EQ(Error::ignoreError().mode(), ErrorMode::Ignore);
}

TEST_F(VynLibraryTest, VersionTextNamesTheLibrary)
{
    std::string version = vyn::getVersionInfo(0, Error::ignoreError());
    EXPECT_NE(version.find("vyncore"), std::string::npos) << version;
    EXPECT_EQ(version.find('\0'), std::string::npos);
}

// Texts the library writes into the caller's buffer: a first try with 128 bytes, then one more with the size the
// library asked for. Shown with a reader that behaves like the library's text functions.
TEST_F(VynLibraryTest, BufferedTextsAreReadWholeThroughOneRetry)
{
    for (size_t length : {size_t(0), size_t(127), size_t(128), size_t(300)}) {
        std::string text(length, 'q');
        int calls = 0;
        auto reader = [&](char* buffer, size_t* size) {
            ++calls;
            if (*size < text.size() + 1) {
                *size = text.size() + 1;
                return false;
            }
            std::memcpy(buffer, text.c_str(), text.size() + 1);
            *size = text.size() + 1;
            return vyn::getVersionInfo(0, Error::ignoreError()).size() > 0; // leaves the last error at 0
        };
        Error err;
        EXPECT_EQ(vyn::detail::bufferedText(err, reader), text) << length;
        EXPECT_EQ(calls, length < 128 ? 1 : 2) << length;
        EXPECT_FALSE(err.isError());
    }
}
