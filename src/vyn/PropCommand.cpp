/*
 * Triggers a command feature and asks whether it has finished.
 */
#include "vyn/PropCommand.h"

#include "vyn/detail/Result.h"

namespace vyn {

bool PropCommand::execute(Error& err)
{
    return detail::checkResult(err, vyn_prop_command_execute(handle_));
}

bool PropCommand::isDone(Error& err) const
{
    bool done = true;
    if (vyn_prop_command_is_done(handle_, &done))
        return detail::succeedWith(err, done);
    // Answering true lets a loop that waits for completion end when the query itself fails.
    return detail::failWith(err, true);
}

} // namespace vyn
