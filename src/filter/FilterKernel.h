#pragma once
#include <cstdint>

#include "ImageUtil/image_descriptor.h"

namespace filter {

class FilterBase;

// The work of a filter for one pair of pixel formats. Kernels hold nothing but the pair, never allocate,
// check or report anything: the caller picks the kernel by format and supplies a large enough output.
// Every kernel uses each frame's own stride and walks at most the input's width and height.
class FilterKernel {
public:
    FilterKernel(int32_t in, int32_t out) : in_format(in), out_format(out) {}
    virtual ~FilterKernel() = default;
    // Runs on the thread that runs the filter (the camera library's delivery thread for live frames).
    virtual void transform(FilterBase& filter, const kelpix::image_descriptor& in,
                           const kelpix::image_descriptor& out) = 0;

    const int32_t in_format;
    const int32_t out_format;
};

} // namespace filter
