#include "helper/KnownFolders.h"

#include "helper/TextUtil.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

std::string folder(int code)
{
    return helper::toUtf8(helper::knownFolderPath(code));
}

class KnownFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("XDG_DATA_HOME");
        ::setenv("XDG_CONFIG_HOME", home.configDir().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
    testsupport::TempHome home;
    std::string h() const { return home.path().string(); }
};

TEST_F(KnownFolders, DefaultsBelowHome)
{
    EXPECT_EQ(folder(26), h() + "/.config");
    EXPECT_EQ(folder(28), h() + "/.local/share");
    EXPECT_EQ(folder(35), h() + "/.local/share/vantrel-shared");
    EXPECT_EQ(folder(5), h() + "/Documents");
    EXPECT_EQ(folder(39), h() + "/Pictures");
    EXPECT_EQ(folder(49), h() + "/Videos");
    for (int unknown : {0, 7, 14, 27, -1}) {
        EXPECT_EQ(folder(unknown), "") << unknown;
    }
}

TEST_F(KnownFolders, FollowsXdgVariablesAndIgnoresRelativeOnes)
{
    ::setenv("XDG_CONFIG_HOME", "/somewhere/cfg/", 1);
    ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ(folder(26), "/somewhere/cfg");
    EXPECT_EQ(folder(28), "/somewhere/data");
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(folder(26), h() + "/.config");
}

TEST_F(KnownFolders, ReadsUserDirsFile)
{
    std::ofstream(home.configDir() / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                          "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                                                          "XDG_PICTURES_DIR=\"/data/bilder/\"\n"
                                                          "XDG_VIDEOS_DIR=$HOME/unquoted\n";
    EXPECT_EQ(folder(5), h() + "/Dokumente");
    EXPECT_EQ(folder(39), "/data/bilder");
    EXPECT_EQ(folder(49), h() + "/Videos") << "a malformed line falls back to the default";
}

TEST(ResourceDirectory, EmptyUntilSetThenKept)
{
    EXPECT_EQ(helper::getResourceDirectory(), L"");
    helper::setResourceDirectory(L"/opt/vantrel/data");
    EXPECT_EQ(helper::getResourceDirectory(), L"/opt/vantrel/data");
}

} // namespace
