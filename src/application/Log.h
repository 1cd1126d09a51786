#pragma once
#include <filesystem>

namespace application {

// Makes the rotating "log.txt" logger (2 MiB a file, three backups, rotated at every start when not empty) the
// default logger that every part of the program writes through. Throws spdlog::spdlog_ex when the file cannot
// be opened.
void open_log(const std::filesystem::path& file);
// The same logger on standard error, for a start whose user data folder cannot hold the log.
void open_stderr_log();

// Flushes and closes the log. Afterwards the default logger discards everything, so late lines from library
// threads or destructors neither reach the file nor crash.
void shutdown_log();

} // namespace application
