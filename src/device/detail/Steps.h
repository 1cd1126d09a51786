#pragma once

#include <exception>

namespace app::detail {

// Runs each step even when an earlier one failed, and rethrows the first failure at the end.
class Steps {
public:
    template <typename F> void run(F&& step)
    {
        try {
            step();
        } catch (...) {
            if (!first_)
                first_ = std::current_exception();
        }
    }
    void finish()
    {
        if (first_)
            std::rethrow_exception(first_);
    }

private:
    std::exception_ptr first_;
};

} // namespace app::detail
