#pragma once
#include "orvix/Vec2.h"
#include <array>
#include <memory>
#include <string>

namespace orvix {

// One uniform of a GPU program; every set stores the value and marks the parameter dirty until it is sent.
class ShaderParam {
public:
    virtual ~ShaderParam() = default;
    virtual bool isDirty() const = 0;
    virtual std::string name() const = 0;
    virtual void set(int value) = 0;
    virtual void set(float value) = 0;
    virtual void set(Vec2<int> value) = 0;
    virtual void set(float x, float y) = 0;
    virtual void set(const std::array<float, 3>& value) = 0;
    virtual void set(float x, float y, float z) = 0;
    virtual void set(const std::array<float, 4>& value) = 0;
    virtual void set(float x, float y, float z, float w) = 0;
    // A 4x4 matrix, column-major.
    virtual void set(const float* matrix16) = 0;
};

class Shader {
public:
    virtual ~Shader() = default;
    // Empty when the program has no active uniform of that name.
    virtual std::shared_ptr<ShaderParam> getParameter(const std::string& name) = 0;
};

} // namespace orvix
