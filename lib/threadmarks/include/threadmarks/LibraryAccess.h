#pragma once
// A library's accesses to memory of ours, told to ThreadSanitizer as accesses of the thread that hands the memory
// over. The sanitizer passes over every call of the memory functions that the libraries named in tools/tsan.supp
// make (called_from_lib:), and sees nothing else of them, since they are not built with it: a race between such a
// library's copy, fill or free and a thread of ours is hidden. Where our code gives memory to such a library to read
// (a frame that Qt copies or Mesa uploads, an encoder's input), to write (a buffer Aravis fills, a frame QPainter
// draws into) or to free (a QImage's pixels), it marks the access here, just before or after the call, on the same
// thread: a thread of ours that still writes, or already reads, that memory unordered with the hand-off is then
// reported as racing with the mark. A mark is one access of the whole range at one moment, so it orders nothing and
// hides nothing. Outside a ThreadSanitizer build every function is empty and inlines away. Header-only and without
// anything of ours, so that every library and layer can mark its hand-offs.

#include <cstddef>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_read_range(void* address, unsigned long size);
extern "C" void __tsan_write_range(void* address, unsigned long size);
#endif

namespace threadmarks {

namespace detail {
#if defined(__SANITIZE_THREAD__)
inline void markRange(void (*mark)(void*, unsigned long), const void* data, std::size_t bytes)
{
    if (data != nullptr && bytes != 0)
        mark(const_cast<void*>(data), bytes);
}
#define THREADMARKS_RANGE(mark, data, bytes) detail::markRange(mark, data, bytes)
#else
#define THREADMARKS_RANGE(mark, data, bytes) ((void)(data), (void)(bytes))
#endif
} // namespace detail

// The library reads these bytes.
inline void libraryReads(const void* data, std::size_t bytes)
{
    THREADMARKS_RANGE(__tsan_read_range, data, bytes);
}

// The library writes these bytes, or frees them (a free is a write that nothing may race with).
inline void libraryWrites(const void* data, std::size_t bytes)
{
    THREADMARKS_RANGE(__tsan_write_range, data, bytes);
}

#undef THREADMARKS_RANGE

namespace detail {
template <typename Mark>
void eachRow(const void* first, std::size_t rowBytes, std::size_t rows, std::ptrdiff_t pitch, Mark mark)
{
#if defined(__SANITIZE_THREAD__)
    if (pitch > 0 && std::size_t(pitch) == rowBytes) {
        mark(first, rowBytes * rows);
        return;
    }
    for (std::size_t row = 0; row < rows; ++row)
        mark(static_cast<const char*>(first) + std::ptrdiff_t(row) * pitch, rowBytes);
#else
    (void)first, (void)rowBytes, (void)rows, (void)pitch, (void)mark;
#endif
}
} // namespace detail

// The same for the rows of a picture: rows of rowBytes bytes each, the first at first, pitch bytes apart; only the
// rows themselves, so that a part of a larger picture marks nothing beside it.
inline void libraryReadsRows(const void* first, std::size_t rowBytes, std::size_t rows, std::ptrdiff_t pitch)
{
    detail::eachRow(first, rowBytes, rows, pitch, libraryReads);
}

inline void libraryWritesRows(const void* first, std::size_t rowBytes, std::size_t rows, std::ptrdiff_t pitch)
{
    detail::eachRow(first, rowBytes, rows, pitch, libraryWrites);
}

} // namespace threadmarks
