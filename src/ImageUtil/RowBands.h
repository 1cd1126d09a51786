#pragma once
#include <cstdint>
#include <functional>

namespace ImageUtil {

// Runs body(first_row, end_row) over [0, rows) in bands of rows, on the caller's thread and on the helpers of
// the pool that every image operation of the program shares (rowbands/RowBands.h: all the processors the
// process may use; concurrent and nested callers share it without deadlock). Small frames (fewer than
// bytes_touched worth two bands) run in one band on the caller's thread. The body must touch only its own rows
// of the output. A band that throws does not stop the others; the first exception is rethrown on the caller's
// thread once every band has ended.
void for_each_row_band(uint32_t rows, uint64_t bytes_touched, const std::function<void(uint32_t, uint32_t)>& body);

} // namespace ImageUtil
