#pragma once
#include <stdexcept>

namespace orvix {

// Drawing and back-end failures (invalid font, blend mode, texture format, shader parameter type ...).
class GraphicsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace orvix
