#pragma once
#include "filter/FilterBase.h"

namespace filter {

// Replaces every inner pixel by the gradient strength around it (3 x 3 Sobel operators, per colour channel).
// The border rows and columns are not written; input and output must be different buffers.
class SobelFilter : public FilterBase {
public:
    SobelFilter();
    ~SobelFilter() override;

#define VANTREL_SOBEL_KERNEL(NAME)                                                                                     \
    class NAME : public FilterKernel {                                                                                 \
    public:                                                                                                            \
        NAME();                                                                                                        \
        void transform(FilterBase&, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override; \
    }
    VANTREL_SOBEL_KERNEL(kernel_mono8);
    VANTREL_SOBEL_KERNEL(kernel_mono16);
    VANTREL_SOBEL_KERNEL(kernel_rgb24);
    VANTREL_SOBEL_KERNEL(kernel_rgb32);
    VANTREL_SOBEL_KERNEL(kernel_rgb64);
#undef VANTREL_SOBEL_KERNEL

    // The magnitude approximation every kernel uses: one Newton step of the fast inverse square root, times x.
    static float approx_sqrt(float x);
};

} // namespace filter
