#pragma once

#include "vyn/Error.h"

#include <cstdint>
#include <string>

namespace vyn {

struct InitLibraryConfig {
    // Stored into libraryErrorBehavior before the library is initialised.
    int32_t defaultErrorBehavior = 1;
    // Settings handed to the library unchanged.
    int32_t logLevel = 2;
    int32_t internalLogLevel = 0;
    int32_t logTargets = 1;
    // Empty: the library writes no log file of its own.
    std::string logFile;
    uint64_t reserved = 0;
};

// Initialises the camera library; call once, before any other thread exists. Returns the library's success flag.
bool initLibrary(const InitLibraryConfig& config);

// The library's version text.
std::string getVersionInfo(uint32_t flags = 0, Error& err = Error::followLibraryBehavior());

} // namespace vyn
