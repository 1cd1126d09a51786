#include "Mp4HeaderDurations.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace vynmedia {
namespace {

constexpr int64_t kMaxHeaderBytes = 1 << 20;

uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One box of the header: where its contents lie.
struct Box {
    size_t begin = 0, contents = 0, end = 0;
};

// The first box of that type among the boxes in [begin, end); false when there is none.
bool findBox(const std::vector<uint8_t>& data, size_t begin, size_t end, std::string_view type, Box& out)
{
    for (size_t at = begin; at + 8 <= end;) {
        const uint64_t size = be32(&data[at]);
        if (size < 8 || size > end - at)
            return false; // a largesize or a box running past its parent: not a header of ours
        if (std::string_view(reinterpret_cast<const char*>(&data[at + 4]), 4) == type) {
            out = {at, at + 8, at + size};
            return true;
        }
        at += size;
    }
    return false;
}

} // namespace

bool Mp4HeaderDurations::locate(int fd, int64_t headerBytes, std::string& error)
{
    if (headerBytes <= 0 || headerBytes > kMaxHeaderBytes) {
        error = "the index is missing or too large";
        return false;
    }
    std::vector<uint8_t> data(static_cast<size_t>(headerBytes));
    errno = 0;
    if (::pread(fd, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())) {
        error = errno ? std::strerror(errno) : "the file is shorter than its index";
        return false;
    }
    Box moov, mvhd, trak, tkhd, mdia, mdhd;
    if (!findBox(data, 0, data.size(), "moov", moov) || !findBox(data, moov.contents, moov.end, "mvhd", mvhd) ||
        !findBox(data, moov.contents, moov.end, "trak", trak) ||
        !findBox(data, trak.contents, trak.end, "tkhd", tkhd) ||
        !findBox(data, trak.contents, trak.end, "mdia", mdia) ||
        !findBox(data, mdia.contents, mdia.end, "mdhd", mdhd)) {
        error = "the index lacks a movie, track or media header";
        return false;
    }
    // Version 0 has 32-bit times, version 1 64-bit ones; each header starts with its version.
    const auto field = [&](const Box& box, size_t v0Offset, size_t v1Offset, uint32_t timescale, Field& out) {
        const bool wide = data[box.contents] == 1;
        out.offset = static_cast<int64_t>(box.begin + (wide ? v1Offset : v0Offset));
        out.bytes = wide ? 8 : 4;
        out.timescale = timescale;
        return static_cast<size_t>(out.offset) + out.bytes <= box.end;
    };
    const auto timescaleOf = [&](const Box& box) {
        const size_t at = box.begin + (data[box.contents] == 1 ? 28 : 20);
        return at + 4 <= box.end ? be32(&data[at]) : 0;
    };
    const uint32_t movieScale = timescaleOf(mvhd), mediaScale = timescaleOf(mdhd);
    if (movieScale == 0 || mediaScale == 0 || !field(mvhd, 24, 32, movieScale, movie_) ||
        !field(tkhd, 28, 36, movieScale, track_) || !field(mdhd, 24, 32, mediaScale, media_)) {
        error = "the index's headers are cut short";
        return false;
    }
    return true;
}

bool Mp4HeaderDurations::write(int fd, int64_t lengthUs, std::string& error) const
{
    for (const Field* f : {&movie_, &track_, &media_}) {
        if (f->offset < 0)
            continue;
        const double units = std::round(static_cast<double>(std::max<int64_t>(lengthUs, 0)) * f->timescale / 1e6);
        const double limit = f->bytes == 4 ? 4294967295.0 : 9.2e18;
        const uint64_t value = units <= limit ? static_cast<uint64_t>(units) : 0;
        uint8_t bytes[8];
        for (int i = 0; i < f->bytes; ++i)
            bytes[i] = static_cast<uint8_t>(value >> (8 * (f->bytes - 1 - i)));
        errno = 0;
        if (::pwrite(fd, bytes, static_cast<size_t>(f->bytes), f->offset) != f->bytes) {
            error = errno ? std::strerror(errno) : "short write";
            return false;
        }
    }
    return true;
}

} // namespace vynmedia
