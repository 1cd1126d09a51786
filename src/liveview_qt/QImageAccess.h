#pragma once
// Qt's accesses to a QImage's pixels, told to the thread sanitizer (threadmarks/LibraryAccess.h): a copy, a draw,
// a painter's strokes and the free of the pixels all happen inside Qt, which the sanitizer passes over. Outside a
// ThreadSanitizer build nothing here asks the image anything.
#include <QImage>
#include <QRect>

#include <threadmarks/LibraryAccess.h>

namespace app::QtView::detail {

template <typename Mark> void markRows(const QImage& image, const QRect& rect, Mark mark)
{
#if defined(__SANITIZE_THREAD__)
    const QRect part = rect.intersected(image.rect());
    if (part.isEmpty())
        return;
    const std::size_t firstBit = std::size_t(part.left()) * std::size_t(image.depth());
    const std::size_t endBit = std::size_t(part.right() + 1) * std::size_t(image.depth());
    const std::size_t rowBytes = (endBit + 7) / 8 - firstBit / 8;
    const uchar* first = image.constBits() + std::ptrdiff_t(part.top()) * image.bytesPerLine() + firstBit / 8;
    mark(first, rowBytes, std::size_t(part.height()), std::ptrdiff_t(image.bytesPerLine()));
#else
    (void)image, (void)rect, (void)mark;
#endif
}

} // namespace app::QtView::detail

namespace app::QtView {

// Qt reads the rows of rect in image (a copy, the source of a draw).
inline void qtReads(const QImage& image, const QRect& rect)
{
    detail::markRows(image, rect, threadmarks::libraryReadsRows);
}

// Qt writes the rows of rect in image (a painter draws into it).
inline void qtWrites(const QImage& image, const QRect& rect)
{
    detail::markRows(image, rect, threadmarks::libraryWritesRows);
}

// image lets go of its pixels: when it holds the last reference to pixels Qt allocated, Qt frees them.
inline void qtReleases(const QImage& image)
{
#if defined(__SANITIZE_THREAD__)
    if (image.isDetached())
        qtWrites(image, image.rect());
#else
    (void)image;
#endif
}

} // namespace app::QtView
