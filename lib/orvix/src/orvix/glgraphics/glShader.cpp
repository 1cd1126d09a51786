/*
 * Compiles shader text into a GL program and feeds its uniforms. Construction compiles two stages,
 * links them and lists the active uniforms as parameters. Callers look a parameter up by name and
 * set it, which only stores bytes and marks them dirty. GL sees the value when sendParameters
 * runs; glUniform calls act on the program in use, so this one must be current at that point.
 */
#include "orvix/glgraphics/glShader.h"
#include "orvix/GraphicsError.h"
#include <GL/glew.h>
#include <cstring>
#include <fmt/format.h>
#include <stdexcept>

namespace orvix::OpenGL {

namespace {
GLuint compileStage(GLenum kind, bool isES, const std::string& text)
{
    // GLSL wants #version ahead of all other code, so it is the first string and the stage text
    // must not bring its own. Only desktop GL gets the DEBAYER_FILTERING_ENABLED define.
    const char* sources[3] = {isES ? "#version 300 es \n" : "#version 330 \n",
                              isES ? "\n" : "#define DEBAYER_FILTERING_ENABLED\n", text.c_str()};
    const GLuint stage = glCreateShader(kind);
    glShaderSource(stage, 3, sources, nullptr);
    glCompileShader(stage);
    GLint ok = GL_FALSE;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(stage, sizeof(log), nullptr, log);
        glDeleteShader(stage);
        throw std::runtime_error(std::string("ERROR::SHADER_COMPILATION_ERROR:\n") + log);
    }
    return stage;
}
} // namespace

glShaderParam::glShaderParam(std::string name, int location, int textureUnit, unsigned uniformType)
    : name_(std::move(name)), location_(location), textureUnit_(textureUnit), uniformType_(uniformType)
{
}

// value_ has 64 bytes, exactly the 16 floats of a matrix. No type is kept with the bytes, and send
// reads them by the uniform's declared type, so the setter must match it: an int 1 stored for a
// float uniform would arrive as about 1.4e-45.
template <typename T> void glShaderParam::store(const T* values, int count)
{
    std::memcpy(value_, values, sizeof(T) * std::size_t(count));
    dirty_ = true;
}

void glShaderParam::set(int value)
{
    store(&value, 1);
}

void glShaderParam::set(float value)
{
    store(&value, 1);
}

void glShaderParam::set(Vec2<int> value)
{
    const int v[2] = {value.x, value.y};
    store(v, 2);
}

void glShaderParam::set(float x, float y)
{
    const float v[2] = {x, y};
    store(v, 2);
}

void glShaderParam::set(const std::array<float, 3>& value)
{
    store(value.data(), 3);
}

void glShaderParam::set(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    store(v, 3);
}

void glShaderParam::set(const std::array<float, 4>& value)
{
    store(value.data(), 4);
}

void glShaderParam::set(float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    store(v, 4);
}

// Needs 16 readable floats in column-major order, as send passes GL_FALSE for the transpose flag.
void glShaderParam::set(const float* matrix16)
{
    store(matrix16, 16);
}

void glShaderParam::send()
{
    // The unit was fixed when the program was built; a value set on a sampler is not used.
    if (uniformType_ == GL_SAMPLER_2D) {
        glUniform1i(location_, textureUnit_);
        return;
    }
    if (!dirty_)
        return;
    // A value of an unsupported type is dropped, so that it does not fail every later draw again.
    dirty_ = false;
    const auto* f = reinterpret_cast<const GLfloat*>(value_);
    switch (uniformType_) {
    case GL_INT: {
        GLint i;
        std::memcpy(&i, value_, sizeof(i));
        glUniform1i(location_, i);
        break;
    }
    case GL_FLOAT:
        glUniform1f(location_, f[0]);
        break;
    case GL_FLOAT_VEC2:
        glUniform2fv(location_, 1, f);
        break;
    case GL_FLOAT_VEC3:
        glUniform3fv(location_, 1, f);
        break;
    case GL_FLOAT_VEC4:
        glUniform4fv(location_, 1, f);
        break;
    case GL_FLOAT_MAT4:
        glUniformMatrix4fv(location_, 1, GL_FALSE, f);
        break;
    default:
        throw GraphicsError("Unknown ShaderParameter-Type.");
    }
}

glShader::glShader(bool isES, const std::string& vertexText, const std::string& fragmentText)
{
    const GLuint vertex = compileStage(GL_VERTEX_SHADER, isES, vertexText);
    GLuint fragment = 0;
    try {
        fragment = compileStage(GL_FRAGMENT_SHADER, isES, fragmentText);
    } catch (...) {
        // Nothing owns the vertex stage yet, and the destructor does not run for a constructor
        // that throws.
        glDeleteShader(vertex);
        throw;
    }
    program_ = glCreateProgram();
    glAttachShader(program_, vertex);
    glAttachShader(program_, fragment);
    // Attribute locations take effect at the next link, so they are bound before it. The vertex
    // arrays have to use the same numbers.
    glBindAttribLocation(program_, 0, "a_Position");
    glBindAttribLocation(program_, 1, "a_TexCoord0");
    glBindAttribLocation(program_, 2, "a_Color");
    glLinkProgram(program_);
    // The stages are still attached, so GL only marks them here and frees them with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(program_, sizeof(log), nullptr, log);
        glDeleteProgram(program_);
        program_ = 0;
        throw std::runtime_error(fmt::format("ERROR::PROGRAM_LINKING_ERROR of type : {}\n{}\n", "PROGRAM", log));
    }

    GLint count = 0;
    glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &count);
    int samplers = 0;
    for (GLint i = 0; i < count; ++i) {
        char name[256] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program_, GLuint(i), sizeof(name), nullptr, &size, &type, name);
        std::string bare(name);
        // GL reports an array as name[0]; the bare name is kept, so getParameter finds it without
        // the bracket.
        if (const auto bracket = bare.find('['); bracket != std::string::npos)
            bare.resize(bracket);
        const GLint location = glGetUniformLocation(program_, bare.c_str());
        if (location == -1)
            continue;
        // Samplers get units 0, 1, 2 in the order GL lists them. Other uniforms are handed the
        // current count, which send does not read for them.
        parameters_.push_back(std::make_shared<glShaderParam>(bare, location, samplers, type));
        if (type == GL_SAMPLER_2D)
            ++samplers;
    }
}

glShader::~glShader()
{
    if (program_)
        glDeleteProgram(program_);
}

// Gives null for a name that is not active, which includes uniforms the text declares but the GL
// has optimised away.
std::shared_ptr<ShaderParam> glShader::getParameter(const std::string& name)
{
    for (const auto& p : parameters_)
        if (p->name() == name)
            return p;
    return {};
}

bool glShader::anyDirty() const
{
    for (const auto& p : parameters_)
        if (p->isDirty())
            return true;
    return false;
}

void glShader::sendParameters()
{
    // If a send throws, the parameters after it are skipped; the dirty ones go out with the next
    // call, since the rejected one is no longer dirty.
    for (const auto& p : parameters_)
        p->send();
}

} // namespace orvix::OpenGL
