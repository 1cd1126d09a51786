#include "support/VideoProbe.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

namespace testsupport {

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
    if (st->duration > 0)
        d.durationSeconds = st->duration * av_q2d(st->time_base);
    const AVCodec* codec = avcodec_find_decoder(d.codec);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, st->codecpar);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int64_t lastPts = INT64_MIN;
    auto copyLuma = [&](std::vector<uint8_t>& plane) {
        plane.resize(static_cast<size_t>(frame->width) * frame->height);
        for (int y = 0; y < frame->height; ++y)
            std::copy_n(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], frame->width,
                        plane.begin() + static_cast<ptrdiff_t>(y) * frame->width);
    };
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            copyLuma(d.lastLuma);
            if (d.frames == 0) {
                copyLuma(d.firstLuma);
                d.width = frame->width, d.height = frame->height;
                const int x = frame->width / 2, y = frame->height / 2;
                d.centreY = frame->data[0][y * frame->linesize[0] + x];
                d.centreU = frame->data[1][y / 2 * frame->linesize[1] + x / 2];
                d.centreV = frame->data[2][y / 2 * frame->linesize[2] + x / 2];
            }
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
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    d.declaredRate = ctx->framerate; // the decoder takes it from the stream's headers
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return d;
}

bool isFinishedMp4(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char box[16] = {};
    // "mfro": 4 bytes of size (16), the type, version and flags, then the size of the whole "mfra".
    return in.seekg(-16, std::ios::end) && in.read(box, sizeof box) && std::string(box + 4, 4) == "mfro";
}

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

std::map<std::string, double> lengthsByReaders(const std::filesystem::path& file)
{
    const std::string quoted = "'" + file.string() + "'"; // the tests' paths hold no quote
    std::map<std::string, double> lengths;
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
    if (status == 0 && std::regex_search(gst, m, std::regex(R"(Duration: ([0-9]+):([0-9]+):([0-9.]+))")))
        lengths["gst-discoverer-1.0"] = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
    read("mediainfo", "mediainfo '--Inform=General;%Duration%' " + quoted, std::regex(R"(^([0-9]+\.?[0-9]*))"), 1e-3);
    return lengths;
}

} // namespace testsupport
