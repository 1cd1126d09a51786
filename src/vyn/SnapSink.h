#pragma once

#include "vyn/Sink.h"

namespace vyn {

// Exists only when the library reports one through Grabber::sink; the program creates none.
class SnapSink : public Sink {
public:
    using Sink::Sink;
    SinkType sinkType() const override { return SinkType::SnapSink; }
};

} // namespace vyn
