#pragma once
#include <cstdint>
#include <string>

namespace orvix {

// The folder fonts, pictures and the GUI theme are found in. Set once at start-up before any reader runs.
void set_base_directory(std::wstring dir);
std::wstring get_base_directory();

// The whole file as bytes (text mode), or an empty string with an error log line when it cannot be opened.
std::string load_text_file(const std::wstring& path);
// load_text_file of the base directory joined with name.
std::string load_resource_text(const std::wstring& name);

// Milliseconds since 1970-01-01 UTC from the wall clock (not monotonic: take differences of nearby readings).
int64_t get_tick_ms();

} // namespace orvix
