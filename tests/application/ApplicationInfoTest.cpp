/*
 * Checks the program's name and version texts, its own folder and the folder for user data. The
 * directory tests redirect the configuration folder to a temporary home, so that they start
 * without a data folder. They cover creating it, finding it again, a plain file in its place and a
 * parent that cannot hold it.
 */
#include "application/ApplicationInfo.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

TEST(ApplicationInfo, IdentityAndVersionTexts)
{
    auto info = application::get_application_info();
    EXPECT_EQ(info.product_name, "Vantrel");
    EXPECT_EQ(info.versioned_name, "Vantrel 4.2");
    EXPECT_EQ(info.short_name, "vantrel");
    EXPECT_TRUE(info.genicam_dialog_enabled && info.lut_dialog_enabled && info.device_events_dialog_enabled &&
                info.video_recording_plugin_enabled && info.measure_plugin_enabled && info.overlay_plugin_enabled);
    info.product_name = "changed";
    EXPECT_EQ(application::get_application_info().product_name, "Vantrel") << "callers get copies";

    EXPECT_STREQ(application::get_version(), "4.2.0.811");
    EXPECT_STREQ(application::get_build_version(), "4.2.0.811_57553b5");
    EXPECT_STREQ(application::get_major_version(), "4");
    // The application title carries the full version, the window title just the short one.
    EXPECT_EQ(application::get_application_title(), "Vantrel 4.2.0.811");
    EXPECT_EQ(application::get_window_title(), info.versioned_name);
}

TEST(ApplicationInfo, ProgramDirectoryIsTheFolderOfThisExecutable)
{
    const fs::path dir = application::get_program_directory();
    EXPECT_TRUE(dir.is_absolute());
    // Holds as long as the test binary is built under this name.
    EXPECT_TRUE(fs::exists(dir / "application_unit_tests"));
}

TEST(UserDataDirectory, CreatedBelowTheConfigFolderAndFoundAgain)
{
    testsupport::TempHome home;
    const fs::path expected = home.configDir() / "Vantrel 4";
    // Makes sure that the call below creates the folder rather than finding it.
    ASSERT_FALSE(fs::exists(expected));
    EXPECT_EQ(fs::path(application::get_user_data_directory()), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // A marker that would vanish if the second call made the folder anew.
    std::ofstream(expected / "keep.txt") << "x";
    EXPECT_EQ(fs::path(application::get_user_data_directory()), expected);
    EXPECT_TRUE(fs::exists(expected / "keep.txt"));
}

TEST(UserDataDirectory, APlainFileOfThatNameIsReturnedAsIs)
{
    testsupport::TempHome home;
    std::ofstream(home.configDir() / "Vantrel 4") << "not a folder";
    // No error is raised and the file is not replaced, so a caller can receive a path that is no
    // folder.
    EXPECT_EQ(fs::path(application::get_user_data_directory()), home.configDir() / "Vantrel 4");
    EXPECT_TRUE(fs::is_regular_file(home.configDir() / "Vantrel 4"));
}

TEST(UserDataDirectory, ThrowsWhenTheFolderCannotBeCreated)
{
    testsupport::TempHome home;
    // A plain file as parent makes creating the folder fail whatever rights the user running the
    // test has.
    const fs::path blocker = home.path() / "blocker";
    std::ofstream(blocker) << "file";
    ::setenv("XDG_CONFIG_HOME", (blocker / "config").c_str(), 1);
    EXPECT_THROW(application::get_user_data_directory(), fs::filesystem_error);
}

} // namespace
