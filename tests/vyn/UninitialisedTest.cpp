// Runs as its own program: the camera library must not have been initialised before these tests.
#include "vyn/Error.h"
#include "vyn/Grabber.h"
#include "vyn/Library.h"
#include "vyn/VYNException.h"

#include <gtest/gtest.h>

using vyn::Error;
using vyn::ErrorMode;

TEST(VynUninitialised, FlagCallsThrowCodeFiveInEveryModeUntilInitialised)
{
    vyn::libraryErrorBehavior = 0;
    for (Error* err : {&Error::ignoreError(), &Error::followLibraryBehavior()}) {
        try {
            vyn::Grabber grabber(*err);
            ADD_FAILURE() << "no exception";
        } catch (const vyn::VYNLibraryNotInitializedException& e) {
            EXPECT_EQ(e.error().code(), 5);
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
    Error record;
    EXPECT_THROW(vyn::Grabber{record}, vyn::VYNLibraryNotInitializedException);
    EXPECT_EQ(record.code(), 5);

    // A getter without a success flag only records the code under a recording object.
    Error text;
    EXPECT_EQ(vyn::getVersionInfo(0, text), "");
    EXPECT_EQ(text.code(), 5);

    vyn::InitLibraryConfig config;
    config.defaultErrorBehavior = 1;
    ASSERT_TRUE(vyn::initLibrary(config));
    EXPECT_EQ(vyn::libraryErrorBehavior, 1);
    Error after;
    EXPECT_FALSE(vyn::getVersionInfo(0, after).empty());
    EXPECT_FALSE(after.isError());
}
