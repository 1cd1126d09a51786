#pragma once
#include "orvix/GraphicsDriver.h"
#include <cstdint>
#include <memory>
#include <string>

namespace orvix::OpenGL {

class glImage;
class glShader;

// The OpenGL 3.3 core / ES 3.0 drawing driver. Collects quads in one client-side vertex array and draws a batch
// with one call; caches GL state and re-applies what changed. Constructed, used and destroyed on the thread whose
// GL context is current (the GUI thread). Framebuffer 0 stands for the context's default framebuffer.
class glGraphics : public GraphicsDriver {
public:
    glGraphics();
    ~glGraphics() override;
    glGraphics(const glGraphics&) = delete;
    glGraphics& operator=(const glGraphics&) = delete;

    Image* newImage(int width, int height, PixelFormat format, int type) override;
    std::shared_ptr<Image> createImage(int width, int height, PixelFormat format, int type) override;
    bool isValid() override { return true; }
    void flush() override;
    void finish() override;
    void clear(float r, float g, float b) override;
    void setRenderTarget(Image* image) override;
    void setViewport(int x, int y, int width, int height) override;
    void setClip(int x, int y, int width, int height) override;
    void setTransform(const Transform& transform) override;
    void setFilterMode(int mode) override;
    void setBlendMode(int mode) override;
    void setAlpha(float alpha) override;
    void setColor(float r, float g, float b) override;
    void drawImageRegion(Image* image, float x, float y, float srcX, float srcY, float width, float height) override;
    void drawImage(Image* image, float x, float y) override;
    void drawLine(float x1, float y1, float x2, float y2, float width) override;
    void fillRect(float x, float y, float width, float height) override;
    std::string name() override;
    int maxTextureSize() override { return maxTextureSize_; }
    // A software driver's: pictures in a camera's raw layout are decoded for every pixel shown, a mosaic or YUV
    // from several texels, a packed layout from its bits as well.
    double drawCostNs(DrawKind kind, PixelFormat format, double pixels, double rows) const override;
    DriverInfo info() override { return info_; }

    bool isES() const { return isES_; }
    // Colour bytes that the next vertices get (r, g, b, a).
    const uint8_t* colorBytes() const { return color_; }
    // Draw calls issued so far (one per flushed batch).
    unsigned drawCalls() const { return drawCalls_; }

    // Lowers the largest image side that drivers made afterwards report (0: the GL's own limit). Lets tests reach
    // the tiled pictures of very large frames with ordinary frame sizes.
    static void setTextureSizeLimit(int limit);

    // True for an OpenGL ES context, judged from the GL strings.
    static bool detectES(const std::string& version, const std::string& renderer, const std::string& vendor);

private:
    struct Vertex {
        float x, y, u, v;
        uint8_t r, g, b, a;
    };
    Vertex* reserve(unsigned count, glImage* image);
    void useProgram(glShader* program);
    void prepareImage(glImage* image);
    void writeVertex(Vertex& out, float x, float y, float u, float v);
    unsigned windowFramebuffer() const;

    Transform transform_;
    uint32_t dirty_ = 0xFFFFFFFFu;
    unsigned framebuffer_ = 0;
    glImage* batchImage_ = nullptr;
    uint8_t color_[4] = {0, 0, 0, 255};
    int blendMode_ = 0;
    int filterMode_ = 3;
    int viewport_[4] = {0, 0, 0, 0};
    int clip_[4] = {0, 0, 0, 0};
    int maxTextureSize_ = 8192;
    DriverInfo info_;
    Vertex vertices_[1024];
    uint16_t indices_[1536];
    unsigned primitive_ = 4;
    unsigned vertexCount_ = 0;
    unsigned vao_ = 0;
    unsigned vbo_ = 0;
    unsigned ibo_ = 0;
    // One image program per family of pixel formats, made on first use, with the uniforms it was last given.
    struct ImageProgram {
        std::shared_ptr<glShader> shader;
        int sentFormat = 0;
        int sentWidth = 0;
        int sentHeight = 0;
        int sentFilterMode = -1;
    };
    ImageProgram& imageProgramFor(PixelFormat format);
    ImageProgram imagePrograms_[16];
    float projection_[16] = {};
    float view_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::shared_ptr<glShader> colorProgram_;
    glShader* currentProgram_ = nullptr;
    bool isES_ = false;
    unsigned drawCalls_ = 0;
};

} // namespace orvix::OpenGL
