#include "orvix/glgraphics/GlSupport.h"
#include "orvix/GraphicsError.h"
#include <GL/glew.h>
#include <string>

namespace orvix::OpenGL::detail {

namespace {
bool glewReady = false;
}

void initGlew()
{
    if (glewReady)
        return;
    // Core profiles list their extensions differently; without this GLEW leaves most entry points unset.
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    // glewInit queries GL_EXTENSIONS the pre-3.0 way, which a core context answers with GL_INVALID_ENUM.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    if (result != GLEW_OK)
        throw GraphicsError(std::string("Failed to load the OpenGL functions: ") +
                            reinterpret_cast<const char*>(glewGetErrorString(result)));
    if (!glGenVertexArrays || !glMapBufferRange || !glUniformMatrix4fv)
        throw GraphicsError("Failed to load the OpenGL functions: OpenGL 3.3 entry points are missing");
    glewReady = true;
}

bool hasDirectStateAccess()
{
    return GLEW_ARB_direct_state_access && glMapNamedBuffer && glUnmapNamedBuffer;
}

} // namespace orvix::OpenGL::detail
