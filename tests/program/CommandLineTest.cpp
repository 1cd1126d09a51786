/*
 * Starts the built program as a child process and checks exit code, printed text and what appears
 * in its config folder. Help and version requests must end by themselves, while other arguments
 * must leave the program running until the wait expires. These runs go through one helper that
 * returns the collected result; the last test drives its own process because it has to read
 * standard error while the program is still up.
 */
#include "support/TempHome.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

struct ProgramRun {
    int exitCode = 0;
    // False after a timeout, and also when the program could not be started; the exit code says
    // something about the program's answer only when this is true.
    bool finished = false;
    std::string out;
    std::string err;
};

// Runs the program with a private config folder; a start that does not answer is left running for `wait` ms
// on the offscreen platform and then stopped.
ProgramRun runProgram(const QStringList& args, const std::filesystem::path& config, int wait = 20000)
{
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Must come before start(), since the child receives its environment when it is launched.
    p.setProcessEnvironment(env);
    p.start(VANTREL_PROGRAM, args);
    ProgramRun r;
    r.finished = p.waitForFinished(wait);
    if (!r.finished) {
        p.kill();
        // Waits for the killed child to be gone, so that the output read below is complete and the
        // QProcess is not destroyed with a running child.
        p.waitForFinished();
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

class CommandLine : public ::testing::Test {
protected:
    testsupport::TempHome home;
};

TEST_F(CommandLine, HelpAnswersWithoutLineBreakAndTouchesNothing)
{
    for (const char* arg : {"--help", "-h", "help", "/h"}) {
        // The second argument shows that the first one alone decides.
        const ProgramRun r = runProgram({arg, "ignored"}, home.configDir());
        ASSERT_TRUE(r.finished) << arg;
        EXPECT_EQ(r.exitCode, 0) << arg;
        EXPECT_EQ(r.out, "Vantrel 4.2 program. Version: 4.2.0.811") << arg;
    }
    EXPECT_FALSE(std::filesystem::exists(home.configDir() / "Vantrel 4")) << "no log, no user data folder";
}

TEST_F(CommandLine, VersionPrintsThreeTextsOnOneLine)
{
    const ProgramRun r = runProgram({"--version"}, home.configDir());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0);
    const std::string prefix = "Vantrel 4.2Version: 4.2.0.811_57553b5";
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
    const std::string library = r.out.substr(prefix.size());
    EXPECT_FALSE(library.empty()) << "the camera library's version text follows";
    EXPECT_EQ(r.out.find('\n'), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.configDir() / "Vantrel 4"));
}

TEST_F(CommandLine, OtherSpellingsAndLaterArgumentsStartTheProgram)
{
    for (const QStringList& args : {QStringList{"-H"}, QStringList{"--HELP"}, QStringList{"---help"},
                                    QStringList{"--versions"}, QStringList{"file.json", "-h"}}) {
        // Each case uses up its whole 1500 ms when it passes, about 7.5 s for the five.
        const ProgramRun r = runProgram(args, home.configDir(), 1500);
        EXPECT_FALSE(r.finished) << args.join(' ').toStdString() << ": " << r.out << r.err;
        EXPECT_EQ(r.out.find("program. Version"), std::string::npos);
    }
    // A program that never started would also count as not finished; the log file shows that a
    // start really took place.
    EXPECT_TRUE(std::filesystem::exists(home.configDir() / "Vantrel 4" / "log.txt"));
}

TEST_F(CommandLine, UserDataFolderThatCannotBeCreatedLogsToStandardError)
{
    // A regular file in the middle of the path makes creating a folder below it fail even for a
    // user whom permissions would not stop.
    const auto blocker = home.path() / "blocker";
    std::ofstream(blocker) << "a file where a folder is needed";
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((blocker / "config").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(VANTREL_PROGRAM, {});
    std::string err;
    // The last line logged before the window; that the program then stays up is proved in-process (StartTest).
    while (err.find("Resource Directory") == std::string::npos && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        // Output arrives in pieces, so it is gathered and searched as a whole; a program that ends
        // early also ends the loop.
        err += p.readAllStandardError().toStdString();
    }
    p.kill();
    p.waitForFinished();
    EXPECT_NE(err.find("[error] Nothing will be saved: "), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_regular_file(blocker)) << "nothing was made in its place";
}

} // namespace
