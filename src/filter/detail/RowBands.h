#pragma once
#include <cstdint>
#include <functional>

namespace filter::detail {

// Runs body(first_row, end_row) over [0, rows) split into bands, the caller's thread taking the first band and
// a small shared pool of workers the others; returns when every band is done. Small frames (fewer than
// bytes_touched worth a band) run in one band on the caller's thread. The body must touch only its own rows
// of the output.
void for_each_row_band(uint32_t rows, uint64_t bytes_touched, const std::function<void(uint32_t, uint32_t)>& body);

} // namespace filter::detail
