#pragma once
#include <cstdint>

namespace helper {

// Microseconds of the steady clock.
int64_t timestamp_us();

// One entry of a thread's timing table: one per scope name and nesting depth.
struct profile_entry {
    const char* name = nullptr;
    int64_t elapsed = 0;
    int32_t count = 0;
    int32_t depth = 0;
    profile_entry* parent = nullptr;
    profile_entry* children[32] = {};
};

// The calling thread's timing table (created on first use, never shared with another thread).
struct profiler_state {
    profile_entry entries[64];
    profile_entry* current = nullptr;
    int32_t depth = 0;
};
profiler_state& thread_profiler();

// Times a stretch of hot code into the calling thread's table. The name must outlive the thread
// (a string literal): the table keeps the pointer and compares names by their characters.
class profile_scope {
public:
    explicit profile_scope(const char* name);
    ~profile_scope() { stop(); }
    profile_scope(const profile_scope&) = delete;
    profile_scope& operator=(const profile_scope&) = delete;

    // Closes the scope early; closing twice does nothing.
    void stop();

private:
    int64_t start = 0;
    profile_entry* entry = nullptr;
};

} // namespace helper
