#pragma once
// Helpers of the OpenGL back end shared by its classes; not part of the library's interface.

namespace orvix::OpenGL::detail {

// Loads the GL entry points once per process (a GL context must be current). Throws GraphicsError with the
// loader's text when that fails, so that no GL call goes through a missing entry point.
void initGlew();

// The framebuffer that stands for "the window": the current Qt context's default framebuffer (a widget's own
// framebuffer object while it paints), 0 without a Qt context.
unsigned windowFramebuffer();

// Whether the context offers direct state access (glMapNamedBuffer and friends).
bool hasDirectStateAccess();

} // namespace orvix::OpenGL::detail
