#pragma once
#include "filter/FilterBase.h"
#include "orvix/PixelFormat.h"

namespace filter {

// Turns a frame into its negative in any of the thirteen formats 1 to 13, keeping the format.
// Alpha comes out opaque; input and output may be the same buffer.
class InvertFilter : public FilterBase {
public:
    InvertFilter();
    ~InvertFilter() override;

    template <orvix::PixelFormat F> class kernel : public FilterKernel {
    public:
        kernel() : FilterKernel(static_cast<int32_t>(F), static_cast<int32_t>(F)) {}
        void transform(FilterBase&, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;
    };

    class kernel_RGB24 : public kernel<orvix::PixelFormat::RGB24> {};
    class kernel_RGB32 : public kernel<orvix::PixelFormat::RGB32> {};
    class kernel_RGB64 : public kernel<orvix::PixelFormat::RGB64> {};
    class kernel_MONO8 : public kernel<orvix::PixelFormat::MONO8> {};
    class kernel_RGGB8 : public kernel<orvix::PixelFormat::RGGB8> {};
    class kernel_GRBG8 : public kernel<orvix::PixelFormat::GRBG8> {};
    class kernel_GBRG8 : public kernel<orvix::PixelFormat::GBRG8> {};
    class kernel_BGGR8 : public kernel<orvix::PixelFormat::BGGR8> {};
    class kernel_MONO16 : public kernel<orvix::PixelFormat::MONO16> {};
    class kernel_RGGB16 : public kernel<orvix::PixelFormat::RGGB16> {};
    class kernel_GRBG16 : public kernel<orvix::PixelFormat::GRBG16> {};
    class kernel_GBRG16 : public kernel<orvix::PixelFormat::GBRG16> {};
    class kernel_BGGR16 : public kernel<orvix::PixelFormat::BGGR16> {};
};

} // namespace filter
