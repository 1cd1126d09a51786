#pragma once

#include "vyn/Grabber.h"

#include <memory>
#include <string>

namespace app::detail {

// The device open in grabber offers a feature of exactly that name.
bool hasFeature(vyn::Grabber& grabber, const std::string& name);

// Throws std::runtime_error "vyn::Grabber is NULL.", "no device open." or "device not valid.".
void checkGrabber(const std::shared_ptr<vyn::Grabber>& grabber);

} // namespace app::detail
