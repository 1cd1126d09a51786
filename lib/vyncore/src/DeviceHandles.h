// C handles of device lists, interfaces and device descriptions.
#pragma once

#include "Device.h"
#include "Handles.h"

#include <mutex>

struct VYN_DEVICE_INFO : vyncore::RefCounted {
    explicit VYN_DEVICE_INFO(std::shared_ptr<vyncore::DeviceDescriptor> d) : desc(std::move(d)) {}
    std::shared_ptr<vyncore::DeviceDescriptor> desc;
};

struct VYN_DEVICE_INTERFACE : vyncore::RefCounted {
    explicit VYN_DEVICE_INTERFACE(std::shared_ptr<vyncore::Interface> i) : itf(std::move(i)) {}
    std::shared_ptr<vyncore::Interface> itf;
    std::mutex mutex;
    std::vector<std::shared_ptr<vyncore::DeviceDescriptor>> devices; // snapshot of the last update
};
