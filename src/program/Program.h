#pragma once

namespace application {

// The program: answers "--help" and "--version", or opens the log and runs the application until it ends.
// Returns 0, or -1 when an exception escaped the start or the run.
int program_main(int argc, char** argv);

} // namespace application
