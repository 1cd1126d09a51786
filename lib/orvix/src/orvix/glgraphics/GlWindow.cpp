// Kept apart from the files that include GLEW: Qt's OpenGL headers and GLEW's must not meet.
#include "orvix/glgraphics/GlSupport.h"
#include <QOpenGLContext>

namespace orvix::OpenGL::detail {

unsigned windowFramebuffer()
{
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? context->defaultFramebufferObject() : 0u;
}

} // namespace orvix::OpenGL::detail
