#pragma once
#include "orvix/FontFace.h"
#include "orvix/GraphicsDriver.h"
#include "orvix/Image.h"
#include "orvix/Vec2.h"
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace orvix {

// A font face as one Graphics draws it: the shared face (FontCache) with the page images of that Graphics'
// driver. Fonts belong to the font cache of the Graphics that loaded them (Graphics::getFont) and are used with
// that Graphics' driver only, on its thread. Page images are made when a page is first needed; drivers whose
// images are shared by kind take the face's image of that kind instead of making their own.
class ImageFont {
public:
    // A font of its own (not shared through the process's font cache).
    static std::shared_ptr<ImageFont> load(FT_Library library, const std::string& path, int pixelSize);

    explicit ImageFont(std::shared_ptr<FontFace> face);
    ImageFont(FT_Library library, FT_Face face);
    ImageFont(const ImageFont&) = delete;
    ImageFont& operator=(const ImageFont&) = delete;

    // The glyph of one character, taking its page on first use; null when the face has none.
    const Glyph* getGlyph(const std::shared_ptr<GraphicsDriver>& driver, unsigned code);
    Image* pageImage(const std::shared_ptr<GraphicsDriver>& driver, const Glyph& glyph);

    const std::shared_ptr<FontFace>& face() const { return face_; }
    int lineHeight() const { return face_->lineHeight(); }
    int ascender() const { return face_->ascender(); }
    int pixelSize() const { return face_->pixelSize(); }
    const std::string& path() const { return face_->path(); }
    // Number of page slots (blocks of 256 code points) and how many of them this font has taken.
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
    struct Page {
        const FacePage* glyphs = nullptr;
        std::shared_ptr<Image> image;
    };
    const Page* takePage(const std::shared_ptr<GraphicsDriver>& driver, std::size_t index);

    std::shared_ptr<FontFace> face_;
    std::vector<Page> pages_;
};

// Pieces between delimiters as getline returns them: "" gives none, a trailing delimiter adds no empty piece.
std::deque<std::wstring> split(const std::wstring& text, wchar_t delimiter);

} // namespace orvix
