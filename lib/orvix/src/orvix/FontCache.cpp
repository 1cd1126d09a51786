/*
 * Process-wide map from font file and pixel size to a loaded face; a miss loads while the map's
 * lock is held, so threads asking for the same face load it once.
 */
#include "orvix/FontCache.h"
#include <map>
#include <mutex>
#include <utility>

namespace orvix {

namespace {
struct Faces {
    std::mutex mutex;
    std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>> byFileAndSize;
};

Faces& faces()
{
    // Never destroyed: releasing faces during exit would need FreeType's locks, which may be gone by then.
    static Faces* kept = new Faces;
    return *kept;
}
} // namespace

std::shared_ptr<FontFace> FontCache::face(const std::string& path, int pixelSize)
{
    Faces& all = faces();
    std::lock_guard lock(all.mutex);
    std::shared_ptr<FontFace>& face = all.byFileAndSize[{path, pixelSize}];
    if (!face) {
        try {
            face = FontFace::load(font_library(), path, pixelSize);
        } catch (...) {
            // The lookup has already inserted a null entry, which size() would count as a face.
            all.byFileAndSize.erase({path, pixelSize});
            throw;
        }
    }
    return face;
}

std::size_t FontCache::size()
{
    Faces& all = faces();
    std::lock_guard lock(all.mutex);
    return all.byFileAndSize.size();
}

void FontCache::clear()
{
    Faces& all = faces();
    // Lives outside the locked block, so the last references to faces are released after the mutex
    // is free.
    std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>> dropped;
    {
        std::lock_guard lock(all.mutex);
        dropped.swap(all.byFileAndSize);
    }
}

} // namespace orvix
