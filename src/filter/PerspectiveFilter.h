#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "filter/FilterBase.h"

namespace filter::Perspective {

// Top-left input pixel of the 2 x 2 block an output pixel is sampled from.
struct sample_entry {
    int32_t x = 0;
    int32_t y = 0;
};
// Bilinear weights in sixteenths: left + right = 16, top + bottom = 16. All zero gives black.
struct weight_entry {
    int16_t left = 0;
    int16_t right = 0;
    int16_t top = 0;
    int16_t bottom = 0;
};

// Table builder for negative strengths: the sample point lies on the line from the centre through the pixel at
// (1 + k * rho^2) * (0.98 - k) times the pixel's distance (rho normalised by the frame's half diagonal). Points
// outside the usable area get the entry (0, 0) with zero weights. Both tables hold at least w * h entries.
void build_polynomial_map(int w, int h, sample_entry* coords, weight_entry* weights, float k, float unused, float ox,
                          float oy);
// Table builder for positive strengths: the sample point lies at atan(r) / r of the pixel's distance, with
// r = distance * k / (2 R).
void build_atan_map(int w, int h, sample_entry* coords, weight_entry* weights, float k, float ox, float oy);
// Resamples an RGB32 frame through the tables (integer arithmetic); alpha comes out opaque. Each frame is
// addressed with its own stride.
void remap_bilinear_rgb32(const uint8_t* src, uint32_t src_stride, uint8_t* dst, uint32_t dst_stride, int width,
                          int height, const sample_entry* coords, const weight_entry* weights);

// Radial remap of RGB32 frames about an adjustable centre ("Strength" -64..128 chooses the law and amount,
// "Vertical Offset" and "Horizontal Offset" -0.5..0.5 move the centre). The tables are rebuilt on the frame
// thread when the size or a setting changed; settings may be written from any thread.
class PerspectiveFilter : public FilterBase {
public:
    PerspectiveFilter();
    ~PerspectiveFilter() override;

    void transform(const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;

    class Kernel_RGB32 : public FilterKernel {
    public:
        Kernel_RGB32() : FilterKernel(2, 2) {}
        void transform(FilterBase& f, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out) override;
    };

    const std::vector<sample_entry>& samples() const { return sample_map; }
    const std::vector<weight_entry>& weights() const { return weight_map; }

private:
    void settings_changed();

    float horizontal_offset = 0;
    float vertical_offset = 0;
    bool maps_dirty = true;
    int64_t strength = 0;
    int32_t map_width = 0;
    int32_t map_height = 0;
    // The strength the tables were last made for; the kernel follows the tables, not the live parameter, so a
    // change arriving mid-frame never pairs a new strength with old tables.
    int64_t applied_strength = 0;
    std::vector<sample_entry> sample_map;
    std::vector<weight_entry> weight_map;
    std::mutex settings_mutex;
};

} // namespace filter::Perspective
