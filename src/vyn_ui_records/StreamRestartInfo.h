#pragma once
#include "vyn/Display.h"
#include "vyn/Grabber.h"
#include "vyn/Sink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vyn::ui {

// How to set a stream up again after a feature that the stream locks was written. All fields zero or empty
// asks for no restart.
struct StreamRestartInfo {
    // 1: the stream is to be set up again; 0: nothing to do.
    std::int32_t restart = 0;
    // Handed to vyn::Grabber::streamSetup: 0 starts acquisition with the stream, 1 only sets the stream up.
    std::int32_t setupOption = 0;
    std::shared_ptr<vyn::Sink> sink;
    std::shared_ptr<vyn::Display> display;
    // 1 when setting the stream up again failed after a write. The handler is then called once more with this
    // record (restart 0) so that the stream's owner learns that its stream stays stopped; that call's result is
    // not used.
    std::int32_t restartFailed = 0;
    // The library's text of that failure.
    std::string failureMessage;
};

// Lets the owner of a stream (the device controller) replace the record the property controls made when they
// stopped the stream, and tells it when setting the stream up again failed (restartFailed). GUI thread.
using StreamRestartHandler = std::function<StreamRestartInfo(vyn::Grabber&, const StreamRestartInfo&)>;

} // namespace vyn::ui
