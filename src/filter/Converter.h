#pragma once
#include "filter/FilterBase.h"
#include "orvix/PixelFormat.h"

namespace filter {

// The pixel-format conversion filter: thirty kernels, one per supported pair, registered in a fixed order
// (the order of input_formats()). Colour is stored B, G, R (A); 16-bit samples become 8 bits by their high byte
// and 8-bit samples become 16 bits by multiplying by 257. Every kernel writes its output top row first with each
// frame's own stride; all but the demosaic kernels (whose Bayer phase is tied to the stored rows) honour the
// input's bottom-up flag.
class Converter : public FilterBase {
public:
    Converter();
    ~Converter() override;

#define VANTREL_CONVERTER_KERNEL(NAME)                                                                                 \
    class NAME : public FilterKernel {                                                                                 \
    public:                                                                                                            \
        NAME();                                                                                                        \
        void transform(FilterBase&, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override; \
    }
    VANTREL_CONVERTER_KERNEL(rgb24_to_rgb32);
    VANTREL_CONVERTER_KERNEL(rgb24_to_mono8);
    VANTREL_CONVERTER_KERNEL(mono16_to_rgb32);
    VANTREL_CONVERTER_KERNEL(mono16_to_mono8);
    VANTREL_CONVERTER_KERNEL(mono8_to_rgb32);
    VANTREL_CONVERTER_KERNEL(mono8_to_rgb24);
    VANTREL_CONVERTER_KERNEL(mono8_to_rgb64);
    VANTREL_CONVERTER_KERNEL(rgb32_to_mono8);
    VANTREL_CONVERTER_KERNEL(rgb32_to_mono16);
    VANTREL_CONVERTER_KERNEL(rgb32_to_rgb24);
    VANTREL_CONVERTER_KERNEL(rgb32_to_rgb64);
    VANTREL_CONVERTER_KERNEL(rgb64_to_rgb32);
    VANTREL_CONVERTER_KERNEL(rgb64_to_mono8);
    // Keeps the 16-bit mosaic's layout: its output is the 8-bit mosaic, labelled MONO8.
    VANTREL_CONVERTER_KERNEL(rggb16_to_mono8);
#undef VANTREL_CONVERTER_KERNEL

    // Nearest-sample demosaic into RGB32: pixel (x, y) takes B and R from the 2 x 2 window at (x, y) and G from
    // the window's upper row; the last row and column reuse the window before them; alpha is opaque.
    template <orvix::PixelFormat F> class bayer8_to_rgb32 : public FilterKernel {
    public:
        bayer8_to_rgb32() : FilterKernel(static_cast<int32_t>(F), static_cast<int32_t>(orvix::PixelFormat::RGB32)) {}
        void transform(FilterBase&, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;
    };
    template <orvix::PixelFormat F> class bayer16_to_rgb32 : public FilterKernel {
    public:
        bayer16_to_rgb32() : FilterKernel(static_cast<int32_t>(F), static_cast<int32_t>(orvix::PixelFormat::RGB32)) {}
        void transform(FilterBase&, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;
    };
    // Re-mosaic into an 8-bit Bayer frame of order F, bounded by the output's size (whole 2 x 2 blocks only).
    template <orvix::PixelFormat F> class rgb32_to_bayer8 : public FilterKernel {
    public:
        rgb32_to_bayer8() : FilterKernel(static_cast<int32_t>(orvix::PixelFormat::RGB32), static_cast<int32_t>(F)) {}
        void transform(FilterBase&, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;
    };
    template <orvix::PixelFormat F> class rgb64_to_bayer8 : public FilterKernel {
    public:
        rgb64_to_bayer8() : FilterKernel(static_cast<int32_t>(orvix::PixelFormat::RGB64), static_cast<int32_t>(F)) {}
        void transform(FilterBase&, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;
    };

    class RGGB8_kernel : public bayer8_to_rgb32<orvix::PixelFormat::RGGB8> {};
    class GRBG8_kernel : public bayer8_to_rgb32<orvix::PixelFormat::GRBG8> {};
    class GBRG8_kernel : public bayer8_to_rgb32<orvix::PixelFormat::GBRG8> {};
    class BGGR8_kernel : public bayer8_to_rgb32<orvix::PixelFormat::BGGR8> {};
    class RGGB16_kernel : public bayer16_to_rgb32<orvix::PixelFormat::RGGB16> {};
    class GRBG16_kernel : public bayer16_to_rgb32<orvix::PixelFormat::GRBG16> {};
    class GBRG16_kernel : public bayer16_to_rgb32<orvix::PixelFormat::GBRG16> {};
    class BGGR16_kernel : public bayer16_to_rgb32<orvix::PixelFormat::BGGR16> {};
    class rgb32_to_RGGB8 : public rgb32_to_bayer8<orvix::PixelFormat::RGGB8> {};
    class rgb32_to_GRBG8 : public rgb32_to_bayer8<orvix::PixelFormat::GRBG8> {};
    class rgb32_to_GBRG8 : public rgb32_to_bayer8<orvix::PixelFormat::GBRG8> {};
    class rgb32_to_BGGR8 : public rgb32_to_bayer8<orvix::PixelFormat::BGGR8> {};
    class rgb64_to_RGGB8 : public rgb64_to_bayer8<orvix::PixelFormat::RGGB8> {};
    class rgb64_to_GRBG8 : public rgb64_to_bayer8<orvix::PixelFormat::GRBG8> {};
    class rgb64_to_GBRG8 : public rgb64_to_bayer8<orvix::PixelFormat::GBRG8> {};
    class rgb64_to_BGGR8 : public rgb64_to_bayer8<orvix::PixelFormat::BGGR8> {};
};

} // namespace filter
