#pragma once
#include "orvix/GraphicsDriver.h"
#include "orvix/Image.h"
#include "orvix/Pixmap.h"
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// FreeType's handle types, declared here so that users of fonts need not see FreeType's headers.
typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;

namespace orvix {

// One rendered character inside its page. Positions and sizes are pixels.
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

// 256 code points rendered into one atlas in memory: white pixels whose alpha is the glyph's coverage, one pixel
// of space after and below every glyph, power-of-two sides. Never changes once built.
struct FacePage {
    std::vector<std::unique_ptr<Glyph>> glyphs; // 256 entries, null where the face has no glyph
    std::unique_ptr<Pixmap> atlas;
};

// The process-wide FreeType library, created on first use.
FT_Library font_library();

// One FreeType face at one pixel size: the file read and parsed once, its glyph pages rendered into memory on
// first use. Any thread may use a face: pages are built under the face's lock and stay unchanged afterwards.
class FontFace {
public:
    // Opens the file and takes the largest pixel size from pixelSize down to 1 that the face accepts.
    static std::shared_ptr<FontFace> load(FT_Library library, const std::string& path, int pixelSize);

    FontFace(FT_Library library, FT_Face face);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    int lineHeight() const { return lineHeight_; }
    int ascender() const { return ascender_; }
    int pixelSize() const { return pixelSize_; }
    const std::string& path() const { return path_; }
    // Number of page slots: blocks of 256 code points up to the highest character of the face.
    std::size_t pageCount() const { return pages_.size(); }
    std::size_t builtPageCount() const;

    // The page, rendered on first use; null beyond the face's pages. Throws "Error creating glyph page." (and
    // keeps no page) when a glyph cannot be rendered.
    const FacePage* page(std::size_t index);
    // The page's atlas as an image of a driver whose images are shared by kind (GraphicsDriver::sharedImageKind),
    // made once per kind with that driver.
    std::shared_ptr<Image> sharedImage(std::size_t index, const FacePage& page, GraphicsDriver& driver);

private:
    std::unique_ptr<FacePage> buildPage(unsigned index);

    FT_Library library_;
    FT_Face face_;
    int lineHeight_ = 0;
    int ascender_ = 0;
    int pixelSize_ = 0;
    std::string path_;
    mutable std::mutex mutex_; // the face, the pages and the shared images
    std::vector<std::unique_ptr<FacePage>> pages_;
    std::map<std::pair<const void*, std::size_t>, std::shared_ptr<Image>> sharedImages_;
};

} // namespace orvix
