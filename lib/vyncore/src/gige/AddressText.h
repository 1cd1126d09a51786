// Dotted IPv4 and colon MAC texts of integer features, in both directions. Parsing is strict: a part with a
// leading zero would read as octal in the C library's own parsers, so the camera could get another address than
// the user typed; such text is refused instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vyncore {

std::string ipv4Text(int64_t value);
// "a.b.c.d", four decimal parts 0..255 without leading zeros or blanks.
std::optional<uint32_t> parseIpv4(const std::string& text);
std::string macText(int64_t value);
// "00:11:22:33:44:55" or with dashes, two hex digits a part.
std::optional<uint64_t> parseMac(const std::string& text);

// The value of an integer feature as text in its representation, and back (decimal for the other ones).
std::string integerText(int64_t value, int32_t representation);
int64_t parseIntegerText(const std::string& text, int32_t representation, const std::string& feature);

} // namespace vyncore
