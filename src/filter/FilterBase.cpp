/*
 * Holds a table of kernel factories and at most one live kernel. Selection builds that kernel from
 * the first matching entry, and transform then passes it each frame pair along with the filter
 * itself, so a selection must succeed first.
 */
#include "filter/FilterBase.h"

#include <stdexcept>

#include "helper/TextUtil.h"

namespace filter {

FilterBase::FilterBase(const std::wstring& name) : name_(name)
{
    enabled_parameter = addBoolWithDefault(L"Enabled", false, false);
}

FilterBase::~FilterBase()
{
    enabled_parameter.reset();
    current_kernel.reset();
    kernels.clear();
}

bool FilterBase::isEnabled() const
{
    return enabled_parameter && enabled_parameter->getValue();
}

std::vector<int> FilterBase::input_formats() const
{
    std::vector<int> formats;
    formats.reserve(kernels.size());
    for (const KernelEntry& e : kernels)
        formats.push_back(e.in_format);
    return formats;
}

bool FilterBase::select_kernel(int in, int out)
{
    if (current_kernel && current_kernel->in_format == in && current_kernel->out_format == out)
        return true;
    // Dropped before the search, so after a failed selection transform throws instead of running a
    // kernel for the old formats.
    current_kernel.reset();
    for (const KernelEntry& e : kernels) {
        if (e.in_format == in && e.out_format == out) {
            current_kernel = e.factory();
            return true;
        }
    }
    return false;
}

bool FilterBase::select_kernel_for_input(int in)
{
    current_kernel.reset();
    for (const KernelEntry& e : kernels) {
        // Registration order decides the output format: Converter adds rgb24_to_rgb32 before
        // rgb24_to_mono8, so RGB24 input selects RGB32 output.
        if (e.in_format == in) {
            current_kernel = e.factory();
            return true;
        }
    }
    return false;
}

void FilterBase::transform(const kelpix::image_descriptor& in, const kelpix::image_descriptor& out)
{
    if (!current_kernel)
        throw std::runtime_error("No Kernel available in Filter: " + helper::toUtf8(name_));
    current_kernel->transform(*this, in, out);
}

} // namespace filter
