#pragma once
// The texts of the back end's two built-in GPU programs (GLSL 3.30 / GLSL ES 3.00 without the version line).

namespace orvix::OpenGL::detail {

extern const char* const colorVertexText;
extern const char* const colorFragmentText;
extern const char* const imageVertexText;
extern const char* const imageFragmentText;

} // namespace orvix::OpenGL::detail
