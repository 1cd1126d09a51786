/*
 * Adds up elapsed time and run counts per scope in a thread-local table, which therefore needs no
 * lock. Constructing a scope finds or claims its entry, makes it the current one and raises the
 * depth; stopping undoes both and books the time. Nested scopes must close innermost first, on the
 * thread that opened them.
 */
#include "ImageUtil/profile_scope.h"

#include <chrono>
#include <cstring>

namespace helper {

int64_t timestamp_us()
{
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return ns.count() / 1000;
}

profiler_state& thread_profiler()
{
    thread_local profiler_state state;
    return state;
}

profile_scope::profile_scope(const char* name)
{
    profiler_state& state = thread_profiler();
    const int32_t d = state.depth;
    if (name != nullptr) {
        // Slots fill from the front and are not released, so the first unnamed one ends the
        // search. With all 64 taken and no match, entry stays null and the scope goes untimed.
        for (profile_entry& candidate : state.entries) {
            if (candidate.name == nullptr) {
                candidate.name = name;
                entry = &candidate;
                break;
            }
            if (candidate.depth == d && (candidate.name == name || std::strcmp(candidate.name, name) == 0)) {
                entry = &candidate;
                break;
            }
        }
    }
    if (entry != nullptr) {
        if (state.current != nullptr) {
            auto& children = state.current->children;
            for (std::size_t i = 0; i < 32; ++i) {
                if (children[i] == entry)
                    break;
                // Once 32 children are listed, a further one takes over slot 31.
                if (children[i] == nullptr || i == 31) {
                    children[i] = entry;
                    break;
                }
            }
        }
        entry->parent = state.current;
        entry->depth = d;
        state.depth = d + 1;
        state.current = entry;
    }
    // Read last, so the table search is not counted.
    start = timestamp_us();
}

void profile_scope::stop()
{
    if (entry == nullptr)
        return;
    const int64_t now = timestamp_us();
    profiler_state& state = thread_profiler();
    if (state.current == entry)
        state.current = entry->parent;
    entry->elapsed += now - start;
    entry->count += 1;
    state.depth -= 1;
    entry = nullptr;
}

} // namespace helper
