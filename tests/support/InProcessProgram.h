#pragma once
// The whole program run in the test's own process, as its main runs it, with a scenario that starts once the event
// loop runs: the scenario drives the window through its widgets and closes it when done.
#include <filesystem>
#include <functional>
#include <string>

class QWidget;

namespace testsupport {

// Runs the program (its configuration and user folder from the environment the test set up) and answers its exit
// code; scenario runs on the GUI thread at the event loop's first turn. One program per test process at a time.
int runProgramWith(std::function<void()> scenario);
// The program's main window while it is shown; null otherwise.
QWidget* programMainWindow();
// A text file whole (the program's log); empty when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

} // namespace testsupport
