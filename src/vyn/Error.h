#pragma once

#include <cstdint>
#include <string>

namespace vyn {

// What an error object does after a library call.
enum class ErrorMode : int32_t {
    Ignore = 0,  // untouched, never throws (except when the library is not initialised)
    Record = 1,  // cleared on success, filled on failure
    Default = 2, // follows libraryErrorBehavior
    Throw = 3,   // cleared on success, filled and thrown on failure
};

// Decides what ErrorMode::Default means: 0 ignore, 1 throw, anything else record. Written only by initLibrary,
// before any other thread exists.
extern int32_t libraryErrorBehavior;

// Code and text of the last failure of the binding calls made with this object, and how failures are reported.
class Error {
public:
    explicit Error(ErrorMode mode = ErrorMode::Record) : mode_(mode) {}

    int32_t code() const { return code_; }
    ErrorMode mode() const { return mode_; }
    void setMode(ErrorMode mode) { mode_ = mode; }
    // The message of the last failure; empty when there is none.
    std::string message() const { return code_ != 0 ? message_ : std::string(); }
    bool isError() const { return code_ != 0; }

    void clear();
    void set(int32_t code, std::string message);
    // Reads the calling thread's last library error into this object.
    void fillFromLastError();

    // The object every binding call uses when its caller passes none (mode Default): a failure does what
    // libraryErrorBehavior says, which the program's start-up sets to throwing VYNException. Pass it where a
    // failure ends the operation and the nearest catch reports it. Each thread has its own, so library threads
    // and the GUI thread never write the same text; a caller only ever sees its own calls' results.
    static Error& followLibraryBehavior();
    // The same object under its older name.
    static Error& defaultError() { return followLibraryBehavior(); }
    // For calls whose failure does not matter (mode Ignore): the call yields its fallback value (0, false, an
    // empty text, list or handle). Per thread for the same reason.
    static Error& ignoreError();

private:
    int32_t code_ = 0;
    std::string message_;
    ErrorMode mode_;
};

} // namespace vyn
