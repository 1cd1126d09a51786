#pragma once

#include "vyn/ImageType.h"

#include <cstddef>

namespace vyn {

class QueueSink;

// Receives a queue sink's events. All operations run on library threads, with a sink valid only for the call.
class QueueSinkListener {
public:
    virtual ~QueueSinkListener() = default;
    // Once at stream setup; the answer goes back to the library.
    virtual bool onSinkConnected(QueueSink& sink, const ImageType& imageType, size_t minBuffersRequired)
    {
        return true;
    }
    // At stream stop.
    virtual void onSinkDisconnected(QueueSink& sink) {}
    // Whenever buffers are waiting in the output queue.
    virtual void framesQueued(QueueSink& sink) = 0;
};

} // namespace vyn
