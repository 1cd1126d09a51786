// Linked into every benchmark program: its standard output carries the benchmark's report alone (JSON with
// --benchmark_format=json), so whatever the code under measure logs goes to standard error.
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace {

const bool g_logToStderr = [] {
    spdlog::set_default_logger(spdlog::stderr_color_mt("bench"));
    return true;
}();

} // namespace
