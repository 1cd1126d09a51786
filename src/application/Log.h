#pragma once
#include <filesystem>

namespace application {

// Makes the rotating "log.txt" logger (2 MiB a file, three backups, rotated at every start when not empty) the
// default logger that every part of the program writes through. Throws spdlog::spdlog_ex when the file cannot
// be opened. Main thread, before other threads log: spdlog's default pointer itself is not guarded. No logger
// that was the default is ever freed, so a thread that still writes through the old pointer stays safe.
void open_log(const std::filesystem::path& file);
// The same logger on standard error, for a start whose user data folder cannot hold the log.
void open_stderr_log();

// Flushes and closes the log. The default logger stays in place, alive, and discards everything afterwards, so
// late lines from library threads or destructors neither reach the file nor crash. Any thread.
void shutdown_log();

} // namespace application
