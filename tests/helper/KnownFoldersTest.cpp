/*
 * Checks that the numeric folder codes lead to the right user folders under a temporary home, and
 * that the resource directory is remembered once set. Every folder test goes through a fixture
 * that points the XDG variables at that home; a test then writes a user-dirs.dirs file or changes
 * a variable and looks the folders up again. One group compares the answers with Qt's in the same
 * process, and another checks which missing folders may be created.
 */
#include "helper/KnownFolders.h"

#include "helper/TextUtil.h"
#include "support/TempHome.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

std::string folder(int code)
{
    return helper::toUtf8(helper::knownFolderPath(code));
}

class KnownFolders : public ::testing::Test {
protected:
    // The data variable is cleared so that a value from the developer's own session cannot change
    // the expected defaults. The config variable must name the temporary directory, because the
    // tests put user-dirs.dirs there.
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
    // 27 lies between two known codes, so a lookup by range would be caught here.
    for (int unknown : {0, 7, 14, 27, -1}) {
        EXPECT_EQ(folder(unknown), "") << unknown;
    }
}

TEST_F(KnownFolders, FollowsXdgVariablesAndIgnoresRelativeOnes)
{
    ::setenv("XDG_CONFIG_HOME", "/somewhere/cfg/", 1);
    ::setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    // The trailing slash of the variable is dropped from the result.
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

// The desktop's own programs find the user folders through Qt or the shell; this program must find the same ones.
TEST_F(KnownFolders, UserDirsAgreeWithQtsStandardPaths)
{
    const std::string cases[] = {
        "",
        "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"/data/bilder/\"\n",
        "XDG_PICTURES_DIR=\"$HOME/old\"\nXDG_PICTURES_DIR=\"$HOME/new\"\n", // the last line counts
        "XDG_DOCUMENTS_DIR=\"$HOME\"\n",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // The stream is a temporary: it truncates the old text and is closed at the end of this
        // statement, so the lookups below read the complete new file.
        std::ofstream(home.configDir() / "user-dirs.dirs") << text;
        EXPECT_EQ(folder(5), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
        EXPECT_EQ(folder(39), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString());
    }
}

TEST_F(KnownFolders, OnlyTheMissingUserFolderOfItsCodeIsMade)
{
    namespace fs = std::filesystem;
    std::ofstream(home.configDir() / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/media/Bilder\"\n";
    const fs::path pictures = home.path() / "media" / "Bilder";
    struct Case {
        fs::path folder;
        int code;
        bool made;
    };
    const Case cases[] = {
        {home.path() / "Documents", 5, true},
        {pictures.string() + "/", 39, true},   // with its parent, however it is spelt
        {home.path() / "Pictures", 39, false}, // not the user's pictures folder here
        {home.path() / "Documents" / "clips", 5, false},
        {home.path() / "Videos", 5, false},
        {home.path() / "Videos", 26, false},
        {"", 5, false},
    };
    // Each case needs its folder to be missing at the start, hence the removal at the end of the
    // loop body. Without it the Documents made by the first case would still be there for the
    // later ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.string() + " code " + std::to_string(c.code));
        EXPECT_EQ(helper::makeMissingKnownFolder(c.folder.wstring(), c.code), c.made);
        EXPECT_EQ(fs::is_directory(c.folder), c.made);
        fs::remove_all(home.path() / "Documents");
        fs::remove_all(home.path() / "media");
    }
    // An existing folder is left as it is and not reported as made.
    fs::create_directories(pictures);
    std::ofstream(pictures / "kept.png") << "image";
    EXPECT_FALSE(helper::makeMissingKnownFolder(pictures.wstring(), 39));
    EXPECT_TRUE(fs::exists(pictures / "kept.png"));
}

// The directory is process-wide state, so this test needs a process in which nobody has set it
// yet.
TEST(ResourceDirectory, EmptyUntilSetThenKept)
{
    EXPECT_EQ(helper::getResourceDirectory(), L"");
    helper::setResourceDirectory(L"/opt/vantrel/data");
    EXPECT_EQ(helper::getResourceDirectory(), L"/opt/vantrel/data");
}

} // namespace
