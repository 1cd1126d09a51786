#pragma once
#include <functional>

namespace vynmedia::detail {

// Runs work(first, last) over the rows [0, rows) in chunks, on the calling thread and on whichever of a few
// long-lived helper threads are free. The caller takes chunks itself and only waits for chunks a helper has
// already begun, so a busy machine (helpers not scheduled, or the pool serving another caller) costs no more
// than doing the work alone. work must be safe to run for different chunks at once, and must not throw.
// Runs on the calling thread plus the pool's helper threads.
void runRowBands(int rows, int rowsPerChunk, const std::function<void(int first, int last)>& work);

} // namespace vynmedia::detail
