// The queue sink: buffers the listener (or the library) queues for filling, and an output queue of filled
// buffers that the listener pops. Connected to one stream at a time.
#pragma once

#include "Handles.h"
#include "ImageBuffer.h"

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

struct VYN_SINK : vyncore::RefCounted {
    virtual int32_t type() const = 0;
};

namespace vyncore {

class QueueSink : public VYN_SINK {
public:
    explicit QueueSink(const vyn_queuesink_config& config);
    ~QueueSink() override;
    int32_t type() const override { return VYN_SINK_TYPE_QUEUESINK; }

    const vyn_queuesink_config& config() const { return config_; }
    bool accepts(uint32_t pixelFormat) const;
    const std::vector<uint32_t>& acceptedFormats() const { return accepted_; }

    // Stream side (library threads). connect() readies the queues for frames of that type.
    void connect(const vyn_image_type& type, size_t bufferLimit);
    void disconnect();
    // A free buffer to fill, allocating up to the limit; nullptr when every buffer is waiting or held.
    VYN_IMAGE_BUFFER* takeFree();
    void putFilled(VYN_IMAGE_BUFFER* b);
    void putBack(VYN_IMAGE_BUFFER* b);

    // Listener side.
    VYN_IMAGE_BUFFER* pop();
    void allocAndQueue(uint64_t count);

private:
    struct State;
    vyn_queuesink_config config_;
    std::vector<uint32_t> accepted_;
    std::shared_ptr<Allocator> allocator_;
    std::shared_ptr<State> state_;
};

} // namespace vyncore
