#pragma once

#include "vyn/detail/CInterface.h"

#include <cstdint>

namespace vyn {

enum class SinkType : int32_t { QueueSink = 4, SnapSink = 5 };

// A frame sink of the library; lives in std::shared_ptr.
class Sink {
public:
    // Takes over one reference of handle.
    explicit Sink(c_interface::VYN_SINK* handle) : handle_(handle) {}
    virtual ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    virtual SinkType sinkType() const = 0;
    c_interface::VYN_SINK* handle() const { return handle_; }

protected:
    c_interface::VYN_SINK* handle_;
};

} // namespace vyn
