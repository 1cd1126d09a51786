#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ImageUtil/image_descriptor.h"
#include "filter/FilterBase.h"

namespace filter {

// The image filters of one device (Invert, Sobel, BrightnessContrast, Perspective Correction, in this order)
// and the chain that runs the enabled ones, with converter steps where a filter cannot read the format it is
// handed. transform must not overlap with itself (the device controller serialises its frame and snapshot
// passes); filters, save_state and load_state may run on the GUI thread meanwhile.
class FilterPipeline {
public:
    FilterPipeline();
    ~FilterPipeline();
    FilterPipeline(const FilterPipeline&) = delete;
    FilterPipeline& operator=(const FilterPipeline&) = delete;

    std::vector<std::shared_ptr<FilterBase>> filters() const { return filter_list; }
    bool isActive() const { return active.load(); }
    void setActive(bool value) { active.store(value); }

    // Runs the enabled filters from in into out (out holds width x height pixels of its format; frames of
    // different sizes are refused with std::runtime_error). Rows keep their stored order: a bottom-up input gives
    // a bottom-up output.
    // Throws std::runtime_error when no chain of conversions reaches a filter or the output format; the
    // output is then not written.
    void transform(const kelpix::image_descriptor& in, const kelpix::image_descriptor& out);

    // [{"name": ..., "state": {"parameters": ...}}, ...] as compact JSON text, in filter order.
    std::string save_state() const;
    // Sets the parameters of the filters that the text names; a bad element is logged and skipped.
    // Text that is not JSON throws the JSON library's parse error.
    void load_state(std::string text);

    // Name of a device's state file for one filter: "<device>_<filter>_.json", <device> the base every per-camera
    // file has (helper::deviceFileBaseName: what a file name cannot hold replaced, and then a hash of the name).
    static std::string state_file_name(const std::string& unique_name, const FilterBase& filter);
    // The name the file had before the hash was added, only the characters replaced; the same as state_file_name
    // for every name that needed no replacement.
    static std::string legacy_state_file_name(const std::string& unique_name, const FilterBase& filter);

private:
    using Chain = std::vector<std::shared_ptr<FilterBase>>;

    void build_chain(const std::vector<std::shared_ptr<FilterBase>>& enabled, int in_format, int out_format);
    void runFilters(const Chain& steps, const kelpix::image_descriptor& in, const kelpix::image_descriptor& out);
    static void add_conversion(Chain& steps, int from, std::vector<int> candidates);
    static kelpix::image_descriptor make_descriptor(uint32_t width, uint32_t height, int format, uint8_t* data);

    // Frames pass through at most 8 bytes per pixel (RGB64), so the scratch frames need no more.
    const int32_t scratch_bytes_per_pixel = 8;
    int32_t last_input_format = 0;
    int32_t last_output_format = 0;
    std::vector<std::shared_ptr<FilterBase>> filter_list;
    uint32_t last_enabled_mask = 0; // bit i: filter_list[i] was enabled on the last frame
    Chain chain;
    // Why the current configuration has no chain (empty while the chain is good).
    std::string chain_error;
    std::vector<uint8_t> scratch_a;
    std::vector<uint8_t> scratch_b;
    std::atomic<bool> active{false};
};

} // namespace filter
