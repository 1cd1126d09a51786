#include "support/VideoProbe.h"

#include <algorithm>
#include <cstdint>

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
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return d;
}

} // namespace testsupport
