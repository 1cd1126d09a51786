/*
 * Carries frames from the device's thread into the sink's buffers and runs the sink's callbacks on
 * one worker thread fed by a task queue. start() launches the worker, connects the queue and waits
 * for the sink's answer before frames are accepted. deliver() then takes a free buffer, renders or
 * converts into it, queues it as filled and posts the announcement. stop() closes delivery first,
 * drops pending announcements and posts the disconnection as the last task before the worker
 * quits. deliverMutex_ guards delivery and taskMutex_ the tasks, and neither is held while a
 * callback runs.
 */
#include "Stream.h"

#include "Api.h"
#include "Media.h"

#include <future>

namespace vyncore {

constexpr size_t kDefaultBufferLimit = 16;
constexpr uint64_t kMinBuffers = 4; // a listener may hold two frames while two more are filled

Stream::Stream(VYN_SINK* sink, const vyn_image_type& deviceType)
    : sink_(addRef(sink)), queue_(dynamic_cast<QueueSink*>(sink)), deviceType_(deviceType), sinkType_(deviceType)
{
    if (sink && !queue_) {
        // A throwing constructor runs no destructor, so the reference taken in the initialiser
        // list is given back here.
        releaseRef(sink_);
        fail(VYN_ERROR_INVALID_HANDLE, "The sink is not a queue sink");
    }
    // front() is valid here: accepts() returns false only when the list has entries.
    if (queue_ && !queue_->accepts(deviceType.pixel_format))
        sinkType_.pixel_format = queue_->acceptedFormats().front(); // frames are converted on delivery
}

Stream::~Stream()
{
    stop();
    releaseRef(sink_);
}

void Stream::post(std::function<void()> task)
{
    {
        std::lock_guard lock(taskMutex_);
        tasks_.push_back(std::move(task));
    }
    taskCv_.notify_one();
}

void Stream::run()
{
    std::shared_ptr<Stream> keep; // set when the stream was stopped from this thread: it dies last, here
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(taskMutex_);
            taskCv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
            // Tests the queue, not quit_, so tasks posted before quitting, the disconnection among
            // them, still run.
            if (tasks_.empty()) {
                keep = std::move(self_);
                break;
            }
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        callUser("Stream::run()", task);
    }
}

void Stream::start()
{
    worker_ = std::thread([this] { run(); });
    if (!queue_) {
        std::lock_guard lock(deliverMutex_);
        accepting_ = true;
        return;
    }
    const vyn_queuesink_config& cfg = queue_->config();
    queue_->connect(sinkType_, cfg.buffer_limit ? size_t(cfg.buffer_limit) : kDefaultBufferLimit);
    std::promise<bool> answer;
    // Capturing the locals by reference works because start() waits for the answer before it goes
    // on.
    post([&] {
        bool ok = true;
        if (cfg.sink_connected)
            callUser("QueueSink::sink_connected",
                     [&] { ok = cfg.sink_connected(sink_, cfg.context, &sinkType_, kMinBuffers); });
        answer.set_value(ok);
    });
    if (!answer.get_future().get()) {
        queue_->disconnect();
        {
            std::lock_guard lock(taskMutex_);
            quit_ = true;
        }
        taskCv_.notify_all();
        worker_.join();
        stopped_ = true;
        fail(VYN_ERROR_INVALID_OPERATION, "The sink refused the connection");
    }
    // Frames arriving before this point are dropped without being counted.
    std::lock_guard lock(deliverMutex_);
    accepting_ = true;
}

void Stream::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    stopping_.store(true, std::memory_order_release);
    {
        std::lock_guard lock(deliverMutex_); // waits for a frame being filled
        accepting_ = false;
    }
    {
        // Frames not yet announced are dropped with the stream: their buffers go at disconnection anyway.
        std::lock_guard lock(taskMutex_);
        tasks_.clear();
    }
    if (queue_) {
        const vyn_queuesink_config& cfg = queue_->config();
        post([this, cfg] {
            if (cfg.sink_disconnected)
                cfg.sink_disconnected(sink_, cfg.context);
            // Follows the callback, so the listener can still pop waiting buffers inside
            // sink_disconnected.
            queue_->disconnect();
        });
    }
    {
        std::lock_guard lock(taskMutex_);
        quit_ = true;
    }
    taskCv_.notify_all();
    if (!worker_.joinable())
        return;
    if (worker_.get_id() == std::this_thread::get_id()) {
        // Stopped from inside a sink callback: the worker finishes the queue after that callback returns.
        {
            std::lock_guard lock(taskMutex_);
            // The worker reads self_ only after the current callback has returned, so it finds the
            // reference and keeps the stream alive until run() ends.
            self_ = shared_from_this();
        }
        worker_.detach();
    } else
        worker_.join();
}

void Stream::deliver(const vyn_image_type& type, int64_t captureTimeNs,
                     const std::function<void(uint8_t*, size_t, size_t)>& render)
{
    if (stopping_.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(deliverMutex_);
    if (!accepting_)
        return;
    ++stats_[DeviceDelivered];
    if (paused_) {
        ++stats_[SinkIgnored];
        return;
    }
    if (!queue_) {
        ++stats_[SinkDelivered];
        return;
    }
    VYN_IMAGE_BUFFER* b = queue_->takeFree();
    if (!b) {
        ++stats_[DriverUnderrun];
        return;
    }
    if (type.pixel_format == b->type.pixel_format && type.width == b->type.width && type.height == b->type.height) {
        render(b->data, b->pitch, b->size);
    } else {
        // The device renders in its own format into scratch_, which is reused from frame to frame
        // under deliverMutex_.
        size_t pitch = pixelFormatPitch(type.pixel_format, type.width);
        scratch_.resize(pitch * size_t(type.height));
        render(scratch_.data(), pitch, scratch_.size());
        try {
            convertImage({type, pitch, scratch_.data()}, b->type, b->pitch, b->data);
            ++stats_[TransformDelivered];
        } catch (const std::exception&) {
            ++stats_[TransformUnderrun];
            // The frame is lost but the buffer is not: it goes back for the next frame.
            queue_->putBack(b);
            return;
        }
    }
    b->captureTimeNs = captureTimeNs;
    queue_->putFilled(b);
    ++stats_[SinkDelivered];
    const vyn_queuesink_config& cfg = queue_->config();
    // The callback and context are copied into the task. The captured this stays valid because
    // stop() clears the task or lets the worker finish first.
    if (cfg.frames_queued)
        post([this, cb = cfg.frames_queued, ctx = cfg.context] { cb(sink_, ctx); });
}

vyn_stream_statistics Stream::statistics() const
{
    vyn_stream_statistics s{};
    uint64_t* out = &s.device_delivered;
    static_assert(sizeof s == CounterCount * sizeof(uint64_t), "one field per counter");
    // Treats the struct as an array of counters, so the enum order must match the field order.
    // Each counter is loaded on its own, so the set is not one snapshot.
    for (size_t i = 0; i < CounterCount; ++i)
        out[i] = stats_[i].load();
    return s;
}

} // namespace vyncore
