#pragma once
#include "orvix/GraphicsDriver.h"
#include "orvix/Image.h"
#include "orvix/Vec2.h"
#include <deque>
#include <memory>
#include <string>
#include <vector>

// FreeType's handle types, declared here so that users of fonts need not see FreeType's headers.
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace orvix {

// One rendered character inside its page texture. Positions and sizes are pixels.
struct Glyph {
    float x = 0;
    float y = 0;
    float advance = 0; // pen advance, fraction kept
    float offsetX = 0; // left bearing
    float offsetY = 0; // ascender minus top bearing: y = 0 is the top of the line
    float width = 0;
    float height = 0;
    int page = 0;
    float texLeft = 0;
    float texRight = 1;
    float texTop = 0;
    float texBottom = 1;
};

// 256 code points rendered into one texture.
struct GlyphPage {
    std::vector<std::unique_ptr<Glyph>> glyphs; // 256 entries, null where the face has no glyph
    std::unique_ptr<Image> image;
};

// The process-wide FreeType library, created on first use.
FT_Library font_library();

// One FreeType face at one pixel size with lazily rendered glyph pages. Fonts belong to the font cache of the
// Graphics that loaded them (Graphics::getFont) and are used with that Graphics' driver only, on its thread.
class ImageFont {
public:
    static std::shared_ptr<ImageFont> load(FT_Library library, const std::string& path, int pixelSize);

    ImageFont(FT_Library library, FT_Face face);
    ~ImageFont();
    ImageFont(const ImageFont&) = delete;
    ImageFont& operator=(const ImageFont&) = delete;

    // The glyph of one character, building its page on first use; null when the face has none.
    Glyph* getGlyph(const std::shared_ptr<GraphicsDriver>& driver, unsigned code);
    Image* pageImage(const std::shared_ptr<GraphicsDriver>& driver, const Glyph& glyph);

    int lineHeight() const { return lineHeight_; }
    int ascender() const { return ascender_; }
    int pixelSize() const { return pixelSize_; }
    const std::string& path() const { return path_; }
    // Number of page slots (blocks of 256 code points) and how many of them are built.
    std::size_t pageCount() const { return pages_.size(); }
    std::size_t builtPageCount() const;

    // Sum of the truncated advances of the characters that have a glyph.
    int textWidth(const std::shared_ptr<GraphicsDriver>& driver, const std::wstring& text);
    // (textWidth, lineHeight): the text counts as one line.
    Vec2<float> measure(const std::shared_ptr<GraphicsDriver>& driver, const std::wstring& text);
    // maxWidth 0: measure(text), lines untouched. Otherwise lines = wrap_words(text, maxWidth) and the size of the
    // block with lines 2 pixels apart.
    Vec2<float> layout_lines(const std::shared_ptr<GraphicsDriver>& driver, const std::wstring& text, int maxWidth,
                             std::vector<std::wstring>& lines);
    // Greedy first-fit wrapping at spaces; a word wider than maxWidth stands alone on its line.
    std::vector<std::wstring> wrap_words(const std::shared_ptr<GraphicsDriver>& driver, const std::wstring& text,
                                         int maxWidth);

private:
    std::unique_ptr<GlyphPage> buildPage(const std::shared_ptr<GraphicsDriver>& driver, unsigned page);

    FT_Library library_;
    FT_Face face_;
    int lineHeight_ = 0;
    int ascender_ = 0;
    int pixelSize_ = 0;
    std::vector<std::unique_ptr<GlyphPage>> pages_;
    std::string path_;
};

// Pieces between delimiters as getline returns them: "" gives none, a trailing delimiter adds no empty piece.
std::deque<std::wstring> split(const std::wstring& text, wchar_t delimiter);

} // namespace orvix
