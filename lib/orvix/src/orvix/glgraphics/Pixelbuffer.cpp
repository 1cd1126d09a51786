#include "orvix/glgraphics/Pixelbuffer.h"
#include "orvix/GraphicsError.h"
#include "orvix/glgraphics/GlSupport.h"
#include <GL/glew.h>
#include <algorithm>
#include <stdexcept>
#include <threadmarks/LibraryAccess.h>

namespace orvix::OpenGL {

Pixelbuffer::Pixelbuffer(int width, int height, int pitch, PixelFormat format, unsigned minimumSize, bool readWrite)
    : width_(width), height_(height), pitch_(pitch), format_(format), readWrite_(readWrite)
{
    detail::initGlew();
    const unsigned rows = height > 0 ? unsigned(height) : 0u;
    const unsigned rowBytes = pitch > 0 ? unsigned(pitch) : 0u;
    byteSize_ = std::max(rows * rowBytes, minimumSize);
    glGenBuffers(1, &bufferName_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, bufferName_);
    // unmarked: no memory of ours is handed over, the driver allocates the store.
    glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr(byteSize_), nullptr, GL_STREAM_DRAW);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

Pixelbuffer::~Pixelbuffer()
{
    if (locked_) {
        try {
            unlock();
        } catch (...) {
        }
    }
    glDeleteBuffers(1, &bufferName_);
}

uint8_t* Pixelbuffer::data() const
{
    if (!locked_)
        throw std::runtime_error("Pixelbuffer::data(): Pixelbuffer is not locked.");
    return mapped_;
}

uint8_t* Pixelbuffer::lock()
{
    if (locked_)
        throw GraphicsError("Pixelbuffer already locked.");
    const GLenum access = readWrite_ ? GL_READ_WRITE : GL_WRITE_ONLY;
    void* pointer = nullptr;
    if (detail::hasDirectStateAccess()) {
        pointer = glMapNamedBuffer(bufferName_, access);
    } else {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, bufferName_);
        pointer = glMapBuffer(GL_PIXEL_UNPACK_BUFFER, access);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    if (!pointer)
        throw std::runtime_error("glMapBuffer failed.");
    mapped_ = static_cast<uint8_t*>(pointer);
    // The driver last wrote the mapping (an upload from it, a move), in code the thread sanitizer passes over.
    threadmarks::libraryWrites(mapped_, byteSize_);
    locked_ = true;
    return mapped_;
}

void Pixelbuffer::unlock()
{
    if (!locked_)
        throw std::runtime_error("Pixelbuffer::unlock(): Pixelbuffer not locked.");
    // The driver takes the mapping back (to upload from, to move or to free), in code the thread sanitizer passes
    // over: nothing may still write it.
    threadmarks::libraryWrites(mapped_, byteSize_);
    if (detail::hasDirectStateAccess()) {
        glUnmapNamedBuffer(bufferName_);
    } else {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, bufferName_);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    mapped_ = nullptr;
    locked_ = false;
}

} // namespace orvix::OpenGL
