/*
 * Starts the camera library and reads its version text, carrying C++ settings and strings across
 * to the C interface.
 */
#include "vyn/Library.h"

#include "vyn/detail/CInterface.h"
#include "vyn/detail/Result.h"

#include <vector>

namespace vyn {

bool initLibrary(const InitLibraryConfig& config)
{
    libraryErrorBehavior = config.defaultErrorBehavior;
    vyn_init_config c{};
    c.log_level = config.logLevel;
    c.internal_log_level = config.internalLogLevel;
    c.log_targets = config.logTargets;
    // The pointer still belongs to config.logFile, so it is good only while config lives.
    c.log_file = config.logFile.empty() ? nullptr : config.logFile.c_str();
    c.reserved = config.reserved;
    return ::vyn_init_library(&c);
}

std::string getVersionInfo(uint32_t flags, Error& err)
{
    std::vector<char> buffer(2048);
    size_t length = buffer.size();
    if (!::vyn_get_version_info(buffer.data(), &length, flags)) {
        // When 2048 bytes fail, the length the call left behind sizes one second try.
        buffer.resize(length + 1);
        length = buffer.size();
        if (!::vyn_get_version_info(buffer.data(), &length, flags))
            return detail::failWith(err, std::string());
    }
    // length counts the terminating null, so 12 gives 11 characters; 0 is caught before the
    // subtraction could wrap.
    return detail::succeedWith(err, std::string(buffer.data(), length > 0 ? length - 1 : 0));
}

} // namespace vyn
