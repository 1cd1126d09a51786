#include "orvix/glgraphics/ShaderSources.h"

namespace orvix::OpenGL::detail {

const char* const colorVertexText = R"(
uniform mat4 r_proj;
uniform mat4 r_view;
in vec2 a_Position;
in vec4 a_Color;
out vec4 v_color;
void main()
{
    v_color = a_Color;
    gl_Position = r_proj * r_view * vec4(a_Position, 0.0, 1.0);
}
)";

const char* const colorFragmentText = R"(
#ifdef GL_ES
precision highp float;
#endif
in vec4 v_color;
out vec4 fragColor;
void main()
{
    fragColor = v_color;
}
)";

const char* const imageVertexText = R"(
uniform mat4 r_proj;
uniform mat4 r_view;
in vec2 a_Position;
in vec2 a_TexCoord0;
in vec4 a_Color;
out vec2 v_texCoord;
out vec4 v_color;
void main()
{
    v_texCoord = a_TexCoord0;
    v_color = a_Color;
    gl_Position = r_proj * r_view * vec4(a_Position, 0.0, 1.0);
}
)";

// Decodes every stored layout: the texture holds the pixels exactly as they arrived (see glImage). Compiled once
// per family of layouts (FAMILY, see imageProgramFamily), so that a program runs only the decoding its layouts
// need: a software rasteriser pays for every branch of a program, taken or not. The decoding families are also
// compiled with FILTERED for smoothing between decoded pixels, used only while that is asked for.
const char* const imageFragmentText = R"(
#ifndef FAMILY
#define FAMILY 1
#endif
#ifdef GL_ES
precision highp float;
precision highp int;
precision highp sampler2D;
#endif
uniform sampler2D u_texture;
uniform int _pixelformat;
uniform vec2 _firstRed;
uniform float _width;
uniform float _height;
uniform float _filterMode;
in vec2 v_texCoord;
in vec4 v_color;
out vec4 fragColor;

// Mirrors a position at the image borders; a mirror about the edge pixel keeps the Bayer parity.
ivec2 inside(ivec2 p)
{
    ivec2 s = max(ivec2(int(_width), int(_height)), ivec2(1));
    p = abs(p);
    if (p.x >= s.x)
        p.x = 2 * s.x - 2 - p.x;
    if (p.y >= s.y)
        p.y = 2 * s.y - 2 - p.y;
    return clamp(p, ivec2(0), s - 1);
}

int byteAt(int x, int y)
{
    x = clamp(x, 0, textureSize(u_texture, 0).x - 1);
    return int(texelFetch(u_texture, ivec2(x, y), 0).r * 255.0 + 0.5);
}

// Samples packed least significant bit first, each row starting on a byte ("...p" layouts).
float packedLsb(ivec2 p, int bits)
{
    int bit = p.x * bits;
    int b = bit >> 3;
    int word = byteAt(b, p.y) | (byteAt(b + 1, p.y) << 8);
    int mask = (1 << bits) - 1;
    return float((word >> (bit & 7)) & mask) / float(mask);
}

// Two 12-bit samples in three bytes: high bits of each in bytes 0 and 2, both low nibbles in byte 1.
float packed12Legacy(ivec2 p)
{
    int base = (p.x >> 1) * 3;
    int low = byteAt(base + 1, p.y);
    int v = ((p.x & 1) == 0) ? ((byteAt(base, p.y) << 4) | (low & 15)) : ((byteAt(base + 2, p.y) << 4) | (low >> 4));
    return float(v) / 4095.0;
}

float rawSample(ivec2 p)
{
#if FAMILY == 4
    return packed12Legacy(p);
#elif FAMILY == 5
    return packedLsb(p, 12);
#elif FAMILY == 6
    return packedLsb(p, 10);
#else
    return texelFetch(u_texture, p, 0).r;
#endif
}

float S(ivec2 p)
{
    return rawSample(inside(p));
}

// Bilinear demosaicing of the 3x3 neighbourhood.
vec3 demosaic(ivec2 p)
{
    ivec2 red = ivec2(_firstRed);
    bool redRow = (p.y & 1) == red.y;
    bool redCol = (p.x & 1) == red.x;
    float c = S(p);
    float h = (S(p + ivec2(-1, 0)) + S(p + ivec2(1, 0))) * 0.5;
    float v = (S(p + ivec2(0, -1)) + S(p + ivec2(0, 1))) * 0.5;
    float cross4 = (h + v) * 0.5;
    float diag = (S(p + ivec2(-1, -1)) + S(p + ivec2(1, -1)) + S(p + ivec2(-1, 1)) + S(p + ivec2(1, 1))) * 0.25;
    if (redRow && redCol)
        return vec3(c, cross4, diag);
    if (!redRow && !redCol)
        return vec3(diag, cross4, c);
    if (redRow)
        return vec3(h, c, v);
    return vec3(v, c, h);
}

vec3 yuvToRgb(float y, float u, float v)
{
    u -= 128.0;
    v -= 128.0;
    return clamp(vec3(y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u) / 255.0, 0.0, 1.0);
}

vec3 yuv(ivec2 p)
{
    int f = _pixelformat;
    if (f == 14) {
        // Y0 U Y1 V: two pixels in four bytes.
        int base = (p.x >> 1) * 4;
        return yuvToRgb(float(byteAt(2 * p.x, p.y)), float(byteAt(base + 1, p.y)), float(byteAt(base + 3, p.y)));
    }
    // Four pixels in six bytes: Cb Y0 Y1 Cr Y2 Y3 (26) or Y0 Y1 Cb Y2 Y3 Cr (27).
    int base = (p.x >> 2) * 6;
    int j = p.x & 3;
    int yOffset = (f == 26) ? (j < 2 ? j + 1 : j + 2) : (j < 2 ? j : j + 1);
    int cb = (f == 26) ? 0 : 2;
    int cr = (f == 26) ? 3 : 5;
    return yuvToRgb(float(byteAt(base + yOffset, p.y)), float(byteAt(base + cb, p.y)), float(byteAt(base + cr, p.y)));
}

vec4 decodeAt(ivec2 p)
{
    p = inside(p);
#if FAMILY == 7
    return vec4(yuv(p), 1.0);
#else
    int f = _pixelformat;
    if (f == 15 || f == 16 || f == 17)
        return vec4(vec3(rawSample(p)), 1.0);
    return vec4(demosaic(p), 1.0);
#endif
}

void main()
{
    int f = _pixelformat;
    vec4 color;
#if FAMILY == 0
    color = vec4(texture(u_texture, v_texCoord).bgr, 1.0);
#elif FAMILY == 1
    color = texture(u_texture, v_texCoord).bgra;
#elif FAMILY == 2
    color = vec4(vec3(texture(u_texture, v_texCoord).r), 1.0);
#else
    if (f >= 5 && f <= 31) {
        vec2 pos = v_texCoord * vec2(_width, _height);
#if defined(DEBAYER_FILTERING_ENABLED) && defined(FILTERED)
        if (_filterMode > 0.5) {
            vec2 q = pos - 0.5;
            ivec2 i = ivec2(floor(q));
            vec2 t = q - floor(q);
            color = mix(mix(decodeAt(i), decodeAt(i + ivec2(1, 0)), t.x),
                        mix(decodeAt(i + ivec2(0, 1)), decodeAt(i + ivec2(1, 1)), t.x), t.y);
        } else {
            color = decodeAt(ivec2(floor(pos)));
        }
#else
        color = decodeAt(ivec2(floor(pos)));
#endif
    } else {
        color = vec4(0.0);
    }
#endif
    fragColor = color * v_color;
}
)";

int imageProgramFamily(int format)
{
    switch (format) {
    case 1:
        return 0;
    case 2:
    case 3:
        return 1;
    case 4:
    case 9:
        return 2;
    case 14:
    case 26:
    case 27:
        return 7;
    case 15:
    case 18:
    case 19:
    case 20:
    case 21:
        return 4;
    case 16:
    case 22:
    case 23:
    case 24:
    case 25:
        return 5;
    case 17:
    case 28:
    case 29:
    case 30:
    case 31:
        return 6;
    default:
        return format >= 5 && format <= 13 ? 3 : 1;
    }
}

} // namespace orvix::OpenGL::detail
