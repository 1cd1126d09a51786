#include "ImageUtil/RowBands.h"

#include "rowbands/RowBands.h"

namespace ImageUtil {
namespace {

// Below this a band is not worth waking a thread for (about the cost of the hand-over).
constexpr uint64_t kBytesPerBand = 1u << 20;
// Bands per thread: a few more bands than threads even out helpers that start late on a loaded machine.
constexpr unsigned kBandsPerThread = 4;

} // namespace

void for_each_row_band(uint32_t rows, uint64_t bytes_touched, const std::function<void(uint32_t, uint32_t)>& body)
{
    const uint64_t wanted = bytes_touched / kBytesPerBand;
    rowbands::run(
        rows, static_cast<unsigned>(std::min<uint64_t>(wanted, uint64_t(rowbands::threads()) * kBandsPerThread)), body);
}

} // namespace ImageUtil
