#pragma once
#include "filter/FilterBase.h"
#include "orvix/PixelFormat.h"

namespace filter {

// Shifts brightness ("Brightness", -50..50 percent of the sample range) and stretches contrast about the middle
// of the range ("Contrast", 0..100 percent extra gain), on all thirteen formats 1 to 13; alpha comes out opaque.
// Input and output may be the same buffer.
class BrightnessContastFilter : public FilterBase {
public:
    BrightnessContastFilter();
    ~BrightnessContastFilter() override;

    // The current settings, read by the kernels on every frame without a look-up by name.
    int64_t brightness() const { return brightness_->getValue(); }
    int64_t contrast() const { return contrast_->getValue(); }

    template <orvix::PixelFormat F> class kernel_mono8 : public FilterKernel {
    public:
        kernel_mono8() : FilterKernel(static_cast<int32_t>(F), static_cast<int32_t>(F)) {}
        void transform(FilterBase& f, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;
    };
    template <orvix::PixelFormat F> class kernel_mono16 : public FilterKernel {
    public:
        kernel_mono16() : FilterKernel(static_cast<int32_t>(F), static_cast<int32_t>(F)) {}
        void transform(FilterBase& f, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;
    };
    class MONO8_kernel : public kernel_mono8<orvix::PixelFormat::MONO8> {};
    class RGGB8_kernel : public kernel_mono8<orvix::PixelFormat::RGGB8> {};
    class GRBG8_kernel : public kernel_mono8<orvix::PixelFormat::GRBG8> {};
    class GBRG8_kernel : public kernel_mono8<orvix::PixelFormat::GBRG8> {};
    class BGGR8_kernel : public kernel_mono8<orvix::PixelFormat::BGGR8> {};
    class MONO16_kernel : public kernel_mono16<orvix::PixelFormat::MONO16> {};
    class RGGB16_kernel : public kernel_mono16<orvix::PixelFormat::RGGB16> {};
    class GRBG16_kernel : public kernel_mono16<orvix::PixelFormat::GRBG16> {};
    class GBRG16_kernel : public kernel_mono16<orvix::PixelFormat::GBRG16> {};
    class BGGR16_kernel : public kernel_mono16<orvix::PixelFormat::BGGR16> {};

#define VANTREL_BC_KERNEL(NAME)                                                                                        \
    class NAME : public FilterKernel {                                                                                 \
    public:                                                                                                            \
        NAME();                                                                                                        \
        void transform(FilterBase& f, const kelpix::image_descriptor& in,                                              \
                       const kelpix::image_descriptor& out) override;                                                  \
    }
    VANTREL_BC_KERNEL(kernel_rgb24);
    VANTREL_BC_KERNEL(kernel_rgb32);
    VANTREL_BC_KERNEL(kernel_rgb64);
#undef VANTREL_BC_KERNEL

private:
    std::shared_ptr<helper::IntParameter> brightness_;
    std::shared_ptr<helper::IntParameter> contrast_;
};

} // namespace filter
