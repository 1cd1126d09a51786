#include "vyn/VYNException.h"

namespace vyn {

const char* VYNException::what() const noexcept
{
    try {
        text_ = error_.message();
    } catch (...) {
        text_.clear();
    }
    return text_.c_str();
}

} // namespace vyn
