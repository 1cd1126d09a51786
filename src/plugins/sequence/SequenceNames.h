#pragma once
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace app {

// The file names one run of an image sequence may give, for the question whether it would overwrite a file:
// "<prefix>[_<number>][ [YYYY-MM-DD ]HH-MM-SS[-mmm]][-<n>]<extension>". The number counts up from the first
// one of the run; "-<n>" keeps apart names that only a time stamp tells apart and that fall into one second.
struct SequenceNames {
    std::wstring prefix;
    bool index = true;
    uint64_t firstNumber = 0;
    uint64_t lastNumber = std::numeric_limits<uint64_t>::max();
    bool timestamp = false;
    bool date = false;
    bool millis = false;
    // With its dot. Compared in any case: a stick's file system may not tell "A.BMP" from "A.bmp".
    std::wstring extension;

    bool mayGive(const std::wstring& fileName) const;
    // The first entry of the folder (no recursion) that the run may overwrite; empty when there is none. Throws
    // std::filesystem::filesystem_error when the folder cannot be listed.
    std::wstring findIn(const std::filesystem::path& folder) const;
};

} // namespace app
