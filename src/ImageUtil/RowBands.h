#pragma once
#include <cstdint>
#include <functional>

namespace ImageUtil {

// Runs body(first_row, end_row) over [0, rows) in bands of rows, on the caller's thread and on the helpers of
// one pool shared by every image operation of the process (one helper per processor the process may run on,
// less the caller). The caller claims bands itself and waits only for bands a helper has already begun, so
// concurrent callers share the helpers, a call made from inside a band cannot deadlock, and a busy machine
// costs no more than doing the work alone. Small frames (fewer than bytes_touched worth two bands) run in one
// band on the caller's thread. The body must touch only its own rows of the output. A band that throws does
// not stop the others; the first exception is rethrown on the caller's thread once every band has ended.
void for_each_row_band(uint32_t rows, uint64_t bytes_touched, const std::function<void(uint32_t, uint32_t)>& body);

// The processors this process may run on (its affinity mask, so `taskset` limits it), at least 1.
unsigned usable_processors();

} // namespace ImageUtil
