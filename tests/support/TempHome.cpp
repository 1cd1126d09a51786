/*
 * Makes uniquely named folders under the system's temporary directory and removes them with their
 * objects; one kind also redirects the process's home variables while it lives. The environment is
 * shared by the whole process, so nested homes must end in reverse order.
 */
#include "support/TempHome.h"

#include <cstdlib>
#include <stdexcept>

namespace testsupport {
namespace {

std::filesystem::path makeUniqueDir(const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes the unique name over the six X's in the string's own buffer, so pattern then
    // holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    return pattern;
}

void restoreEnv(const char* name, bool had, const std::string& value)
{
    if (had) {
        ::setenv(name, value.c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

} // namespace

TempHome::TempHome() : root_(makeUniqueDir("vantrel-home-"))
{
    // The flag tells an unset variable from one set to empty, which restoreEnv puts back
    // differently.
    if (const char* v = std::getenv("HOME")) {
        hadHome_ = true;
        oldHome_ = v;
    }
    if (const char* v = std::getenv("XDG_CONFIG_HOME")) {
        hadConfig_ = true;
        oldConfig_ = v;
    }
    // Made before the variables change: if this throws, no destructor runs to restore them.
    std::filesystem::create_directories(configDir());
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", configDir().c_str(), 1);
}

TempHome::~TempHome()
{
    restoreEnv("HOME", hadHome_, oldHome_);
    restoreEnv("XDG_CONFIG_HOME", hadConfig_, oldConfig_);
    // With an error code remove_all reports failure without throwing, which would end the program
    // in a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

TempDir::TempDir() : root_(makeUniqueDir("vantrel-test-")) {}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::filesystem::path dataDir()
{
    if (const char* v = std::getenv("VANTREL_DATA_DIR")) {
        return v;
    }
    return std::filesystem::path(VANTREL_SOURCE_DATA_DIR);
}

} // namespace testsupport
