#include "gige/AddressText.h"

#include "Api.h"

#include <charconv>
#include <cstdio>

namespace vyncore {

std::string ipv4Text(int64_t value)
{
    const auto v = uint32_t(value);
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." + std::to_string((v >> 8) & 0xFF) +
           "." + std::to_string(v & 0xFF);
}

std::optional<uint32_t> parseIpv4(const std::string& text)
{
    uint32_t result = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 4)
            ++pos;
        size_t digits = pos - start;
        if (digits == 0 || digits > 3 || (digits > 1 && text[start] == '0'))
            return std::nullopt;
        unsigned v = 0;
        std::from_chars(text.data() + start, text.data() + pos, v);
        if (v > 255)
            return std::nullopt;
        result = (result << 8) | v;
    }
    if (pos != text.size())
        return std::nullopt;
    return result;
}

std::string macText(int64_t value)
{
    const auto v = uint64_t(value);
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(v >> 40) & 0xFF, unsigned(v >> 32) & 0xFF,
                  unsigned(v >> 24) & 0xFF, unsigned(v >> 16) & 0xFF, unsigned(v >> 8) & 0xFF, unsigned(v) & 0xFF);
    return buf;
}

std::optional<uint64_t> parseMac(const std::string& text)
{
    if (text.size() != 17)
        return std::nullopt;
    uint64_t v = 0;
    for (size_t part = 0; part < 6; ++part) {
        const char* p = text.data() + part * 3;
        if (part > 0 && p[-1] != ':' && p[-1] != '-')
            return std::nullopt;
        unsigned b = 0;
        auto [end, ec] = std::from_chars(p, p + 2, b, 16);
        if (ec != std::errc() || end != p + 2)
            return std::nullopt;
        v = (v << 8) | b;
    }
    return v;
}

std::string integerText(int64_t value, int32_t representation)
{
    if (representation == VYN_PROPINTREP_IPV4ADDRESS)
        return ipv4Text(value);
    if (representation == VYN_PROPINTREP_MACADDRESS)
        return macText(value);
    return std::to_string(value);
}

int64_t parseIntegerText(const std::string& text, int32_t representation, const std::string& feature)
{
    auto refuse = [&](const char* what) -> int64_t {
        fail(VYN_ERROR_PROPERTY_VALUE_INVALID, "'" + text + "' is not " + what + " (feature '" + feature + "')");
    };
    if (representation == VYN_PROPINTREP_IPV4ADDRESS) {
        auto v = parseIpv4(text);
        return v ? int64_t(*v) : refuse("an IPv4 address");
    }
    if (representation == VYN_PROPINTREP_MACADDRESS) {
        auto v = parseMac(text);
        return v ? int64_t(*v) : refuse("a MAC address");
    }
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? v : refuse("a whole number");
}

} // namespace vyncore
