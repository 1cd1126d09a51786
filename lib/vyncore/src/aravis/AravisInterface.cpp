#include "Device.h"

namespace vyncore {

std::vector<std::shared_ptr<Interface>> aravisInterfaces()
{
    return {};
}

} // namespace vyncore
