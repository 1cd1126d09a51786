/*
 * Builds raw camera frames for tests from callbacks that give the value of each pixel.
 * encodeSamples() stores one sample per pixel in one of four layouts, chosen by sampleBits() and
 * the format; encodeYuv() interleaves luma with chroma shared by two or four pixels. Both fill a
 * new Pixmap row by row at its pitch and return it.
 */
#include "FrameEncoding.h"
#include "orvix/glgraphics/glImage.h"

namespace orvixtest {

using namespace orvix;

int sampleBits(PixelFormat f)
{
    if (f == MONO16 || (f >= RGGB16 && f <= BGGR16))
        return 16;
    // Open at the top: every format from RGGB10P on counts as 10 bits. What matches none of the
    // tests here counts as 8.
    if (f == MONO10P || f >= RGGB10P)
        return 10;
    if (f == MONO12_PACKED || f == MONO12P || (f >= RGGB12_PACKED && f <= BGGR12P))
        return 12;
    return 8;
}

std::shared_ptr<Pixmap> encodeSamples(PixelFormat format, int width, int height,
                                      const std::function<int(int, int)>& sample)
{
    const int bits = sampleBits(format);
    const bool legacy12 = format == MONO12_PACKED || (format >= RGGB12_PACKED && format <= BGGR12_PACKED);
    const int pitch = bits == 16 ? width * 2 : OpenGL::glImage::textureWidthFor(format, width);
    auto pixmap = std::make_shared<Pixmap>(width, height, pitch, format);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixmap->data() + y * pitch;
        for (int x = 0; x < width; ++x) {
            const int v = sample(x, y);
            if (bits == 8) {
                row[x] = uint8_t(v);
            } else if (bits == 16) {
                row[2 * x] = uint8_t(v);
                row[2 * x + 1] = uint8_t(v >> 8);
            } else if (legacy12) {
                // Two pixels share three bytes, the middle one holding both low nibbles: 0xABC and
                // 0x123 give AB 3C 12.
                uint8_t* cell = row + (x / 2) * 3;
                if (x % 2 == 0) {
                    cell[0] = uint8_t(v >> 4);
                    cell[1] = uint8_t((cell[1] & 0xF0) | (v & 0x0F));
                } else {
                    cell[2] = uint8_t(v >> 4);
                    cell[1] = uint8_t((cell[1] & 0x0F) | ((v & 0x0F) << 4));
                }
            } else {
                // Bits run on from the lowest up, so the same two 12-bit samples give BC 3A 12
                // here. Only set bits are written, which relies on the pixmap starting zeroed.
                for (int b = 0; b < bits; ++b) {
                    const int bit = x * bits + b;
                    if (v & (1 << b))
                        row[bit / 8] |= uint8_t(1 << (bit % 8));
                }
            }
        }
    }
    return pixmap;
}

std::shared_ptr<Pixmap> encodeYuv(PixelFormat format, int width, int height,
                                  const std::function<void(int, int, int&, int&, int&)>& pixel)
{
    const int pitch = OpenGL::glImage::textureWidthFor(format, width);
    auto pixmap = std::make_shared<Pixmap>(width, height, pitch, format);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixmap->data() + y * pitch;
        for (int x = 0; x < width; ++x) {
            int Y = 0, U = 0, V = 0;
            pixel(x, y, Y, U, V);
            if (format == YUV422) {
                row[2 * x] = uint8_t(Y);
                // The bytes run Y U Y V, with V beside the second pixel's luma, so the width must
                // be even.
                if (x % 2 == 0) {
                    row[2 * x + 1] = uint8_t(U);
                    row[2 * x + 3] = uint8_t(V);
                }
                continue;
            }
            uint8_t* group = row + (x / 4) * 6;
            const int j = x % 4;
            const bool cbFirst = format == YCBCR411_CBYYCRYY;
            // Luma goes to offsets 1, 2, 4, 5 of U Y Y V Y Y when chroma comes first, otherwise to
            // 0, 1, 3, 4 of Y Y U Y Y V.
            const int yOffset = cbFirst ? (j < 2 ? j + 1 : j + 2) : (j < 2 ? j : j + 1);
            group[yOffset] = uint8_t(Y);
            if (j == 0) {
                group[cbFirst ? 0 : 2] = uint8_t(U);
                group[cbFirst ? 3 : 5] = uint8_t(V);
            }
        }
    }
    return pixmap;
}

} // namespace orvixtest
