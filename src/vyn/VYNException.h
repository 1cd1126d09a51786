#pragma once

#include "vyn/Error.h"

#include <exception>
#include <string>

namespace vyn {

// A failed library call, carrying a copy of the error object that reported it.
class VYNException : public std::exception {
public:
    explicit VYNException(const Error& error) : error_(error) {}
    ~VYNException() override = default;
    const char* what() const noexcept override;

    const Error& error() const { return error_; }

private:
    Error error_;
    mutable std::string text_;
};

// The library was used before initLibrary (code 5).
class VYNLibraryNotInitializedException : public VYNException {
public:
    using VYNException::VYNException;
};

} // namespace vyn
