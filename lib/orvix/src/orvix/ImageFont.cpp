/*
 * Finds glyphs, measures and wraps text, and fills glyph page slots on demand. Measuring and
 * wrapping both go through getGlyph, which has takePage fill the slot of the character's page.
 * pageImage only reads a slot, so it gives null until a getGlyph call has filled that page. A
 * filled slot keeps its image for the font's life, which ties the font to the driver that first
 * filled it.
 */
#include "orvix/ImageFont.h"
#include <algorithm>

namespace orvix {

std::shared_ptr<ImageFont> ImageFont::load(FT_Library library, const std::string& path, int pixelSize)
{
    return std::make_shared<ImageFont>(FontFace::load(library, path, pixelSize));
}

// pages_ is sized through face_, not the moved-from parameter, so face_ must stay declared before
// pages_.
ImageFont::ImageFont(std::shared_ptr<FontFace> face) : face_(std::move(face)), pages_(face_->pageCount()) {}

ImageFont::ImageFont(FT_Library library, FT_Face face) : ImageFont(std::make_shared<FontFace>(library, face)) {}

std::size_t ImageFont::builtPageCount() const
{
    return std::size_t(std::count_if(pages_.begin(), pages_.end(), [](const Page& p) { return p.glyphs != nullptr; }));
}

const ImageFont::Page* ImageFont::takePage(const std::shared_ptr<GraphicsDriver>& driver, std::size_t index)
{
    if (index >= pages_.size())
        return nullptr;
    Page& page = pages_[index];
    // A set glyphs pointer marks the slot as filled. It is stored last, so if making or uploading
    // the image throws, the next call tries again.
    if (!page.glyphs) {
        const FacePage* glyphs = face_->page(index);
        if (driver->sharedImageKind()) {
            page.image = face_->sharedImage(index, *glyphs, *driver);
        } else {
            const Pixmap& atlas = *glyphs->atlas;
            // The shared_ptr takes over the raw image, which newImage leaves to its caller to
            // delete.
            page.image.reset(driver->newImage(atlas.width(), atlas.height(), RGB32, TX_TEXTURE));
            page.image->upload(atlas.data(), atlas.width(), atlas.height(), atlas.pitch(), RGB32, 0);
        }
        page.glyphs = glyphs;
    }
    return &page;
}

const Glyph* ImageFont::getGlyph(const std::shared_ptr<GraphicsDriver>& driver, unsigned code)
{
    // Wide strings hold whole code points here, so the page index is not limited to the basic plane.
    const Page* page = takePage(driver, code >> 8);
    // Code 0x141 is entry 0x41 of page 1. A code past the last page gives null, like a character
    // without a glyph.
    return page ? page->glyphs->glyphs[code & 0xFF].get() : nullptr;
}

Image* ImageFont::pageImage(const std::shared_ptr<GraphicsDriver>& /*driver*/, const Glyph& glyph)
{
    if (glyph.page < 0 || std::size_t(glyph.page) >= pages_.size())
        return nullptr;
    return pages_[std::size_t(glyph.page)].image.get();
}

int ImageFont::textWidth(const std::shared_ptr<GraphicsDriver>& driver, const std::wstring& text)
{
    int width = 0;
    // Each advance is cut to whole pixels before it is added, so two advances of 7.6 give 14, not
    // 15.
    for (const wchar_t c : text)
        if (const Glyph* g = getGlyph(driver, unsigned(c)))
            width += int(g->advance);
    return width;
}

Vec2<float> ImageFont::measure(const std::shared_ptr<GraphicsDriver>& driver, const std::wstring& text)
{
    return {float(textWidth(driver, text)), float(lineHeight())};
}

Vec2<float> ImageFont::layout_lines(const std::shared_ptr<GraphicsDriver>& driver, const std::wstring& text,
                                    int maxWidth, std::vector<std::wstring>& lines)
{
    if (maxWidth == 0)
        return measure(driver, text);
    lines = wrap_words(driver, text, maxWidth);
    int widest = 0;
    for (const auto& line : lines)
        widest = std::max(widest, textWidth(driver, line));
    // Every line brings a gap of 2 and the last gap is taken off: three lines of height 20 give 22
    // * 3 - 2 = 64.
    const int h = (lineHeight() + 2) * int(lines.size()) - 2;
    return {float(widest), float(h)};
}

std::vector<std::wstring> ImageFont::wrap_words(const std::shared_ptr<GraphicsDriver>& driver, const std::wstring& text,
                                                int maxWidth)
{
    std::vector<std::wstring> result;
    std::deque<std::wstring> words = split(text, L' ');
    if (words.empty())
        return result;
    std::wstring line = words.front();
    words.pop_front();
    for (const auto& word : words) {
        // An empty word, as between two spaces, splits into no pieces, so doubled spaces collapse
        // into one.
        const std::deque<std::wstring> pieces = split(word, L'\n');
        bool first = true;
        for (const auto& piece : pieces) {
            // A newline inside a word ends the line before the piece that follows it.
            if (!first && !line.empty()) {
                result.push_back(line);
                line.clear();
            }
            first = false;
            std::wstring candidate = line.empty() ? piece : line + L" " + piece;
            // The whole candidate is measured again, space included. With advances of 10 and
            // maxWidth 50, "aa bb cc" keeps "aa bb" at exactly 50, then "cc" starts a new line.
            if (textWidth(driver, candidate) <= maxWidth) {
                line = std::move(candidate);
            } else {
                // The line is empty here when a newline has just ended it, and no empty entry may
                // be added then.
                if (!line.empty())
                    result.push_back(line);
                line = piece;
            }
        }
    }
    if (!line.empty())
        result.push_back(line);
    return result;
}

std::deque<std::wstring> split(const std::wstring& text, wchar_t delimiter)
{
    std::deque<std::wstring> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t pos = text.find(delimiter, start);
        if (pos == std::wstring::npos) {
            pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, pos - start));
        // A delimiter at the very end makes start equal the size, which stops the loop: "a,,b,"
        // split at commas gives "a", "" and "b".
        start = pos + 1;
    }
    return pieces;
}

} // namespace orvix
