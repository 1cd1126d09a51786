#include "application/Program.h"

#include "application/ApplicationInfo.h"
#include "application/IApplicationContext.h"
#include "application/Log.h"
#include "application/qt_context.h"
#include "helper/KnownFolders.h"
#include "orvix/Services.h"
#include "vyn/Library.h"

#include <fmt/core.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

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
        const std::filesystem::path logFile = std::filesystem::path(get_user_data_directory()) / "log.txt";
        open_log(logFile);
        spdlog::info("################## new session ####################");
        spdlog::info("Version: {}", get_application_title());
        spdlog::info("###################################################");
        spdlog::info("Resource Directory: {}", resources.string());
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
