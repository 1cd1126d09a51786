#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ImageUtil/image_descriptor.h"
#include "filter/FilterKernel.h"
#include "helper/ParameterContainer.h"

namespace filter {

// A named filter with parameters (the first is "Enabled") and a table of kernels, one per pair of pixel
// formats. Not locked: selection and transform run on one thread at a time; parameters may be written
// from the GUI thread meanwhile (the parameter model keeps each value whole).
class FilterBase : public helper::ParameterContainer {
public:
    struct KernelEntry {
        int32_t in_format;
        int32_t out_format;
        std::function<std::shared_ptr<FilterKernel>()> factory;
    };

    explicit FilterBase(const std::wstring& name);
    virtual ~FilterBase() = 0;
    FilterBase(const FilterBase&) = delete;
    FilterBase& operator=(const FilterBase&) = delete;

    std::wstring name() const { return name_; }
    bool isEnabled() const;

    // Source formats of every table entry, in registration order, repeats included.
    std::vector<int> input_formats() const;
    // Keeps the current kernel when it already has this pair; else selects the first entry with the pair.
    bool select_kernel(int in, int out);
    // Always releases the current kernel, then selects the first entry reading this format.
    bool select_kernel_for_input(int in);
    // Formats of the current kernel; only valid after a successful selection.
    int input_format() const { return current_kernel->in_format; }
    int output_format() const { return current_kernel->out_format; }
    const std::shared_ptr<FilterKernel>& selected_kernel() const { return current_kernel; }

    // Runs the current kernel; throws std::runtime_error "No Kernel available in Filter: <name>" without one.
    virtual void transform(const kelpix::image_descriptor& in, const kelpix::image_descriptor& out);

protected:
    template <typename K> void add_kernel()
    {
        const auto probe = std::make_shared<K>();
        kernels.push_back({probe->in_format, probe->out_format, [] { return std::make_shared<K>(); }});
    }

private:
    std::wstring name_;
    std::vector<KernelEntry> kernels;
    std::shared_ptr<FilterKernel> current_kernel;
    std::shared_ptr<helper::boolParameter> enabled_parameter;
};

} // namespace filter
