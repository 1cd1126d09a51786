#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vynmedia {

// The duration fields of a fragmented MP4's index (the movie header, the track header and the media header),
// which the muxer writes as 0 ahead of the fragments. Readers that go by the index rather than the fragments took
// such a clip for as long as its first or its last fragment; kept current as the fragments reach the file, every
// reader tells the same length, and a clip whose program died tells at least the length it had when it was last
// brought up to date. The fields are fixed-size and lie at the front of the file: writing them never moves a byte.
class Mp4HeaderDurations {
public:
    // Finds the fields in the first headerBytes bytes of the file open as fd (readable and writable). False, with
    // the reason in error, when the index is not one of a single track that this writer makes.
    bool locate(int fd, int64_t headerBytes, std::string& error);
    // Writes a length of lengthUs microseconds into every field, each in its own time scale (a field too narrow for
    // the length gets 0, "not known", so that readers count the fragments). False, with errno's text in error,
    // when the file refused the write.
    bool write(int fd, int64_t lengthUs, std::string& error) const;
    // Where the last field ends: bytes of the file before it share a disk page with the index.
    int64_t end() const;

private:
    struct Field {
        int64_t offset = -1;
        int bytes = 0;          // 4 or 8
        uint32_t timescale = 0; // units per second
    };
    Field movie_, track_, media_;
};

// Where, in the bytes of one fragment of a single sample (its "moof" box first), the sample's duration is written:
// in its track run, or as the fragment's default. False when the fragment is not such a one.
bool findLoneSampleDuration(const std::vector<uint8_t>& fragment, size_t& offset);

} // namespace vynmedia
