#include "orvix/glgraphics/glGraphics.h"

#include "orvix/GraphicsError.h"
#include "orvix/glgraphics/GlSupport.h"
#include "orvix/glgraphics/ShaderSources.h"
#include "orvix/glgraphics/glImage.h"
#include "orvix/glgraphics/glShader.h"
#include <GL/glew.h>
#include <threadmarks/LibraryAccess.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <spdlog/spdlog.h>

namespace orvix::OpenGL {

namespace {
constexpr uint32_t DIRTY_VIEWPORT = 0x01;
constexpr uint32_t DIRTY_CLIP = 0x02;
constexpr uint32_t DIRTY_BLEND = 0x04;
constexpr uint32_t DIRTY_FILTER = 0x08;
constexpr uint32_t DIRTY_TARGET = 0x20;
constexpr uint32_t DIRTY_PROGRAM = 0x40;
constexpr unsigned kMaxVertices = 1024;

// Prints what the GL reported; bounded, because a lost context may keep answering with an error.
void drainErrors()
{
    for (int i = 0; i < 64; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            return;
        switch (error) {
        case GL_INVALID_ENUM:
            std::printf("GLError: GL_INVALID_ENUM\n");
            break;
        case GL_INVALID_VALUE:
            std::printf("GLError: GL_INVALID_VALUE\n");
            break;
        case GL_INVALID_OPERATION:
            std::printf("GLError: GL_INVALID_OPERATION\n");
            break;
        case GL_OUT_OF_MEMORY:
            std::printf("GLError: GL_OUT_OF_MEMORY\n");
            break;
        default:
            std::printf("GLError: Unknown id %d\n", int(error));
            break;
        }
    }
}

std::string glString(GLenum name)
{
    if (const GLubyte* text = glGetString(name))
        return reinterpret_cast<const char*>(text);
    switch (glGetError()) {
    case GL_INVALID_ENUM:
        return "(Error) GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "(Error) GL_INVALID_VALUE";
    default:
        return "(Error) Unknown";
    }
}

bool directFormat(int format)
{
    return format == RGB24 || format == RGB32 || format == RGB64 || format == MONO8 || format == MONO16;
}

template <typename... V> void setUniform(glShader& program, const char* name, V... values)
{
    if (auto param = program.getParameter(name))
        param->set(values...);
}
} // namespace

bool glGraphics::detectES(const std::string& version, const std::string& renderer, const std::string& vendor)
{
    return version.find("OpenGL ES") != std::string::npos || renderer.find("V3D 7.1") != std::string::npos ||
           vendor.find("Broadcom") != std::string::npos;
}

namespace {
std::atomic<int> g_textureSizeLimit{0};
}

void glGraphics::setTextureSizeLimit(int limit)
{
    g_textureSizeLimit.store(limit);
}

glGraphics::glGraphics()
{
    try {
        detail::initGlew();
    } catch (const std::exception& e) {
        spdlog::error("glGraphics::glGraphics - {}", e.what());
        throw;
    }

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    if (const int limit = g_textureSizeLimit.load(); limit > 0 && limit < maxTextureSize_)
        maxTextureSize_ = limit;
    info_.vendor = glString(GL_VENDOR);
    info_.renderer = glString(GL_RENDERER);
    info_.version = glString(GL_VERSION);
    info_.shadingLanguageVersion = glString(GL_SHADING_LANGUAGE_VERSION);
    if (info_.shadingLanguageVersion.rfind("(Error)", 0) == 0)
        throw std::runtime_error("Incompatible OpenGL drivers. When running on a Windows on ARM device, please "
                                 "install Microsoft's OpenCL, OpenGL, and Vulkan Compatibility Pack.");
    spdlog::info("GL_VENDOR: {}", info_.vendor);
    spdlog::info("GL_RENDERER: {}", info_.renderer);
    spdlog::info("GL_VERSION: {}", info_.version);
    spdlog::info("GLSL_VERSION: {}", info_.shadingLanguageVersion);
    spdlog::info("GL_MAX_TEXTURE_SIZE: {}", maxTextureSize_);
    isES_ = detectES(info_.version, info_.renderer, info_.vendor);
    spdlog::info("Is OpenGL ES: {}", isES_);

    for (auto& v : vertices_)
        v = Vertex{0, 0, 0, 0, 255, 255, 255, 255};
    glGenBuffers(1, &vbo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    drainErrors();
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    drainErrors();
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, u)));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          reinterpret_cast<void*>(offsetof(Vertex, r)));
    drainErrors();
    for (unsigned k = 0; k < kMaxVertices / 4; ++k) {
        const uint16_t base = uint16_t(4 * k);
        const uint16_t quad[6] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                  base, uint16_t(base + 2), uint16_t(base + 3)};
        std::copy(quad, quad + 6, indices_ + 6 * k);
    }
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    threadmarks::libraryReads(indices_, sizeof(indices_));
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices_), indices_, GL_DYNAMIC_DRAW);
    drainErrors();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    drainErrors();

    colorProgram_ = std::make_shared<glShader>(isES_, detail::colorVertexText, detail::colorFragmentText);
    currentProgram_ = imageProgramFor(RGB32).shader.get();
    batchImage_ = nullptr;
    transform_ = Transform{};
    setClip(0, 0, 0, 0);
    setViewport(0, 0, 0, 0);
    setColor(255, 255, 255);
    setAlpha(1);
    setBlendMode(BLEND_NONE);
    setFilterMode(3);
    dirty_ |= 0x4F;
    drainErrors();
}

glGraphics::~glGraphics()
{
    if (vao_)
        glDeleteVertexArrays(1, &vao_);
    if (vbo_)
        glDeleteBuffers(1, &vbo_);
    if (ibo_)
        glDeleteBuffers(1, &ibo_);
    currentProgram_ = nullptr;
    colorProgram_.reset();
    for (auto& program : imagePrograms_)
        program.shader.reset();
}

glGraphics::ImageProgram& glGraphics::imageProgramFor(PixelFormat format)
{
    const int family = detail::imageProgramFamily(format);
    const bool filtered = family >= 3 && filterMode_ == 3;
    ImageProgram& program = imagePrograms_[family * 2 + (filtered ? 1 : 0)];
    if (!program.shader) {
        std::string text = "#define FAMILY " + std::to_string(family) + "\n";
        if (filtered)
            text += "#define FILTERED\n";
        program.shader = std::make_shared<glShader>(isES_, detail::imageVertexText, text + detail::imageFragmentText);
    }
    return program;
}

Image* glGraphics::newImage(int width, int height, PixelFormat format, int type)
{
    return new glImage(width, height, format, type);
}

double glGraphics::drawCostNs(DrawKind kind, PixelFormat format, double pixels, double rows) const
{
    if (kind != DrawKind::Image || directFormat(format))
        return GraphicsDriver::drawCostNs(kind, format, pixels, rows);
    // Measured with Mesa's llvmpipe: 8- and 16-bit mosaics and YUV 140 to 160 ns a pixel, packed layouts 290.
    const bool packed = format >= MONO12_PACKED && format != YCBCR411_CBYYCRYY && format != YCBCR411;
    return 250.0 + pixels * (packed ? 320.0 : 160.0);
}

std::shared_ptr<Image> glGraphics::createImage(int width, int height, PixelFormat format, int type)
{
    return std::make_shared<glImage>(width, height, format, type);
}

void glGraphics::flush()
{
    if (dirty_ & DIRTY_TARGET) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_ ? framebuffer_ : detail::windowFramebuffer());
        dirty_ &= ~DIRTY_TARGET;
    }
    if (dirty_ & DIRTY_VIEWPORT) {
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        const float w = viewport_[2] > 0 ? float(viewport_[2]) : 1.0f;
        const float h = viewport_[3] > 0 ? float(viewport_[3]) : 1.0f;
        // Rows of a render target are stored bottom-up like every texture, so that the image reads upright when
        // it is drawn later; the window's rows are shown top-down.
        const float flip = framebuffer_ ? -1.0f : 1.0f;
        const float ortho[16] = {2 / w, 0, 0, 0, 0, -2 / h * flip, 0, 0, 0, 0, -1, 0, -1, flip, -0.0f, 1};
        std::copy(ortho, ortho + 16, projection_);
        dirty_ &= ~DIRTY_VIEWPORT;
    }
    if (dirty_ & DIRTY_CLIP) {
        if (std::equal(clip_, clip_ + 4, viewport_)) {
            glDisable(GL_SCISSOR_TEST);
        } else {
            glEnable(GL_SCISSOR_TEST);
            const int y = framebuffer_ ? clip_[1] : viewport_[3] - clip_[1] - clip_[3];
            glScissor(clip_[0], y, std::max(clip_[2], 0), std::max(clip_[3], 0));
        }
        dirty_ &= ~DIRTY_CLIP;
    }
    if (vertexCount_ == 0)
        return;

    // A batch that cannot be drawn is dropped, so that one bad state does not fail every later frame with it.
    if (dirty_ & DIRTY_BLEND) {
        switch (blendMode_) {
        case 0:
            glDisable(GL_BLEND);
            break;
        case 1:
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            break;
        case 2:
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            break;
        case 3:
            glEnable(GL_BLEND);
            glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
            break;
        default:
            vertexCount_ = 0;
            throw GraphicsError("Invalid BlendMode.");
        }
        dirty_ &= ~DIRTY_BLEND;
    }
    if (currentProgram_->anyDirty())
        dirty_ |= DIRTY_PROGRAM;
    if (dirty_ & DIRTY_PROGRAM) {
        dirty_ &= ~DIRTY_PROGRAM;
        glUseProgram(currentProgram_->program());
        setUniform(*currentProgram_, "r_proj", static_cast<const float*>(projection_));
        setUniform(*currentProgram_, "r_view", static_cast<const float*>(view_));
        try {
            currentProgram_->sendParameters();
        } catch (...) {
            vertexCount_ = 0;
            throw;
        }
    }
    if (batchImage_) {
        const GLint filter = directFormat(batchImage_->pixelFormat()) && filterMode_ == 3 ? GL_LINEAR : GL_NEAREST;
        for (unsigned i = 0; batchImage_->textureId(i) != 0; ++i) {
            glActiveTexture(GL_TEXTURE0 + i);
            glBindTexture(GL_TEXTURE_2D, batchImage_->textureId(i));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        }
        glActiveTexture(GL_TEXTURE0);
        dirty_ &= ~DIRTY_FILTER;
    }
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The driver copies the vertices before the call returns.
    threadmarks::libraryReads(vertices_, vertexCount_ * sizeof(Vertex));
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount_ * sizeof(Vertex)), vertices_, GL_DYNAMIC_DRAW);
    if (primitive_ != GL_TRIANGLES) {
        vertexCount_ = 0;
        throw GraphicsError("Invalid primitive type.");
    }
    glDrawElements(GL_TRIANGLES, GLsizei(vertexCount_ / 4 * 6), GL_UNSIGNED_SHORT, nullptr);
    ++drawCalls_;
    vertexCount_ = 0;
}

void glGraphics::finish()
{
    // The frame's last batch is drawn in red at full alpha; the caller's colour is kept for what follows.
    uint8_t saved[4];
    std::copy(color_, color_ + 4, saved);
    setColor(255, 0, 0);
    setAlpha(1);
    flush();
    glFinish();
    std::copy(saved, saved + 4, color_);
}

void glGraphics::clear(float r, float g, float b)
{
    flush();
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void glGraphics::setRenderTarget(Image* image)
{
    const auto* target = dynamic_cast<glImage*>(image);
    const unsigned fb = target ? target->framebuffer() : 0u;
    if (fb == framebuffer_)
        return;
    flush();
    framebuffer_ = fb;
    dirty_ |= DIRTY_TARGET | DIRTY_VIEWPORT | DIRTY_CLIP;
}

void glGraphics::setViewport(int x, int y, int width, int height)
{
    flush();
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
    dirty_ |= DIRTY_PROGRAM | DIRTY_VIEWPORT | DIRTY_CLIP;
}

void glGraphics::setClip(int x, int y, int width, int height)
{
    flush();
    clip_[0] = x;
    clip_[1] = y;
    clip_[2] = width;
    clip_[3] = height;
    dirty_ |= DIRTY_VIEWPORT | DIRTY_CLIP;
}

void glGraphics::setTransform(const Transform& transform)
{
    transform_ = transform;
}

void glGraphics::setFilterMode(int mode)
{
    if (mode == filterMode_)
        return;
    flush();
    filterMode_ = mode;
    dirty_ |= DIRTY_FILTER;
}

void glGraphics::setBlendMode(int mode)
{
    if (mode == blendMode_)
        return;
    flush();
    blendMode_ = mode;
    dirty_ |= DIRTY_BLEND;
}

void glGraphics::setAlpha(float alpha)
{
    color_[3] = uint8_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
}

void glGraphics::setColor(float r, float g, float b)
{
    color_[0] = uint8_t(std::clamp(r, 0.0f, 255.0f));
    color_[1] = uint8_t(std::clamp(g, 0.0f, 255.0f));
    color_[2] = uint8_t(std::clamp(b, 0.0f, 255.0f));
}

void glGraphics::useProgram(glShader* program)
{
    if (program == currentProgram_)
        return;
    flush();
    currentProgram_ = program;
    dirty_ |= DIRTY_PROGRAM;
    glUseProgram(program->program());
}

void glGraphics::prepareImage(glImage* image)
{
    const PixelFormat format = image->pixelFormat();
    ImageProgram& entry = imageProgramFor(format);
    useProgram(entry.shader.get());
    if (vertexCount_ > 0 && batchImage_ != image)
        flush();
    glShader& program = *entry.shader;
    if (format != entry.sentFormat) {
        entry.sentFormat = format;
        setUniform(program, "_pixelformat", int(format));
        const int phase = bayer_phase(format);
        if (phase >= 0)
            setUniform(program, "_firstRed", float(phase & 1), float(phase >> 1));
    }
    if (format >= 5 && !directFormat(format)) {
        const Vec2<int> size = image->size();
        if (size.x != entry.sentWidth || size.y != entry.sentHeight) {
            entry.sentWidth = size.x;
            entry.sentHeight = size.y;
            setUniform(program, "_width", float(size.x));
            setUniform(program, "_height", float(size.y));
        }
    }
    if (filterMode_ != entry.sentFilterMode) {
        entry.sentFilterMode = filterMode_;
        if (filterMode_ == 1 || filterMode_ == 2)
            setUniform(program, "_filterMode", 0.0f);
        else if (filterMode_ == 3)
            setUniform(program, "_filterMode", 1.0f);
    }
}

glGraphics::Vertex* glGraphics::reserve(unsigned count, glImage* image)
{
    if (primitive_ != GL_TRIANGLES || image != batchImage_ || vertexCount_ + count > kMaxVertices)
        flush();
    primitive_ = GL_TRIANGLES;
    batchImage_ = image;
    Vertex* first = vertices_ + vertexCount_;
    vertexCount_ += count;
    return first;
}

void glGraphics::writeVertex(Vertex& out, float x, float y, float u, float v)
{
    out.x = transform_.mapX(x, y);
    out.y = transform_.mapY(x, y);
    out.u = u;
    out.v = v;
    out.r = color_[0];
    out.g = color_[1];
    out.b = color_[2];
    out.a = color_[3];
}

void glGraphics::drawImageRegion(Image* image, float x, float y, float srcX, float srcY, float width, float height)
{
    auto* img = dynamic_cast<glImage*>(image);
    if (!img)
        return;
    prepareImage(img);
    Vertex* v = reserve(4, img);
    const Vec2<int> size = img->size();
    const float su = size.x > 0 ? 1.0f / float(size.x) : 0.0f;
    const float sv = size.y > 0 ? 1.0f / float(size.y) : 0.0f;
    writeVertex(v[0], x, y, srcX * su, srcY * sv);
    writeVertex(v[1], x + width, y, (srcX + width) * su, srcY * sv);
    writeVertex(v[2], x + width, y + height, (srcX + width) * su, (srcY + height) * sv);
    writeVertex(v[3], x, y + height, srcX * su, (srcY + height) * sv);
}

void glGraphics::drawImage(Image* image, float x, float y)
{
    auto* img = dynamic_cast<glImage*>(image);
    if (!img)
        return;
    prepareImage(img);
    Vertex* v = reserve(4, img);
    const Vec2<float>* corners = img->corners();
    const float* t = img->texRect();
    writeVertex(v[0], x + corners[0].x, y + corners[0].y, t[0], t[1]);
    writeVertex(v[1], x + corners[1].x, y + corners[1].y, t[2], t[1]);
    writeVertex(v[2], x + corners[2].x, y + corners[2].y, t[2], t[3]);
    writeVertex(v[3], x + corners[3].x, y + corners[3].y, t[0], t[3]);
    flush();
}

void glGraphics::drawLine(float x1, float y1, float x2, float y2, float width)
{
    useProgram(colorProgram_.get());
    Vertex* v = reserve(4, nullptr);
    const float X1 = transform_.mapX(x1, y1), Y1 = transform_.mapY(x1, y1);
    const float X2 = transform_.mapX(x2, y2), Y2 = transform_.mapY(x2, y2);
    const float hw = width / 2;
    // The corners are already in target pixels: write them untransformed.
    const Transform saved = transform_;
    transform_ = Transform{};
    if (std::fabs(Y2 - Y1) > std::fabs(X2 - X1)) {
        writeVertex(v[0], X1 - hw, Y1, 0, 0);
        writeVertex(v[1], X1 + hw, Y1, 0, 0);
        writeVertex(v[2], X2 + hw, Y2, 0, 0);
        writeVertex(v[3], X2 - hw, Y2, 0, 0);
    } else {
        writeVertex(v[0], X1, Y1 - hw, 0, 0);
        writeVertex(v[1], X1, Y1 + hw, 0, 0);
        writeVertex(v[2], X2, Y2 + hw, 0, 0);
        writeVertex(v[3], X2, Y2 - hw, 0, 0);
    }
    transform_ = saved;
}

void glGraphics::fillRect(float x, float y, float width, float height)
{
    useProgram(colorProgram_.get());
    Vertex* v = reserve(4, nullptr);
    writeVertex(v[0], x, y, 0, 0);
    writeVertex(v[1], x + width, y, 0, 0);
    writeVertex(v[2], x + width, y + height, 0, 0);
    writeVertex(v[3], x, y + height, 0, 0);
}

std::string glGraphics::name()
{
    const GLubyte* text = glGetString(GL_RENDERER);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

} // namespace orvix::OpenGL
