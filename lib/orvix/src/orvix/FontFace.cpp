/*
 * Opens font files with FreeType and renders their characters, 256 code points at a time, into
 * atlas pages. load() opens and sizes a face first, because the constructor reads the metrics of
 * that size and the highest character, which fixes the number of page slots. page() fills a slot
 * on request through buildPage(), and sharedImage() uploads a finished atlas. Opening and closing
 * faces goes through one process-wide mutex, while rendering takes the mutex of the face itself.
 */
#include "orvix/FontFace.h"
#include <algorithm>
#include <cstring>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdexcept>

namespace orvix {

namespace {
constexpr int kMaxRowWidth = 1024;

// FreeType lets one library be shared by several threads only when faces are created and released one at a
// time; each face has a lock of its own for everything else.
std::mutex& faceLifetimeMutex()
{
    static std::mutex m;
    return m;
}

void doneFace(FT_Face face)
{
    std::lock_guard lock(faceLifetimeMutex());
    FT_Done_Face(face);
}

// Smallest power of two not below v, and at least 1: 300 gives 512, 256 stays 256, 0 gives 1.
int pow2Ceil(int v)
{
    int p = 1;
    while (p < v)
        p <<= 1;
    return p;
}
} // namespace

FT_Library font_library()
{
    // A failed initialisation throws out of the static's initialiser, so the next call tries again.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0)
            throw std::runtime_error("Failed to initialize FreeType.");
        return lib;
    }();
    return library;
}

std::shared_ptr<FontFace> FontFace::load(FT_Library library, const std::string& path, int pixelSize)
{
    FT_Face face = nullptr;
    FT_Error opened = 0;
    {
        std::lock_guard lock(faceLifetimeMutex());
        opened = FT_New_Face(library, path.c_str(), 0, &face);
    }
    if (opened != 0)
        throw std::runtime_error("Failed to load font (FT_New_Face) url=" + path);
    // Fonts made of bitmaps accept only the sizes they contain: asked for 14 with a strike of 12,
    // the loop fails at 14 and 13 and settles on 12. A pixelSize below 1 runs no round and ends in
    // the error.
    bool sized = false;
    for (int s = pixelSize; s >= 1 && !sized; --s)
        sized = FT_Set_Pixel_Sizes(face, 0, FT_UInt(s)) == 0;
    if (!sized) {
        doneFace(face);
        throw std::runtime_error("Failed to load font (FT_Set_Pixel_Sizes) url=" + path);
    }
    // From here the FontFace owns the face and releases it in its destructor.
    auto font = std::make_shared<FontFace>(library, face);
    font->path_ = path;
    // The size asked for, which can be larger than the one the loop settled on.
    font->pixelSize_ = pixelSize;
    return font;
}

FontFace::FontFace(FT_Library library, FT_Face face) : library_(library), face_(face)
{
    // FreeType's size metrics count 1/64 pixel: 1216 gives 19, and a remainder is dropped.
    lineHeight_ = int(face->size->metrics.height / 64);
    ascender_ = int(face->size->metrics.ascender / 64);
    FT_UInt glyphIndex = 0;
    FT_ULong highest = 0;
    FT_ULong code = FT_Get_First_Char(face, &glyphIndex);
    while (glyphIndex != 0) {
        highest = std::max(highest, code);
        code = FT_Get_Next_Char(face, code, &glyphIndex);
    }
    // One slot per 256 code points: a highest character of 0x20AC gives 0x20 + 1 = 33 slots. A
    // face without characters still gets one.
    pages_.resize((highest >> 8) + 1);
}

FontFace::~FontFace()
{
    sharedImages_.clear();
    pages_.clear();
    if (face_)
        doneFace(face_);
}

std::size_t FontFace::builtPageCount() const
{
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(pages_.begin(), pages_.end(), [](const auto& p) { return p != nullptr; }));
}

const FacePage* FontFace::page(std::size_t index)
{
    // The constructor fixes the slot count, so it can be read before the lock is taken.
    if (index >= pages_.size())
        return nullptr;
    std::lock_guard lock(mutex_);
    if (!pages_[index])
        pages_[index] = buildPage(unsigned(index));
    return pages_[index].get();
}

std::shared_ptr<Image> FontFace::sharedImage(std::size_t index, const FacePage& page, GraphicsDriver& driver)
{
    std::lock_guard lock(mutex_);
    std::shared_ptr<Image>& image = sharedImages_[{driver.sharedImageKind(), index}];
    if (!image) {
        const Pixmap& atlas = *page.atlas;
        image.reset(driver.newImage(atlas.width(), atlas.height(), RGB32, TX_TEXTURE));
        image->upload(atlas.data(), atlas.width(), atlas.height(), atlas.pitch(), RGB32, 0);
    }
    return image;
}

// Works in two passes, because the atlas size is known only after the last glyph is placed: glyphs
// are first rendered into pixmaps of their own and laid out in rows, then copied into the atlas.
// The caller holds mutex_, since each FT_Load_Glyph overwrites the face's single glyph slot.
std::unique_ptr<FacePage> FontFace::buildPage(unsigned p)
{
    auto page = std::make_unique<FacePage>();
    page->glyphs.resize(256);
    std::vector<std::unique_ptr<Pixmap>> bitmaps(256);
    int x = 0, y = 0, rowHeight = 0, widest = 0;

    for (unsigned i = 0; i < 256; ++i) {
        const FT_ULong cp = FT_ULong(p) * 256 + i;
        const FT_UInt index = FT_Get_Char_Index(face_, cp);
        if (index == 0)
            continue;
        auto glyph = std::make_unique<Glyph>();
        if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER) != 0)
            throw std::runtime_error("Error creating glyph page.");
        const FT_GlyphSlot slot = face_->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        const int w = int(bm.width);
        const int h = int(bm.rows);
        // The blank column counts too: at x = 1000 a glyph 23 wide still fits, one 24 wide starts
        // a new row.
        if (x + w + 1 > kMaxRowWidth) {
            widest = std::max(widest, x);
            y += rowHeight;
            rowHeight = 0;
            x = 0;
        }
        glyph->offsetX = float(slot->bitmap_left);
        glyph->offsetY = float(ascender_ - slot->bitmap_top);
        glyph->width = float(w);
        glyph->height = float(h);
        glyph->advance = float(slot->advance.x) / 64.0f;
        glyph->x = float(x);
        glyph->y = float(y);
        glyph->page = int(p);

        auto bitmap = std::make_unique<Pixmap>(w, h, w * 4, RGB32);
        if (h > 0 && w > 0) {
            const bool gray = bm.pixel_mode == FT_PIXEL_MODE_GRAY;
            const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
            for (int row = 0; row < h; ++row) {
                const unsigned char* src = bm.buffer + std::ptrdiff_t(row) * bm.pitch;
                uint8_t* dst = bitmap->data() + std::size_t(row) * std::size_t(w) * 4;
                for (int col = 0; col < w; ++col) {
                    // Column 10 of a mono row is bit 0x20 of byte 1.
                    uint8_t coverage = 0;
                    if (gray)
                        coverage = src[col];
                    else if (mono) // one bit a pixel, high bit first: bitmap fonts and some hinted sizes
                        coverage = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
                    dst[col * 4 + 0] = 255;
                    dst[col * 4 + 1] = 255;
                    dst[col * 4 + 2] = 255;
                    dst[col * 4 + 3] = coverage;
                }
            }
        }
        bitmaps[i] = std::move(bitmap);
        page->glyphs[i] = std::move(glyph);
        rowHeight = std::max(rowHeight, h + 1);
        x += w + 1;
    }

    // x is the width of the last row, which widest has not taken in yet. With no glyph placed,
    // both sides come out as 1.
    const int W = pow2Ceil(std::max(widest, x));
    const int H = pow2Ceil(x > 0 ? y + rowHeight : y);
    page->atlas = std::make_unique<Pixmap>(W, H, W * 4, RGB32);
    for (unsigned i = 0; i < 256; ++i) {
        Glyph* g = page->glyphs[i].get();
        if (!g)
            continue;
        // Texture coordinates are fractions of the final sides: x 128 and width 32 in an atlas 512
        // wide give 0.25 and 0.3125.
        g->texLeft = g->x / float(W);
        g->texRight = (g->x + g->width) / float(W);
        g->texTop = g->y / float(H);
        g->texBottom = (g->y + g->height) / float(H);
        const Pixmap& bm = *bitmaps[i];
        const std::size_t rowBytes = std::size_t(bm.width()) * 4;
        for (int row = 0; row < bm.height(); ++row)
            std::memcpy(page->atlas->data() + (std::size_t(g->y) + row) * std::size_t(W) * 4 + std::size_t(g->x) * 4,
                        bm.data() + std::size_t(row) * rowBytes, rowBytes);
    }
    return page;
}

} // namespace orvix
