#pragma once
// The texts of the back end's two built-in GPU programs (GLSL 3.30 / GLSL ES 3.00 without the version line).

namespace orvix::OpenGL::detail {

extern const char* const colorVertexText;
extern const char* const colorFragmentText;
extern const char* const imageVertexText;
extern const char* const imageFragmentText;

// The image program a pixel format is drawn with (0 to 7), compiled with "#define FAMILY n" in front (and
// "#define FILTERED" for the smoothing variant of the decoding families 3 to 7).
constexpr int imageProgramFamilies = 8;
int imageProgramFamily(int format);

} // namespace orvix::OpenGL::detail
