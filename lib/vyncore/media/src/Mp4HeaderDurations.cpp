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

// A full box starts its contents with a version byte and three bytes of flags.
constexpr size_t kFullBoxHeader = 4;

// The first box of that type among the boxes in [begin, end); false when there is none. A full box (fullBox) must
// hold its version and flags: a shorter one is no box of ours.
bool findBox(const std::vector<uint8_t>& data, size_t begin, size_t end, std::string_view type, Box& out,
             bool fullBox = false)
{
    for (size_t at = begin; at + 8 <= end;) {
        const uint64_t size = be32(&data[at]);
        if (size < 8 || size > end - at)
            return false; // a largesize or a box running past its parent: not a header of ours
        if (std::string_view(reinterpret_cast<const char*>(&data[at + 4]), 4) == type) {
            out = {at, at + 8, at + size};
            return !fullBox || size >= 8 + kFullBoxHeader;
        }
        at += size;
    }
    return false;
}

uint32_t flagsOf(const std::vector<uint8_t>& data, const Box& box)
{
    return be32(&data[box.contents]) & 0xFFFFFFu;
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
    if (!findBox(data, 0, data.size(), "moov", moov) ||
        !findBox(data, moov.contents, moov.end, "mvhd", mvhd, true) ||
        !findBox(data, moov.contents, moov.end, "trak", trak) ||
        !findBox(data, trak.contents, trak.end, "tkhd", tkhd, true) ||
        !findBox(data, trak.contents, trak.end, "mdia", mdia) ||
        !findBox(data, mdia.contents, mdia.end, "mdhd", mdhd, true)) {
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

int64_t Mp4HeaderDurations::end() const
{
    int64_t last = 0;
    for (const Field* f : {&movie_, &track_, &media_})
        last = std::max(last, f->offset + f->bytes);
    return last;
}

bool findLoneSampleDuration(const std::vector<uint8_t>& fragment, size_t& offset)
{
    Box moof, traf, tfhd, trun;
    if (!findBox(fragment, 0, fragment.size(), "moof", moof) || moof.begin != 0 ||
        !findBox(fragment, moof.contents, moof.end, "traf", traf) ||
        !findBox(fragment, traf.contents, traf.end, "tfhd", tfhd, true) ||
        !findBox(fragment, traf.contents, traf.end, "trun", trun, true))
        return false;
    const uint32_t runFlags = flagsOf(fragment, trun);
    size_t at = trun.contents + kFullBoxHeader;
    if (at + 4 > trun.end || be32(&fragment[at]) != 1)
        return false; // not a single sample
    at += 4;
    if (runFlags & 0x100) { // sample durations in the run, after the data offset and the first sample's flags
        at += (runFlags & 0x1 ? 4 : 0) + (runFlags & 0x4 ? 4 : 0);
        if (at + 4 > trun.end)
            return false;
        offset = at;
        return true;
    }
    const uint32_t headerFlags = flagsOf(fragment, tfhd);
    if (!(headerFlags & 0x8))
        return false; // the duration is the movie's default: not this fragment's to change
    // After the track id, the base data offset and the sample description index.
    at = tfhd.contents + kFullBoxHeader + 4 + (headerFlags & 0x1 ? 8 : 0) + (headerFlags & 0x2 ? 4 : 0);
    if (at + 4 > tfhd.end)
        return false;
    offset = at;
    return true;
}

} // namespace vynmedia
