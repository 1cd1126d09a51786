/*
 * Streams frames from virtual cameras into queue sinks and checks what can be done with the
 * buffers: saving them, copying them into pool buffers and recording them to MP4. A test makes a
 * sink from a listener and hands it to streamSetup(); the listener is then called when the sink
 * connects and when frames are queued, and the test waits on its counters. Listeners are locals of
 * the tests, so the stream is stopped before they go out of scope. Tests that wrap their own
 * memory or only write video do without an opened camera.
 */
#include "VirtualCameras.h"
#include "Waiter.h"

#include "support/TempHome.h"
#include "vyn/BufferPool.h"
#include "vyn/QueueSink.h"
#include "vyn/VideoWriter.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

namespace fs = std::filesystem;

namespace {

// Records the sink's callbacks for the test. The newest buffer passes to the test through `last`
// under the mutex. The other plain members have no lock and rely on order: `throwInFrames` is set
// before the stream starts, and `connectedType` is read after frames have been counted.
class Listener : public vyn::QueueSinkListener {
public:
    bool onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType& type, size_t minBuffers) override
    {
        connectedType = type;
        // Frames need queued buffers to arrive in. At least three are queued: a minimum of 1 gives
        // 3, a minimum of 5 gives 5.
        sink.allocAndQueueBuffers(std::max<size_t>(minBuffers, 3));
        connected.hit();
        return true;
    }
    void onSinkDisconnected(vyn::QueueSink&) override { disconnected.hit(); }
    void framesQueued(vyn::QueueSink& sink) override
    {
        // The pop may yield null; `last` then keeps the earlier frame, but the call is still
        // counted, so `frames` counts calls and not buffers.
        auto buffer = sink.popOutputBuffer(vyn::Error::ignoreError());
        if (buffer) {
            std::lock_guard lock(mutex);
            last = buffer;
        }
        // Thrown before hit(), so `frames` stays at 0 in this mode and a test has to watch the log
        // instead. The lock has already been released.
        if (throwInFrames)
            throw std::runtime_error("listener failed");
        frames.hit();
    }
    std::shared_ptr<vyn::ImageBuffer> latest()
    {
        std::lock_guard lock(mutex);
        return last;
    }

    vyn::ImageType connectedType;
    Waiter connected, disconnected, frames;
    bool throwInFrames = false;
    std::mutex mutex;
    std::shared_ptr<vyn::ImageBuffer> last;
};

// Keeps only the default connection answer: accepts, queues nothing.
class IdleListener : public vyn::QueueSinkListener {
public:
    void framesQueued(vyn::QueueSink&) override { frames.hit(); }
    Waiter frames;
};

// Returns at most the first n bytes. A shorter file gives a shorter text and a missing one an
// empty text, because the result is cut to what was really read: 2 bytes for n = 4 in a 2-byte
// file.
std::string head(const fs::path& file, size_t n)
{
    std::ifstream in(file, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), std::streamsize(n));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

} // namespace

class StreamTest : public OpenedCameraTest {
protected:
    // Uses EXPECT because ASSERT cannot return from a function with a result. The stream is
    // therefore stopped even when no frame came, and the caller must check the result for null.
    // The shared pointer keeps the frame usable after the stop.
    std::shared_ptr<vyn::ImageBuffer> streamOneFrame(Listener& listener)
    {
        auto sink = vyn::QueueSink::create(listener);
        EXPECT_TRUE(grabber->streamSetup(sink, nullptr, vyn::StreamSetupOption::AcquisitionStart));
        EXPECT_TRUE(listener.frames.waitFor(1));
        auto buffer = listener.latest();
        grabber->streamStop();
        return buffer;
    }
};

TEST_F(StreamTest, FramesReachTheListenerThroughTheQueueSink)
{
    Listener listener;
    auto sink = vyn::QueueSink::create(listener);
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->sinkType(), vyn::SinkType::QueueSink);
    // With the start deferred, the sink is connected and the stream is set up while no acquisition
    // runs, so the two states can be checked apart.
    ASSERT_TRUE(grabber->streamSetup(sink, nullptr, vyn::StreamSetupOption::DeferAcquisitionStart));
    EXPECT_TRUE(listener.connected.waitFor(1));
    EXPECT_TRUE(grabber->isStreaming());
    EXPECT_FALSE(grabber->isAcquisitionActive());
    EXPECT_EQ(grabber->sink(), sink);

    ASSERT_TRUE(grabber->acquisitionStart());
    ASSERT_TRUE(listener.frames.waitFor(3));
    auto buffer = listener.latest();
    ASSERT_TRUE(buffer);
    vyn::ImageType type = buffer->imageType();
    EXPECT_EQ(type, listener.connectedType);
    vyn::PropertyMap map = grabber->devicePropertyMap();
    EXPECT_EQ(type.width, map.getValueInt64("Width"));
    EXPECT_EQ(type.height, map.getValueInt64("Height"));
    EXPECT_NE(buffer->ptr(), nullptr);
    // Pitch counts bytes per row and may include padding, so it can exceed the width.
    EXPECT_GE(buffer->pitch(), size_t(type.width));

    // A lower bound, because more frames may have arrived since the third one was waited for.
    EXPECT_GE(grabber->streamStatistics().counters[vyn::SinkDelivered], 3u);
    ASSERT_TRUE(grabber->streamStop());
    EXPECT_EQ(listener.disconnected.count(), 1);
    EXPECT_FALSE(grabber->isStreaming());
    vyn::Error err;
    // Once the stream is stopped, the statistics come back with every counter at zero.
    EXPECT_EQ(grabber->streamStatistics(err).counters, (std::array<uint64_t, vyn::StreamCounterCount>{}));
    // A popped buffer outlives the stream.
    EXPECT_EQ(buffer->imageType(), type);
}

TEST_F(StreamTest, SinkIsAskedOfTheLibraryOnceTheCallerLetItGo)
{
    Listener listener;
    auto sink = vyn::QueueSink::create(listener);
    ASSERT_TRUE(grabber->streamSetup(sink, nullptr, vyn::StreamSetupOption::DeferAcquisitionStart));
    // Noted before the test gives up its pointer, to show that sink() comes back with the same
    // library object.
    vyn::c_interface::VYN_SINK* handle = sink->handle();
    sink.reset();
    std::shared_ptr<vyn::Sink> again = grabber->sink();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->sinkType(), vyn::SinkType::QueueSink);
    EXPECT_EQ(again->handle(), handle);
    EXPECT_TRUE(std::dynamic_pointer_cast<vyn::QueueSink>(again));
    grabber->streamStop();
    vyn::Error err;
    // With the stream stopped there is no sink to return: the result is null and the error object
    // says why.
    EXPECT_FALSE(grabber->sink(err));
    EXPECT_TRUE(err.isError());
}

TEST_F(StreamTest, DefaultConnectionAnswerQueuesNoBuffers)
{
    IdleListener listener;
    auto sink = vyn::QueueSink::create(listener);
    // The listener does not override onSinkConnected(), so the setup succeeds on the base class's
    // answer alone.
    EXPECT_TRUE(grabber->streamSetup(sink, nullptr, vyn::StreamSetupOption::AcquisitionStart));
    EXPECT_TRUE(grabber->isStreaming());
    grabber->streamStop(); // before the listener goes
}

TEST_F(StreamTest, AThrowingListenerIsLoggedAndFramesKeepComing)
{
    Listener listener;
    listener.throwInFrames = true;
    auto sink = vyn::QueueSink::create(listener);
    ASSERT_TRUE(grabber->streamSetup(sink, nullptr, vyn::StreamSetupOption::AcquisitionStart));
    EXPECT_TRUE(waitForLog("QueueSink::framesQueued() failed: listener failed", 2));
    grabber->streamStop();
}

TEST_F(StreamTest, FramesAreSavedInEveryImageFormat)
{
    Listener listener;
    auto buffer = streamOneFrame(listener);
    ASSERT_TRUE(buffer);
    testsupport::TempDir dir;
    struct Case {
        const char* file;
        // Built from a C literal, the text ends before any zero byte, so the TIFF mark is compared
        // without the zero that follows it in the file.
        std::string magic;
    };
    const Case cases[] = {{"a.bmp", "BM"}, {"a.png", "\x89PNG"}, {"a.jpg", "\xFF\xD8\xFF"}, {"a.tif", "II*"}};
    for (const Case& c : cases) {
        fs::path file = dir.path() / c.file;
        bool ok = false;
        std::wstring path = file.wstring();
        // The extension picks the save call, so a new case needs both an extension handled here
        // and the matching first bytes.
        if (file.extension() == ".bmp")
            ok = buffer->saveAsBmp(path);
        else if (file.extension() == ".png")
            ok = buffer->saveAsPng(path);
        else if (file.extension() == ".jpg")
            ok = buffer->saveAsJpeg(path, vyn::JpegOptions{90});
        else
            ok = buffer->saveAsTiff(path);
        ASSERT_TRUE(ok) << c.file;
        EXPECT_EQ(head(file, c.magic.size()), c.magic) << c.file;
    }
    vyn::Error err;
    // The folder does not exist, and saving must fail instead of creating it.
    EXPECT_FALSE(buffer->saveAsPng((dir.path() / "missing" / "x.png").wstring(), {}, err));
    EXPECT_TRUE(err.isError());
}

TEST_F(StreamTest, PoolBuffersTakeConvertedCopies)
{
    Listener listener;
    auto frame = streamOneFrame(listener);
    ASSERT_TRUE(frame);
    vyn::ImageType type = frame->imageType();
    auto pool = vyn::BufferPool::create({3, 0});
    ASSERT_TRUE(pool);
    auto copy = pool->getBuffer({vyn::PixelFormat::BGRa8, type.width, type.height});
    ASSERT_TRUE(copy);
    ASSERT_TRUE(vyn::ImageBuffer::copy(*frame, *copy));
    EXPECT_EQ(copy->imageType().pixelFormat, vyn::PixelFormat::BGRa8);
    // BGRa8 takes four bytes per pixel, so a row 640 pixels wide needs at least 2560 bytes.
    EXPECT_GE(copy->pitch(), size_t(type.width) * 4);
}

TEST_F(VirtualCameraTest, WrappedMemoryIsReleasedThroughTheHandler)
{
    // Mono8 takes one byte per pixel, so 64 by 8 pixels at a pitch of 64 fill exactly these 512
    // bytes.
    std::vector<uint8_t> pixels(64 * 8, 7);
    int released = 0;
    {
        // The vector keeps owning the memory; the handler only reports that the buffer is done
        // with it. The inner block drops the buffer while the vector and the counter still exist.
        auto buffer = vyn::ImageBuffer::wrapMemory(pixels.data(), pixels.size(), 64, {vyn::PixelFormat::Mono8, 64, 8},
                                                   [&](void* data, size_t size) {
                                                       EXPECT_EQ(data, pixels.data());
                                                       EXPECT_EQ(size, pixels.size());
                                                       ++released;
                                                   });
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->ptr(), pixels.data());
        EXPECT_EQ(released, 0);
        // Wrapped memory has no capture time until the caller gives it one.
        EXPECT_EQ(buffer->captureTimeNs(), std::nullopt);
        EXPECT_TRUE(buffer->setCaptureTimeNs(42'000'000'000));
        EXPECT_EQ(buffer->captureTimeNs(), 42'000'000'000);
        vyn::Error err;
        // A negative time is refused and the earlier one stays.
        EXPECT_FALSE(buffer->setCaptureTimeNs(-1, err));
        EXPECT_TRUE(err.isError());
        EXPECT_EQ(buffer->captureTimeNs(), 42'000'000'000);
    }
    EXPECT_EQ(released, 1);

    // A buffer that failed leaves its cached type invalid.
    vyn::ImageBuffer empty(nullptr);
    vyn::Error err;
    EXPECT_EQ(empty.imageType(err), (vyn::ImageType{vyn::PixelFormat::Invalid, 0, 0}));
    EXPECT_TRUE(err.isError());
}

TEST_F(VirtualCameraTest, VideoWriterWritesAnMp4File)
{
    testsupport::TempDir dir;
    auto writer = vyn::VideoWriter::create(vyn::VideoWriterType::MP4_H264);
    vyn::PropertyMap settings = writer->propertyMap();
    EXPECT_FALSE(settings.findInteger("BitRate").isEmpty());
    settings.setValue("BitRateAuto", true);

    const int w = 64, h = 48;
    // Three bytes per pixel without padding: a row takes 64 * 3 = 192 bytes and the picture 9216.
    std::vector<uint8_t> pixels(size_t(w) * h * 3);
    vyn::ImageType type{vyn::PixelFormat::BGR8, w, h};
    fs::path file = dir.path() / "clip.mp4";
    ASSERT_TRUE(writer->beginFile(file.wstring(), type, 25.0));
    for (int i = 0; i < 10; ++i) {
        // Each frame gets a grey of its own, from 0 up to 180, in the same memory; the wrapper of
        // the previous frame is gone by then.
        std::fill(pixels.begin(), pixels.end(), uint8_t(i * 20));
        auto frame = vyn::ImageBuffer::wrapMemory(pixels.data(), pixels.size(), size_t(w) * 3, type);
        ASSERT_TRUE(writer->addFrame(frame));
    }
    vyn::Error err;
    // A null frame is refused without spoiling the recording, which can still be finished.
    EXPECT_FALSE(writer->addFrame(nullptr, err));
    EXPECT_TRUE(err.isError());
    ASSERT_TRUE(writer->finishFile());
    // An MP4 file starts with a box whose first four bytes are its size and whose next four are
    // its type, hence the offset of 4.
    EXPECT_EQ(head(file, 8).substr(4, 4), "ftyp");
}

// Failures are the caller's to log; the writer object outlives them and can still be finished and destroyed.
TEST_F(VirtualCameraTest, VideoWriterFailuresLeaveAWriterToFinishAndDestroy)
{
    vyn::Error err;
    // create() returns a writer object even when it fails, so callers must look at the error and
    // not at the pointer.
    auto unsupported = vyn::VideoWriter::create(static_cast<vyn::VideoWriterType>(9), err);
    ASSERT_TRUE(unsupported);
    EXPECT_TRUE(err.isError());
    EXPECT_FALSE(unsupported->finishFile(err));
    EXPECT_TRUE(unsupported->propertyMap(err).isEmpty());

    testsupport::TempDir dir;
    auto writer = vyn::VideoWriter::create(vyn::VideoWriterType::MP4_H264);
    vyn::ImageType type{vyn::PixelFormat::BGR8, 64, 48};
    EXPECT_FALSE(writer->beginFile((dir.path() / "missing" / "clip.mp4").wstring(), type, 25.0, err));
    EXPECT_TRUE(err.isError());
    // Whether finishing succeeds after a failed begin does not matter here, so its error is
    // ignored; the call just has to return and leave the writer fit to destroy.
    writer->finishFile(vyn::Error::ignoreError());
}

// Records as the device controller does: the writer's settings first, the file begun with the first camera frame's
// type, frames added on the library's frame thread, then finished. The file must decode to what was added.
TEST_F(StreamTest, CameraFramesAreRecordedIntoAPlayableMp4)
{
    constexpr int frameCount = 8;
    // The test sets `path` and `writer` before the stream starts and touches the writer and `type`
    // again only after stopping it, so these have no lock. `added` and `untimed` carry the counts
    // across threads.
    class Recorder : public vyn::QueueSinkListener {
    public:
        bool onSinkConnected(vyn::QueueSink& sink, const vyn::ImageType&, size_t minBuffers) override
        {
            sink.allocAndQueueBuffers(std::max<size_t>(minBuffers, 3));
            return true;
        }
        void framesQueued(vyn::QueueSink& sink) override
        {
            auto buffer = sink.popOutputBuffer(vyn::Error::ignoreError());
            // The stream runs on until the test stops it, so frames after the eighth are taken
            // from the sink and dropped; the file then holds exactly `frameCount` frames.
            if (!buffer || added.count() >= frameCount)
                return;
            if (!buffer->captureTimeNs())
                ++untimed;
            // The count stays at 0 until a frame has been added, so a failed beginFile() is tried
            // again with the next frame.
            if (added.count() == 0) {
                type = buffer->imageType();
                if (!writer->beginFile(path.wstring(), type, 15.0, vyn::Error::ignoreError()))
                    return;
            }
            if (writer->addFrame(buffer, vyn::Error::ignoreError()))
                added.hit();
        }
        std::unique_ptr<vyn::VideoWriter> writer;
        fs::path path;
        vyn::ImageType type;
        Waiter added;
        std::atomic<int> untimed{0}; // camera frames without a capture time
    } recorder;

    testsupport::TempDir dir;
    recorder.path = dir.path() / "recording.mp4";
    recorder.writer = vyn::VideoWriter::create(vyn::VideoWriterType::MP4_H264);
    vyn::PropertyMap settings = recorder.writer->propertyMap();
    // Without hardware encoding the result does not depend on the graphics hardware of the machine
    // running the test.
    ASSERT_TRUE(settings.setValue("UseHardwareAcceleration", false));
    ASSERT_TRUE(settings.setValue("BitRateAuto", false));
    vyn::PropInteger bitRate = settings.findInteger("BitRate");
    // Clamped because the writer sets the allowed range: with a minimum of 3000, the value written
    // would be 3000 and not 2000.
    ASSERT_TRUE(bitRate.setValue(std::clamp<int64_t>(2000, bitRate.minimum(), bitRate.maximum())));

    auto sink = vyn::QueueSink::create(recorder);
    ASSERT_TRUE(grabber->streamSetup(sink, nullptr, vyn::StreamSetupOption::AcquisitionStart));
    ASSERT_TRUE(recorder.added.waitFor(frameCount));
    // The stream ends first, so that no frames are being added while the file is finished.
    grabber->streamStop();
    ASSERT_TRUE(recorder.writer->finishFile());
    // Destroyed before the file is read back, so that the writer no longer has a hold on it.
    recorder.writer.reset();

    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, recorder.path.string().c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 1u);
    const AVCodecParameters* video = format->streams[0]->codecpar;
    EXPECT_EQ(video->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(video->width, recorder.type.width);
    EXPECT_EQ(video->height, recorder.type.height);
    int packets = 0;
    AVPacket* packet = av_packet_alloc();
    // Packets are counted because the MP4 demuxer hands out one per video frame, so eight frames
    // give eight packets. Each read fills the packet with a new reference, which must be dropped
    // before the next read. A negative result ends the loop, at the end of the file as well as on
    // an error.
    while (av_read_frame(format, packet) >= 0) {
        ++packets;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    EXPECT_EQ(packets, frameCount);
    EXPECT_EQ(recorder.untimed, 0);
}

TEST_F(VirtualCameraTest, DeviceLossIsReported)
{
    // This setting makes the virtual camera drop out while it streams, so the loss comes without
    // any action by the test.
    configure(R"({"devices":[{"model":"VC","serial":"5","unique_name":"VC 5","lose_after_frames":2}]})");
    auto grabber = open();
    ASSERT_TRUE(grabber);
    Waiter lost;
    vyn::Grabber* seen = nullptr;
    ASSERT_NE(grabber->eventAddDeviceLost([&](vyn::Grabber& g) {
        // Stored before hit(), so the test can compare it after the wait: the handler must be
        // given the caller's own grabber object. The throw comes last and must end up in the log.
        seen = &g;
        lost.hit();
        throw std::runtime_error("handler failed");
    }),
              nullptr);
    Listener listener;
    auto sink = vyn::QueueSink::create(listener);
    ASSERT_TRUE(grabber->streamSetup(sink, nullptr, vyn::StreamSetupOption::AcquisitionStart));
    ASSERT_TRUE(lost.waitFor(1));
    EXPECT_EQ(seen, grabber.get());
    EXPECT_FALSE(grabber->isDeviceValid());
    // Stopping may fail on a lost device, so the error is ignored. The call is still needed:
    // `listener` is declared after `grabber` and is destroyed first.
    grabber->streamStop(vyn::Error::ignoreError());
    EXPECT_TRUE(waitForLog("Grabber::deviceLost() failed: handler failed"));
}
