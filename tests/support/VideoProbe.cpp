/*
 * Reads back finished or partly written video files in three ways: decoding them in this process
 * with FFmpeg's libraries, walking MP4 boxes in memory, and running command-line readers whose
 * printed text is searched with patterns. The command-line checks share commandOutput, and mostly
 * accept a result only when its status is zero. Failures come back as values, such as an unopened
 * result, -1 or an empty string, so callers must check these before trusting a number.
 */
#include "support/VideoProbe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <utility>

namespace testsupport {

// Opens the file, picks one video stream, then feeds its packets to the decoder and collects
// frames after each. The result keeps opened false when the file cannot be opened or has no video
// stream.
DecodedVideo decodeVideo(const std::filesystem::path& file)
{
    DecodedVideo d;
    AVFormatContext* fmt = nullptr;
    if (avformat_open_input(&fmt, file.c_str(), nullptr, nullptr) < 0)
        return d;
    avformat_find_stream_info(fmt, nullptr);
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (si < 0) {
        avformat_close_input(&fmt);
        return d;
    }
    AVStream* st = fmt->streams[si];
    d.opened = true;
    d.codec = st->codecpar->codec_id;
    d.rate = st->avg_frame_rate;
    d.guessedRate = st->r_frame_rate;
    // A container that states no duration for the stream leaves durationSeconds at 0.
    if (st->duration > 0)
        d.durationSeconds = st->duration * av_q2d(st->time_base);
    const AVCodec* codec = avcodec_find_decoder(d.codec);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t lastPts = INT64_MIN;
    // Copies row by row because linesize may be wider than the picture: with a width of 100 and a
    // linesize of 128, row 2 is read from byte 256 and written at byte 200. The result has no
    // padding, as lumaAt expects.
    auto copyLuma = [&](std::vector<uint8_t>& plane) {
        plane.resize(static_cast<size_t>(frame->width) * frame->height);
        for (int y = 0; y < frame->height; ++y)
            std::copy_n(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], frame->width,
                        plane.begin() + static_cast<ptrdiff_t>(y) * frame->width);
    };
    // Takes out the frames that the decoder has ready; it may hold none yet, or several, for one
    // packet.
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            // Overwritten by each frame, so the last one decoded remains.
            copyLuma(d.lastLuma);
            if (d.frames == 0) {
                copyLuma(d.firstLuma);
                d.width = frame->width, d.height = frame->height;
                const int x = frame->width / 2, y = frame->height / 2;
                d.centreY = frame->data[0][y * frame->linesize[0] + x];
                // The chroma planes are read at half the luma position in both directions, which
                // fits planar 4:2:0: the centre (320, 240) of a 640x480 frame is chroma sample
                // (160, 120).
                d.centreU = frame->data[1][y / 2 * frame->linesize[1] + x / 2];
                d.centreV = frame->data[2][y / 2 * frame->linesize[2] + x / 2];
            }
            // Equal times count as not increasing too. The first frame is compared with INT64_MIN.
            if (frame->pts <= lastPts)
                d.ptsIncreasing = false;
            lastPts = frame->pts;
            d.ptsSeconds.push_back(static_cast<double>(frame->best_effort_timestamp) * av_q2d(st->time_base));
            ++d.frames;
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == si)
            avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        // Emptying the decoder after each packet keeps it ready to accept the next one.
        drain();
    }
    // A null packet tells the decoder that the input has ended, so the second drain gets the
    // frames it still held back for reordering or delay.
    avcodec_send_packet(ctx, nullptr);
    drain();
    d.declaredRate = ctx->framerate; // the decoder takes it from the stream's headers
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return d;
}

namespace {
// The bytes are widened before the shift, so a high first byte does not overflow a signed int.
// Bytes 00 00 01 00 give 256.
uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint64_t be64(const uint8_t* p)
{
    return uint64_t(be32(p)) << 32 | be32(p + 4);
}

// Calls visit(type, contents, end) for each whole box in [from, to).
template <typename Visit> void eachBox(const std::vector<uint8_t>& b, size_t from, size_t to, const Visit& visit)
{
    // The size field counts its own 8-byte header: a box of size 24 at 0 has its contents in [8,
    // 24), and the next starts at 24. The walk stops at a box that runs past the range, and at the
    // special sizes 0 and 1, which are below 8.
    for (size_t at = from; at + 8 <= to;) {
        const size_t size = be32(&b[at]);
        if (size < 8 || at + size > to)
            return;
        visit(std::string(reinterpret_cast<const char*>(&b[at + 4]), 4), at + 8, at + size);
        at += size;
    }
}

// A version 0 or 1 header of the movie or the media: its time scale and duration.
std::pair<uint32_t, uint64_t> scaleAndDuration(const std::vector<uint8_t>& b, size_t in)
{
    // After the version and flags come two times, of 4 bytes each in version 0 and 8 in version 1.
    // The scale therefore lies at 4 + 4 + 4 = 12 or 4 + 8 + 8 = 20, with the duration right after
    // it.
    const bool wide = b[in] == 1;
    return {be32(&b[in + (wide ? 20 : 12)]), wide ? be64(&b[in + 24]) : be32(&b[in + 16])};
}
} // namespace

// Walks the top-level boxes once, in file order. The movie box gives the claimed length and the
// media's time scale, a fragment header is remembered, and the data box after it completes the
// fragment.
Mp4Layout mp4Layout(const std::vector<uint8_t>& b, size_t size)
{
    Mp4Layout layout;
    uint32_t mediaScale = 0;
    size_t moof = 0, moofEnd = 0; // contents of the last fragment header, its data box to follow
    // Reads the remembered header's track boxes and converts their ticks to seconds with the
    // media's scale, not the movie's. Within a track the defaults have to come before the runs
    // that use them, as they do in the format's order.
    const auto fragment = [&](size_t dataEnd) {
        Mp4Fragment f;
        f.end = dataEnd;
        uint64_t start = 0, defaultDuration = 0;
        std::vector<uint64_t> durations;
        eachBox(b, moof, moofEnd, [&](const std::string& t, size_t traf, size_t trafEnd) {
            if (t != "traf")
                return;
            eachBox(b, traf, trafEnd, [&](const std::string& u, size_t at, size_t) {
                // The top byte is the version; the low 24 bits say which optional fields are
                // present.
                const uint32_t flags = be32(&b[at]) & 0xFFFFFF;
                if (u == "tfhd" && (flags & 0x8))
                    defaultDuration = be32(&b[at + 8 + (flags & 0x1 ? 8 : 0) + (flags & 0x2 ? 4 : 0)]);
                else if (u == "tfdt")
                    start = b[at] == 1 ? be64(&b[at + 4]) : be32(&b[at + 4]);
                else if (u == "trun") {
                    const uint32_t count = be32(&b[at + 4]);
                    // The first sample entry follows the flags and the count, then an optional
                    // data offset and optional first-sample flags of 4 bytes each. With flags
                    // 0x305 it starts at 8 + 4 + 4 = 16.
                    size_t sample = at + 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
                    // An entry holds up to four 4-byte fields, one for each of the bits 0x100 to
                    // 0x800. Flags 0x305 set two of them, so the step is 8. The duration comes
                    // first when present, so it is read at the entry's start.
                    const size_t step =
                        4 * ((flags >> 8 & 1) + (flags >> 9 & 1) + (flags >> 10 & 1) + (flags >> 11 & 1));
                    for (uint32_t i = 0; i < count; ++i, sample += step)
                        durations.push_back((flags & 0x100) ? be32(&b[sample]) : defaultDuration);
                }
            });
        });
        // Without a time scale, ticks cannot become seconds, so a fragment that comes before a
        // usable movie box is left out.
        if (mediaScale == 0)
            return;
        f.startS = double(start) / mediaScale;
        for (uint64_t d : durations)
            f.durationsS.push_back(double(d) / mediaScale);
        layout.fragments.push_back(f);
    };
    // Boxes must end within the given prefix, so a fragment whose data is cut off there is not
    // listed.
    eachBox(b, 0, std::min(size, b.size()), [&](const std::string& type, size_t in, size_t end) {
        if (type == "moov") {
            eachBox(b, in, end, [&](const std::string& t, size_t at, size_t tEnd) {
                if (t == "mvhd") {
                    const auto [scale, duration] = scaleAndDuration(b, at);
                    // A zero scale gives -1, as if there were no movie header; a stated duration
                    // of zero gives 0.
                    layout.claimS = scale ? double(duration) / scale : -1;
                } else if (t == "trak")
                    eachBox(b, at, tEnd, [&](const std::string& u, size_t mdia, size_t mdiaEnd) {
                        if (u == "mdia")
                            eachBox(b, mdia, mdiaEnd, [&](const std::string& v, size_t mdhd, size_t) {
                                if (v == "mdhd")
                                    mediaScale = scaleAndDuration(b, mdhd).first;
                            });
                    });
            });
        } else if (type == "moof") {
            // Contents start at least 8 bytes into the file, so 0 can stand for no header waiting.
            moof = in;
            moofEnd = end;
        } else if (type == "mdat" && moof) {
            fragment(end);
            // Cleared so that a second data box does not report the same fragment again.
            moof = 0;
        }
    });
    return layout;
}

bool isFinishedMp4(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char box[16] = {};
    // "mfro": 4 bytes of size (16), the type, version and flags, then the size of the whole "mfra".
    return in.seekg(-16, std::ios::end) && in.read(box, sizeof box) && std::string(box + 4, 4) == "mfro";
}

// Joins both output streams in the order they arrive and reads until the command closes them, so
// the call blocks for as long as it runs.
std::string commandOutput(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = ::popen(("env -u LD_PRELOAD " + command + " 2>&1").c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buf{};
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;)
        out.append(buf.data(), n);
    // pclose gives a wait status, not the bare exit code: 0 means a normal exit with code 0, while
    // exit code 1 arrives as 256 on Linux. Compare it with zero only.
    const int rc = ::pclose(pipe);
    if (status)
        *status = rc;
    return out;
}

std::string frameRateByGStreamer(const std::filesystem::path& file)
{
    int status = 0;
    const std::string out = commandOutput("gst-discoverer-1.0 -v '" + file.string() + "'", &status);
    std::smatch m;
    return status == 0 && std::regex_search(out, m, std::regex(R"(Frame rate: ([0-9]+/[0-9]+))")) ? m[1].str()
                                                                                                   : std::string();
}

std::string ffmpegComplaints(const std::filesystem::path& file, int* status, FfmpegTiming timing)
{
    // The option stands after the input, so it applies to the output's encoder. The null output
    // discards the frames, leaving only messages.
    const char* timeBase = timing == FfmpegTiming::StreamTimeBase ? " -enc_time_base -1" : "";
    return commandOutput("ffmpeg -nostdin -v error -i '" + file.string() + "'" + timeBase + " -f null -", status);
}

std::string packetTimeFaults(const std::filesystem::path& file)
{
    int status = 0;
    const std::string out = commandOutput(
        "ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts -of csv=p=0 '" + file.string() + "'",
        &status);
    std::string faults;
    const auto fault = [&](size_t i, const std::string& what) {
        faults += "packet " + std::to_string(i) + ": " + what + "\n";
    };
    const std::regex line(R"((-?[0-9]+),(-?[0-9]+))");
    size_t count = 0;
    int64_t lastDts = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it, ++count) {
        const int64_t pts = std::stoll((*it)[1]), dts = std::stoll((*it)[2]);
        // The first packet has no predecessor, so it is not compared. A repeated time is a fault
        // as well: after 512, another 512 is reported.
        if (count > 0 && dts <= lastDts)
            fault(count, "decoded at " + std::to_string(dts) + ", after " + std::to_string(lastDts));
        if (pts != dts)
            fault(count, "shown at " + std::to_string(pts) + ", decoded at " + std::to_string(dts));
        lastDts = dts;
    }
    // A failed run or an output without time pairs must not look like a faultless file, whose
    // result is empty.
    return status != 0 || count == 0 ? "no packets" : faults;
}

int framesByMediaInfo(const std::filesystem::path& file)
{
    int status = 0;
    const std::string out = commandOutput("mediainfo '--Inform=Video;%FrameCount%' '" + file.string() + "'", &status);
    std::smatch m;
    return status == 0 && std::regex_search(out, m, std::regex(R"(^([0-9]+))")) ? std::stoi(m[1]) : -1;
}

std::map<std::string, double> lengthsByReaders(const std::filesystem::path& file)
{
    const std::string quoted = "'" + file.string() + "'"; // the tests' paths hold no quote
    std::map<std::string, double> lengths;
    // Stores a length only if the command succeeded and its output matched, so a missing key means
    // no answer, not a length of zero.
    const auto read = [&](const std::string& reader, const std::string& command, const std::regex& pattern,
                          double toSeconds) {
        int status = 0;
        const std::string out = commandOutput(command, &status);
        std::smatch m;
        if (status == 0 && std::regex_search(out, m, pattern))
            lengths[reader] = std::stod(m[1]) * toSeconds;
    };
    read("ffprobe", "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + quoted,
         std::regex(R"(^([0-9]+\.?[0-9]*))"), 1.0);
    // Hours, minutes and seconds.
    int status = 0;
    const std::string gst = commandOutput("gst-discoverer-1.0 " + quoted, &status);
    std::smatch m;
    // Read apart from the others because its three parts have to be summed: 0:01:02.5 gives 0 + 60
    // + 2.5 = 62.5 seconds.
    if (status == 0 && std::regex_search(gst, m, std::regex(R"(Duration: ([0-9]+):([0-9]+):([0-9.]+))")))
        lengths["gst-discoverer-1.0"] = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
    // This duration is in milliseconds, so 2500 becomes 2.5 seconds.
    read("mediainfo", "mediainfo '--Inform=General;%Duration%' " + quoted, std::regex(R"(^([0-9]+\.?[0-9]*))"), 1e-3);
    return lengths;
}

// Searches the raw bytes of the whole file, without parsing the container or the video stream.
// Each settings text runs up to its terminating zero byte, and the search goes on one byte past
// the last match.
std::vector<std::string> x264Settings(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> settings;
    for (size_t at = bytes.find("x264 - core"); at != std::string::npos; at = bytes.find("x264 - core", at + 1))
        settings.push_back(bytes.substr(at, bytes.find('\0', at) - at));
    return settings;
}

bool hasX264Option(const std::string& settings, const std::string& option)
{
    // Spaces on both sides make the option match as a whole word: "me=7" is not found in
    // "subme=7", nor "ref=1" in "ref=16". The space added at the end lets the last option match.
    return (settings + ' ').find(' ' + option + ' ') != std::string::npos;
}

} // namespace testsupport
