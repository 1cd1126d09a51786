/*
 * Asks for a register's size and writes its bytes.
 */
#include "vyn/PropRegister.h"

#include "vyn/detail/Result.h"

namespace vyn {

uint64_t PropRegister::size(Error& err) const
{
    return detail::getValue<uint64_t>(err, handle(), vyn_prop_register_get_size);
}

bool PropRegister::setValue(const std::vector<uint8_t>& data, Error& err)
{
    // The length passed is the vector's own; it is not compared with size() first.
    return detail::checkResult(err, vyn_prop_register_set_value(handle_, data.data(), data.size()));
}

} // namespace vyn
