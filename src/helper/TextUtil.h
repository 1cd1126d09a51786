#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Text conversions between UTF-8 (keys, log texts, files) and wide text (user-visible texts and paths).
// wchar_t holds one Unicode code point per character here. Malformed input never throws: each bad sequence
// becomes U+FFFD, so the result is always valid UTF-8 / valid code points.
namespace helper {

std::wstring toWide(const std::string& utf8);
std::wstring utf8ToWide(const char* data, std::size_t size);
std::string toUtf8(const std::wstring& wide);

// True when the whole text is one float in the C locale ("1e3", "-2", "3."); no blanks around it.
bool isFloat(std::string text);

// Splits at every separator; empty pieces are kept and the empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, char separator);

} // namespace helper
