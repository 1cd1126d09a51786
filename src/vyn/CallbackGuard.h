#pragma once

#include <exception>

#include <spdlog/spdlog.h>

namespace vyn {

// The barrier of every callback that a library thread runs into the program: nothing may unwind into the
// library. Runs body; a failure is logged as "<where>() failed: <text>" and the callback returns onFailure.
template <typename R, typename Body> R guardCallback(const char* where, R onFailure, Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        spdlog::error("{}() failed: {}", where, e.what());
    } catch (...) {
        spdlog::error("{}() failed: {}", where, "unknown exception");
    }
    return onFailure;
}

template <typename Body> void guardCallback(const char* where, Body&& body) noexcept
{
    guardCallback(where, false, [&] {
        body();
        return true;
    });
}

} // namespace vyn
