#pragma once

#include "vyn/Error.h"
#include "vyn/ImageBuffer.h"
#include "vyn/QueueSinkListener.h"
#include "vyn/Sink.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vyn {

// Allocates the buffers of a sink or pool; the program never passes one.
class BufferAllocator {
public:
    virtual ~BufferAllocator() = default;
};

struct QueueSinkConfig {
    // 0 lets the library choose.
    uint64_t bufferLimit = 0;
    std::shared_ptr<BufferAllocator> allocator;
    // PFNC codes; empty accepts any.
    std::vector<uint32_t> acceptedPixelFormats;
};

// A sink that fills buffers on library threads and tells its listener that they are waiting.
class QueueSink : public Sink {
public:
    using Sink::Sink;
    SinkType sinkType() const override { return SinkType::QueueSink; }

    // The listener must outlive the sink's connection to a device. Empty after a failure.
    static std::shared_ptr<QueueSink> create(QueueSinkListener& listener, const QueueSinkConfig& config = {},
                                             Error& err = Error::followLibraryBehavior());
    // The sink shares the ownership of listener until the library lets go of the sink, so the listener lives as
    // long as the library may call it.
    static std::shared_ptr<QueueSink> create(std::shared_ptr<QueueSinkListener> listener,
                                             const QueueSinkConfig& config = {},
                                             Error& err = Error::followLibraryBehavior());

    std::shared_ptr<ImageBuffer> popOutputBuffer(Error& err = Error::followLibraryBehavior());
    bool allocAndQueueBuffers(size_t count, Error& err = Error::followLibraryBehavior());
};

} // namespace vyn
