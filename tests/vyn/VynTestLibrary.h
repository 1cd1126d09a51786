#pragma once

#include "vyn/Error.h"
#include "vyn/Library.h"

#include <gtest/gtest.h>

// Initialises the camera library once per test program and restores the library-wide error behaviour after each
// test, so tests may change it.
class VynLibraryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool ok = vyn::initLibrary(vyn::InitLibraryConfig{});
        ASSERT_TRUE(ok);
    }
    void SetUp() override { saved_ = vyn::libraryErrorBehavior; }
    void TearDown() override { vyn::libraryErrorBehavior = saved_; }

private:
    int32_t saved_ = 1;
};
