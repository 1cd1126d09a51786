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

// Decodes every stored layout: the texture holds the pixels exactly as they arrived (see glImage).
const char* const imageFragmentText = R"(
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
    int f = _pixelformat;
    if (f >= 4 && f <= 13)
        return texelFetch(u_texture, p, 0).r;
    if (f == 15 || (f >= 18 && f <= 21))
        return packed12Legacy(p);
    if (f == 16 || (f >= 22 && f <= 25))
        return packedLsb(p, 12);
    if (f == 17 || (f >= 28 && f <= 31))
        return packedLsb(p, 10);
    return 0.0;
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
    int f = _pixelformat;
    if (f == 14 || f == 26 || f == 27)
        return vec4(yuv(p), 1.0);
    if (f == 15 || f == 16 || f == 17)
        return vec4(vec3(rawSample(p)), 1.0);
    return vec4(demosaic(p), 1.0);
}

void main()
{
    int f = _pixelformat;
    vec4 color;
    if (f == 1) {
        color = vec4(texture(u_texture, v_texCoord).bgr, 1.0);
    } else if (f == 2 || f == 3) {
        color = texture(u_texture, v_texCoord).bgra;
    } else if (f == 4 || f == 9) {
        color = vec4(vec3(texture(u_texture, v_texCoord).r), 1.0);
    } else if (f >= 5 && f <= 31) {
        vec2 pos = v_texCoord * vec2(_width, _height);
        bool filtered = false;
#ifdef DEBAYER_FILTERING_ENABLED
        filtered = _filterMode > 0.5;
#endif
        if (filtered) {
            vec2 q = pos - 0.5;
            ivec2 i = ivec2(floor(q));
            vec2 t = q - floor(q);
            color = mix(mix(decodeAt(i), decodeAt(i + ivec2(1, 0)), t.x),
                        mix(decodeAt(i + ivec2(0, 1)), decodeAt(i + ivec2(1, 1)), t.x), t.y);
        } else {
            color = decodeAt(ivec2(floor(pos)));
        }
    } else {
        color = vec4(0.0);
    }
    fragColor = color * v_color;
}
)";

} // namespace orvix::OpenGL::detail
