#include "vyn/Sink.h"

namespace vyn {

Sink::~Sink()
{
    vyn_sink_unref(handle_);
}

} // namespace vyn
