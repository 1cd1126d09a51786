#include "program/Program.h"

#include "application/ApplicationInfo.h"
#include "application/IApplicationContext.h"
#include "application/Log.h"
#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "orvix/Services.h"
#include "program/qt_context.h"
#include "vyn/Library.h"

#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unistd.h>

namespace application {
namespace {

bool answerCommandLine(int argc, char** argv)
{
    if (argc <= 1 || argv[1] == nullptr) {
        return false;
    }
    const std::string_view arg = argv[1];
    const application_info info = get_application_info();
    if (arg == "--help" || arg == "-h" || arg == "help" || arg == "/h") {
        fmt::print("{} program. Version: {}", info.versioned_name, get_version());
        return true;
    }
    if (arg == "--version") {
        fmt::print("{}", info.versioned_name);
        fmt::print("Version: {}", get_build_version());
        vyn::InitLibraryConfig config;
        config.defaultErrorBehavior = 0;
        config.logLevel = 0;
        config.internalLogLevel = 0;
        config.logTargets = 0;
        vyn::initLibrary(config);
        fmt::print("{}", vyn::getVersionInfo(0, vyn::Error::ignoreError()));
        return true;
    }
    return false;
}

// The log in the user data folder, or on standard error when the folder cannot hold it: a folder that cannot be
// written (read-only, "log.txt" a folder) must not stop the program before its window.
void openUserDataLog()
{
    // A session of its own: nothing told or refused in an earlier one in this process (a restart) carries over.
    set_user_data_problem({});
    helper::refuseWritesUnder({});
    helper::takeWriteFailures();
    helper::takeKeptDamagedFiles();
    helper::takeUnreadableFiles();
    std::filesystem::path folder;
    try {
        folder = get_user_data_directory();
        open_log(folder / "log.txt");
        if (::access(folder.c_str(), W_OK) != 0) {
            set_user_data_problem("the folder " + folder.string() + " cannot be written: " + std::strerror(errno));
        }
    } catch (const std::exception& e) {
        open_stderr_log();
        set_user_data_problem(e.what());
    }
    if (!user_data_problem().empty()) {
        // "Nothing will be saved" holds: no settings file, kept copy or script lands there, whatever could be.
        helper::refuseWritesUnder(user_data_directory_path());
    }
}

} // namespace

int program_main(int argc, char** argv)
{
    if (answerCommandLine(argc, argv)) {
        std::fflush(stdout);
        return 0;
    }

    get_application_info();
    set_application_context_factory(
        []() -> std::shared_ptr<IApplicationContext> { return std::make_shared<qt_context>(); });
    const std::filesystem::path resources = std::filesystem::path(get_program_directory()) / "data";
    helper::setResourceDirectory(resources.wstring());
    orvix::set_base_directory(resources.wstring());

    try {
        openUserDataLog();
        spdlog::info("################## new session ####################");
        spdlog::info("Version: {}", get_application_title());
        spdlog::info("###################################################");
        spdlog::info("Resource Directory: {}", resources.string());
        if (!user_data_problem().empty()) {
            spdlog::error("Nothing will be saved: {}", user_data_problem());
        } else {
            helper::removeStaleTempFiles(get_user_data_directory());
        }
        get_application_context()->run(argc, argv);
    } catch (const std::exception& e) {
        spdlog::error("Unhandled Exception: {}", e.what());
        shutdown_log();
        get_application_context()->shutdown();
        return -1;
    }
    shutdown_log();
    get_application_context()->shutdown();
    return 0;
}

} // namespace application
