#pragma once
#include "orvix/FontFace.h"
#include <cstddef>
#include <memory>
#include <string>

namespace orvix {

// The fonts of the process: each font file at each pixel size is read once and its glyph pages rendered once,
// whichever graphics object or thread asks for it. Any thread.
class FontCache {
public:
    // The face of a font file (a full path) at a pixel size, loaded on the first request. A loading error reaches
    // the caller and nothing is kept, so a later request tries again.
    static std::shared_ptr<FontFace> face(const std::string& path, int pixelSize);
    // Number of faces kept.
    static std::size_t size();
    // Forgets every face: later requests load again. Faces still held by fonts stay valid.
    static void clear();
};

} // namespace orvix
