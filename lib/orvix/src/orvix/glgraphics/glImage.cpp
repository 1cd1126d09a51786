/*
 * Keeps an image's pixels in one GL texture in the layout they arrive in. The format is first
 * mapped to a GL layout and a row length in texels, and the storage is made from these. The upload
 * overloads remake the storage when it does not suit the source, then choose a buffer object or
 * client memory as the source and leave the copying to uploadRows. Storage has to be made before a
 * pixel buffer is bound, because the null pointer in createStorage would then mean offset 0 in
 * that buffer.
 */
#include "orvix/glgraphics/glImage.h"
#include "orvix/GraphicsError.h"
#include "orvix/Pixmap.h"
#include "orvix/glgraphics/GlSupport.h"
#include "orvix/glgraphics/Pixelbuffer.h"
#include <GL/glew.h>
#include <algorithm>
#include <cstdint>
#include <string>
#include <threadmarks/LibraryAccess.h>

namespace orvix::OpenGL {

namespace {
// How one texel is handed to GL. bytesPerPixel counts the bytes of a texel, which for packed and
// YUV layouts is 1 and not the size of an image pixel.
struct Storage {
    GLenum format;
    GLenum type;
    int bytesPerPixel;
};

Storage storageFor(PixelFormat format)
{
    switch (format) {
    case RGB24:
        return {GL_RGB, GL_UNSIGNED_BYTE, 3};
    case RGB32:
        return {GL_RGBA, GL_UNSIGNED_BYTE, 4};
    case RGB64:
        return {GL_RGBA, GL_UNSIGNED_SHORT, 8};
    case MONO16:
    case RGGB16:
    case GRBG16:
    case GBRG16:
    case BGGR16:
        return {GL_RED, GL_UNSIGNED_SHORT, 2};
    // A format without a case of its own goes in as single bytes, packed 10 and 12 bit rows
    // included; textureWidthFor widens the row to match.
    default:
        return {GL_RED, GL_UNSIGNED_BYTE, 1};
    }
}

// Binds 0 as the unpack buffer while it lives, so that client-memory uploads read client memory.
struct UnpackBufferBinding {
    explicit UnpackBufferBinding(GLuint buffer) { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer); }
    // Leaves 0 bound, whatever was bound before, also when an exception unwinds the upload.
    ~UnpackBufferBinding() { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0); }
};
} // namespace

int glImage::textureWidthFor(PixelFormat format, int width)
{
    switch (format) {
    case YUV422:
        return 2 * width;
    // Four pixels share five bytes: 4 pixels give (20 + 3) / 4 = 5, and 5 pixels give 28 / 4 = 7,
    // up from 6.25.
    case MONO10P:
    case RGGB10P:
    case GRBG10P:
    case GBRG10P:
    case BGGR10P:
        // A row of pixels that does not end on a byte boundary still needs its last byte.
        return (5 * width + 3) / 4;
    // Two pixels share three bytes, and an odd width rounds up: 5 pixels need 7.5 bytes, and (15 +
    // 1) / 2 gives 8.
    case MONO12_PACKED:
    case MONO12P:
    case RGGB12_PACKED:
    case GRBG12_PACKED:
    case GBRG12_PACKED:
    case BGGR12_PACKED:
    case RGGB12P:
    case GRBG12P:
    case GBRG12P:
    case BGGR12P:
    case YCBCR411_CBYYCRYY:
    case YCBCR411:
        return (3 * width + 1) / 2;
    default:
        return width;
    }
}

glImage::glImage(int width, int height, PixelFormat format, int type)
    : format_(format), type_(type), width_(width), height_(height)
{
    detail::initGlew();
    createStorage(width, height, format);
}

glImage::~glImage()
{
    if (!textures_.empty())
        glDeleteTextures(GLsizei(textures_.size()), textures_.data());
    if (framebuffer_)
        glDeleteFramebuffers(1, &framebuffer_);
}

unsigned glImage::textureId(unsigned index) const
{
    // createStorage makes a single texture, so only index 0 has a name; other indices yield 0,
    // which GL takes as no texture.
    return index < textures_.size() ? textures_[index] : 0u;
}

void glImage::createStorage(int width, int height, PixelFormat format)
{
    // Format and size are checked before the old texture is deleted, so a refused request leaves
    // the image as it was.
    if (format < 1 || format > 31)
        throw GraphicsError("Unknown texture format.");
    const Storage storage = storageFor(format);
    const int texWidth = textureWidthFor(format, width);
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0 && (texWidth > maxSize || height > maxSize))
        throw GraphicsError("Image of " + std::to_string(texWidth) + " x " + std::to_string(height) +
                            " texels exceeds the maximum texture size " + std::to_string(maxSize) + ".");

    if (!textures_.empty())
        glDeleteTextures(GLsizei(textures_.size()), textures_.data());
    textures_.assign(1, 0u);
    glGenTextures(1, textures_.data());
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    // Texels may be raw mosaic or packed bytes, which GL must not blend. The minifying filter has
    // to be set in any case: the texture has no mipmaps, and GL's default filter asks for them.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // unmarked: no pixels are handed over, the texture's store is only allocated.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(storage.format), std::max(texWidth, 1), std::max(height, 1), 0, storage.format,
                 storage.type, nullptr);

    format_ = format;
    width_ = width;
    height_ = height;
    glFormat_ = storage.format;
    glType_ = storage.type;
    bytesPerPixel_ = storage.bytesPerPixel;
    textureWidth_ = texWidth;

    if (type_ == TX_RENDERTARGET) {
        if (framebuffer_)
            glDeleteFramebuffers(1, &framebuffer_);
        // Asked for after the old framebuffer is deleted: GL falls back to 0 when the bound one
        // goes, so the value restored below does not name a deleted framebuffer.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        glGenFramebuffers(1, &framebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures_[0], 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        // Restored before the status is judged, so that the throw does not leave the new
        // framebuffer bound.
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        if (status != GL_FRAMEBUFFER_COMPLETE)
            throw GraphicsError("error creating framebuffer");
        // Drawing stores red first, while the image program reads colour images blue first: swapping on
        // sampling lets a target be drawn like any other image of its format.
        if (storage.format != GL_RED) {
            glBindTexture(GL_TEXTURE_2D, textures_[0]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
        }
    }

    // Corners are in image pixels, not texels: a 12 bit packed image 5 pixels wide has 8 texels a
    // row, but its corners are 5 apart.
    corners_[0] = {0, 0};
    corners_[1] = {float(width), 0};
    corners_[2] = {float(width), float(height)};
    corners_[3] = {0, float(height)};
    texRect_[0] = 0;
    texRect_[1] = 0;
    texRect_[2] = 1;
    texRect_[3] = 1;
    texelScale_ = {width > 0 ? 1.0f / float(width) : 0.0f, height > 0 ? 1.0f / float(height) : 0.0f};
}

void glImage::uploadRows(std::uintptr_t origin, bool clientMemory, int pitch, int texelX, int texelY, int texels,
                         int rows)
{
    if (texels <= 0 || rows <= 0 || pitch <= 0)
        return;
    // Never read past a row of the source, even where the texture row is longer than the buffer's.
    texels = std::min(texels, pitch / bytesPerPixel_);
    const int rowBytes = texels * bytesPerPixel_;
    // The driver copies the rows before the call returns, in code the thread sanitizer passes over.
    if (clientMemory)
        threadmarks::libraryReadsRows(reinterpret_cast<const void*>(origin), std::size_t(rowBytes), std::size_t(rows),
                                      pitch);
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL counts the row length in pixels, so this works where the pitch divides evenly: an RGB24
    // pitch of 18 is a row length of 6, even when only 5 texels are copied.
    if (pitch % bytesPerPixel_ == 0) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / bytesPerPixel_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, texelX, texelY, texels, rows, glFormat_, glType_,
                        reinterpret_cast<const void*>(origin));
        // Back to GL's default, so that later uploads do not inherit this row length.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    // A pitch that is no whole number of pixels: rows padded to 2, 4 or 8 bytes go in one call, others one by one.
    for (int align : {2, 4, 8}) {
        // Five RGB24 pixels take 15 bytes, so a pitch of 16 matches at align 2: (15 + 1) / 2 * 2 =
        // 16. A pitch of 20 matches none, as 15 rounds up to 16 each time.
        if ((rowBytes + align - 1) / align * align == pitch) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, align);
            glTexSubImage2D(GL_TEXTURE_2D, 0, texelX, texelY, texels, rows, glFormat_, glType_,
                            reinterpret_cast<const void*>(origin));
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            return;
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // With one row per call GL does not step between rows; the pitch is applied here by hand.
    for (int row = 0; row < rows; ++row)
        glTexSubImage2D(GL_TEXTURE_2D, 0, texelX, texelY + row, texels, 1, glFormat_, glType_,
                        reinterpret_cast<const void*>(origin + std::uintptr_t(row) * std::uintptr_t(pitch)));
}

void glImage::upload(const void* data, int width, int height, int pitch, PixelFormat format, unsigned index)
{
    // Comes before the null check, so a call with null data can still resize the image, its pixels
    // then being undefined.
    if (width != width_ || height != height_ || format != format_)
        createStorage(width, height, format);
    if (index >= textures_.size() || !data)
        return;
    UnpackBufferBinding unbound(0);
    uploadRows(reinterpret_cast<std::uintptr_t>(data), true, pitch, 0, 0, textureWidth_, height_);
}

// GL reads a Pixelbuffer from its buffer object and a Pixmap from client memory; other buffer
// types are ignored.
void glImage::upload(const IImageBuffer& buffer, unsigned index)
{
    if (const auto* pbo = dynamic_cast<const Pixelbuffer*>(&buffer)) {
        if (pbo->isLocked())
            throw std::runtime_error("glImage: Buffer is locked.");
        if (pbo->pixelFormat() != format_ || pbo->width() != width_ || pbo->height() != height_)
            createStorage(pbo->width(), pbo->height(), pbo->pixelFormat());
        if (index >= textures_.size())
            return;
        UnpackBufferBinding bound(pbo->bufferName());
        // Origin 0 is the start of the bound buffer, not a null address.
        uploadRows(0, false, pbo->pitch(), 0, 0, textureWidth_, height_);
    } else if (const auto* pixmap = dynamic_cast<const Pixmap*>(&buffer)) {
        upload(pixmap->data(), pixmap->width(), pixmap->height(), pixmap->pitch(), pixmap->pixelFormat(), index);
    }
}

// (x, y) is a position in the source; the pixels land at texel (0, 0). A call with (0, 0) goes to
// the overload that resizes the image to the buffer, while other positions leave the size alone
// and do not write texels outside the copied part.
void glImage::upload(const IImageBuffer& buffer, int x, int y)
{
    if (x == 0 && y == 0) {
        upload(buffer, 0u);
        return;
    }
    const auto* pbo = dynamic_cast<const Pixelbuffer*>(&buffer);
    const auto* pixmap = dynamic_cast<const Pixmap*>(&buffer);
    if (!pbo && !pixmap)
        return;
    if (pbo && pbo->isLocked())
        throw std::runtime_error("glImage: Buffer is locked.");
    if (x < 0 || y < 0 || x >= buffer.width() || y >= buffer.height())
        return;
    // The image keeps its size: the part of the buffer from (x, y) that fits into it is copied.
    if (buffer.pixelFormat() != format_)
        createStorage(width_, height_, buffer.pixelFormat());
    // A 100 pixel wide image fed from x = 200 of a 250 pixel wide buffer gets min(100, 50) = 50
    // columns.
    const int w = std::min(width_, buffer.width() - x);
    const int h = std::min(height_, buffer.height() - y);
    // format_ is the buffer's format by now. At x = 4 a 12 bit packed row skips (12 + 1) / 2 = 6
    // bytes, an RGB24 row 4 * 3 = 12.
    const int skipBytes = textureWidthFor(format_, x) * bytesPerPixel_;
    const std::uintptr_t start = std::uintptr_t(y) * std::uintptr_t(buffer.pitch()) + std::uintptr_t(skipBytes);
    if (pbo) {
        UnpackBufferBinding bound(pbo->bufferName());
        uploadRows(start, false, pbo->pitch(), 0, 0, textureWidthFor(format_, w), h);
    } else {
        UnpackBufferBinding unbound(0);
        uploadRows(reinterpret_cast<std::uintptr_t>(pixmap->data()) + start, true, pixmap->pitch(), 0, 0,
                   textureWidthFor(format_, w), h);
    }
}

} // namespace orvix::OpenGL
