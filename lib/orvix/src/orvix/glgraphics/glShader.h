#pragma once
#include "orvix/Shader.h"
#include <memory>
#include <string>
#include <vector>

namespace orvix::OpenGL {

class glShaderParam : public ShaderParam {
public:
    glShaderParam(std::string name, int location, int textureUnit, unsigned uniformType);

    bool isDirty() const override { return dirty_; }
    std::string name() const override { return name_; }
    void set(int value) override;
    void set(float value) override;
    void set(Vec2<int> value) override;
    void set(float x, float y) override;
    void set(const std::array<float, 3>& value) override;
    void set(float x, float y, float z) override;
    void set(const std::array<float, 4>& value) override;
    void set(float x, float y, float z, float w) override;
    void set(const float* matrix16) override;

    int location() const { return location_; }
    int textureUnit() const { return textureUnit_; }
    unsigned uniformType() const { return uniformType_; }
    // Sends the value when dirty (samplers always send their unit); throws for an unsupported type.
    void send();

private:
    template <typename T> void store(const T* values, int count);

    bool dirty_ = false;
    std::string name_;
    int location_;
    int textureUnit_;
    unsigned uniformType_;
    alignas(16) unsigned char value_[64] = {};
};

// A linked GL program with its active uniforms.
class glShader : public Shader {
public:
    // Compiles both stages with the version prefix of desktop GL or GL ES; throws with the GL log on failure.
    glShader(bool isES, const std::string& vertexText, const std::string& fragmentText);
    ~glShader() override;
    glShader(const glShader&) = delete;
    glShader& operator=(const glShader&) = delete;

    std::shared_ptr<ShaderParam> getParameter(const std::string& name) override;
    unsigned program() const { return program_; }
    const std::vector<std::shared_ptr<glShaderParam>>& parameters() const { return parameters_; }
    bool anyDirty() const;
    void sendParameters();

private:
    std::vector<std::shared_ptr<glShaderParam>> parameters_;
    unsigned program_ = 0;
};

} // namespace orvix::OpenGL
