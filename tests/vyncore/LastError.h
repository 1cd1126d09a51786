// The calling thread's last library error, for the tests and the programs they start.
#pragma once

#include "vyncore.h"

#include <string>

inline int32_t lastCode()
{
    int32_t code = -1;
    vyn_get_last_error(&code, nullptr, nullptr);
    return code;
}

inline std::string lastMessage()
{
    size_t len = 0;
    int32_t code = 0;
    vyn_get_last_error(&code, nullptr, &len);
    std::string s(len, '\0');
    if (!vyn_get_last_error(&code, s.data(), &len))
        return {};
    s.resize(len ? len - 1 : 0);
    return s;
}
