/*
 * Runs a frame through the enabled filters, with converter steps between neighbours whose pixel
 * formats do not match. transform compares the formats and the enabled set with those of the last
 * frame and has build_chain make a new list of steps only when something changed; runFilters then
 * passes the frame along that list through two alternating scratch buffers. A failed build is
 * remembered with its message, so later frames of the same kind fail at once without another
 * search. Filter parameters travel separately as JSON, matched by filter name.
 */
#include "filter/FilterPipeline.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <stdexcept>

#include "ImageUtil/PixelFormatTables.h"
#include "ImageUtil/profile_scope.h"
#include "filter/BrightnessContastFilter.h"
#include "filter/Converter.h"
#include "filter/InvertFilter.h"
#include "filter/PerspectiveFilter.h"
#include "filter/SobelFilter.h"
#include "helper/FileUtil.h"
#include "helper/TextUtil.h"
#include "orvix/PixelFormat.h"

namespace filter {

FilterPipeline::FilterPipeline()
{
    // The position here is the running order, the order in save_state and the bit number in
    // transform's mask. The list does not change again until destruction, so other threads can
    // walk it while frames run.
    filter_list.push_back(std::make_shared<InvertFilter>());
    filter_list.push_back(std::make_shared<SobelFilter>());
    filter_list.push_back(std::make_shared<BrightnessContastFilter>());
    filter_list.push_back(std::make_shared<Perspective::PerspectiveFilter>());
}

FilterPipeline::~FilterPipeline()
{
    scratch_b.clear();
    scratch_a.clear();
    // The chain shares ownership of the filters, so it lets go before filter_list does; a filter
    // then outlives the pipeline only if a caller kept a pointer from filters().
    chain.clear();
    filter_list.clear();
}

kelpix::image_descriptor FilterPipeline::make_descriptor(uint32_t width, uint32_t height, int format, uint8_t* data)
{
    kelpix::image_descriptor d;
    d.format = format;
    d.width = width;
    d.height = height;
    d.stride = width * static_cast<uint32_t>(ImageUtil::bytes_per_pixel(format));
    d.data = data;
    return d;
}

void FilterPipeline::add_conversion(Chain& steps, int from, std::vector<int> candidates)
{
    // Each conversion gets its own converter, because the kernel selected in it must last as long
    // as the chain, and one chain can hold several conversions.
    auto converter = std::make_shared<Converter>();
    int last = 0;
    for (int c : candidates) {
        last = c;
        // Candidates are tried in the given order and the first one reachable wins. If none is,
        // steps is left as it was and the message names just the last candidate.
        if (converter->select_kernel(from, c)) {
            steps.push_back(converter);
            return;
        }
    }
    throw std::runtime_error("Failed to convert from " + orvix::pixel_format_name(orvix::PixelFormat(from)) + " to " +
                             orvix::pixel_format_name(orvix::PixelFormat(last)) + ". No suitable converter exists.");
}

void FilterPipeline::build_chain(const std::vector<std::shared_ptr<FilterBase>>& enabled, int in_format, int out_format)
{
    Chain steps;
    if (!enabled.empty()) {
        const auto& first = enabled.front();
        const auto formats = first->input_formats();
        if (std::find(formats.begin(), formats.end(), in_format) != formats.end()) {
            first->select_kernel_for_input(in_format);
        } else {
            add_conversion(steps, in_format, formats);
            first->select_kernel_for_input(steps.back()->output_format());
        }
        for (std::size_t i = 1; i < enabled.size(); ++i) {
            // The previous filter is appended before its successor's format is settled, so that a
            // converter can land between the two. With Invert and Perspective Correction enabled
            // and RGB24 at both ends, the chain becomes Invert, converter to RGB32, Perspective
            // Correction, converter to RGB24, provided the converter has those kernels.
            steps.push_back(enabled[i - 1]);
            const int f = enabled[i - 1]->output_format();
            if (!enabled[i]->select_kernel_for_input(f)) {
                add_conversion(steps, f, enabled[i]->input_formats());
                enabled[i]->select_kernel_for_input(steps.back()->output_format());
            }
        }
        steps.push_back(enabled.back());
        if (out_format != enabled.back()->output_format())
            add_conversion(steps, enabled.back()->output_format(), {out_format});
    }
    chain = std::move(steps);
}

void FilterPipeline::transform(const kelpix::image_descriptor& in, const kelpix::image_descriptor& out)
{
    // Every kernel walks the input's size through the output: a smaller output would be overrun.
    if (in.width != out.width || in.height != out.height)
        throw std::runtime_error("FilterPipeline::transform: input and output frames differ in size");
    // The switches are read once per frame into a mask; the list of enabled filters is only needed to rebuild.
    uint32_t enabled_mask = 0;
    for (std::size_t i = 0; i < filter_list.size(); ++i)
        if (filter_list[i]->isEnabled())
            enabled_mask |= 1u << i;
    const bool rebuild =
        in.format != last_input_format || out.format != last_output_format || enabled_mask != last_enabled_mask;
    // Stored before the build so that a failing set of filters is remembered too; the catch block
    // does the same for the formats. The next identical frame then takes the chain_error branch.
    last_enabled_mask = enabled_mask;
    if (rebuild) {
        try {
            std::vector<std::shared_ptr<FilterBase>> enabled;
            for (std::size_t i = 0; i < filter_list.size(); ++i)
                if (enabled_mask & (1u << i))
                    enabled.push_back(filter_list[i]);
            build_chain(enabled, in.format, out.format);
            chain_error.clear();
        } catch (const std::exception& e) {
            // Filters earlier in the aborted chain have already re-selected their kernels, so the previous chain
            // can no longer run safely: drop it and refuse this configuration until something changes.
            chain.clear();
            chain_error = e.what();
            last_input_format = in.format;
            last_output_format = out.format;
            throw;
        }
    } else if (!chain_error.empty()) {
        throw std::runtime_error(chain_error);
    }
    runFilters(chain, in, out);
    last_input_format = in.format;
    last_output_format = out.format;
}

void FilterPipeline::runFilters(const Chain& steps, const kelpix::image_descriptor& in,
                                const kelpix::image_descriptor& out)
{
    helper::profile_scope scope("FilterPipeline::runFilters");
    // Read once per frame, so switching it off midway lets the current frame finish. While
    // inactive, out is left unwritten.
    if (!active.load())
        return;
    const std::size_t n = steps.size();
    if (n == 0)
        return;
    // A lone step is a filter, since build_chain adds converters only next to one, and it needs no
    // scratch frame.
    if (n == 1) {
        steps.front()->transform(in, out);
        return;
    }
    // Widened before multiplying, so large frames do not wrap at 32 bits; 640 x 480 needs
    // 2,457,600 bytes in any format. Both resizes must come before data() is taken, since growing
    // a vector can move its storage.
    const std::size_t needed = std::size_t(in.width) * in.height * scratch_bytes_per_pixel;
    if (scratch_a.size() != needed)
        scratch_a.resize(needed);
    // Two steps have a single frame between them, so the second buffer is needed only from three
    // steps on.
    if (n > 2 && scratch_b.size() != needed)
        scratch_b.resize(needed);
    uint8_t* cur = scratch_a.data();
    uint8_t* other = scratch_b.data();
    // The first step reads the caller's frame and the last writes the caller's frame, each with its own stride;
    // only the frames in between are packed scratch frames. Filters keep the stored row order, so a converter
    // in front must too (it would otherwise turn a bottom-up frame upright, and the picture would flip whenever
    // a filter that needs a conversion is switched on).
    kelpix::image_descriptor src = in;
    src.format = steps.front()->input_format();
    src.bottom_up = false;
    for (std::size_t k = 0; k < n; ++k) {
        const auto& step = steps[k];
        if (k + 1 == n) {
            kelpix::image_descriptor dst = out;
            dst.format = step->output_format();
            step->transform(src, dst);
        } else {
            const auto dst = make_descriptor(in.width, in.height, step->output_format(), cur);
            step->transform(src, dst);
            // The frame just written becomes the next input, and the swap keeps the next output
            // off it. Four steps go from in to a, a to b, b to a, and a to out.
            src = dst;
            std::swap(cur, other);
        }
    }
}

std::string FilterPipeline::save_state() const
{
    nlohmann::json states = nlohmann::json::array();
    for (const auto& f : filter_list) {
        nlohmann::json entry;
        entry["name"] = helper::toUtf8(f->name());
        // toJson returns text; parsing it nests the state as JSON instead of as a quoted string.
        entry["state"] = nlohmann::json::parse(f->toJson());
        states.push_back(std::move(entry));
    }
    return states.dump();
}

void FilterPipeline::load_state(std::string text)
{
    // A syntax error leaves here before any filter has been touched.
    const nlohmann::json parsed = nlohmann::json::parse(text);
    std::vector<nlohmann::json> elements;
    if (parsed.is_array() || parsed.is_object()) {
        // For an object this walks the values and ignores the keys.
        for (const auto& item : parsed)
            elements.push_back(item);
    } else if (!parsed.is_null()) {
        elements.push_back(parsed);
    }
    for (const auto& element : elements) {
        std::string label;
        try {
            if (!element.is_object() || !element.contains("name"))
                continue;
            label = element.at("name").get<std::string>();
            if (!element.contains("state"))
                continue;
            const std::wstring name = helper::toWide(label);
            for (const auto& f : filter_list) {
                // A name that matches no filter is passed over without a log entry. If a name
                // occurs twice, the later state is applied after the earlier one.
                if (f->name() == name) {
                    f->fromJson(element.at("state").dump());
                    break;
                }
            }
        } catch (const std::exception& e) {
            // Caught per element so that the remaining ones still load; without a readable name
            // the exception text is logged instead.
            spdlog::error("Failed to deserialize filter: {0}", label.empty() ? std::string(e.what()) : label);
        }
    }
}

std::string FilterPipeline::state_file_name(const std::string& unique_name, const FilterBase& filter)
{
    return helper::toUtf8(helper::deviceFileBaseName(unique_name)) + "_" + helper::toUtf8(filter.name()) + "_.json";
}

std::string FilterPipeline::legacy_state_file_name(const std::string& unique_name, const FilterBase& filter)
{
    std::string safe = unique_name;
    for (char& c : safe) {
        // Unsigned, so that UTF-8 bytes from 0x80 up do not count as control characters where char
        // is signed. "Cam:1" with Invert gives "Cam_1_Invert_.json".
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' ||
            c == '?' || c == '*')
            c = '_';
    }
    return safe + "_" + helper::toUtf8(filter.name()) + "_.json";
}

} // namespace filter
