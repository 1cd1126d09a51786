/*
 * Runs the program inside the calling process and lets a scenario act on it. The scenario is
 * parked in a global, since the Qt pre-routine that starts it can capture nothing, and the other
 * functions let it find the window and read files.
 */
#include "support/InProcessProgram.h"

#include "program/Program.h"
#include "qtview/QtMainView.h"

#include <QApplication>
#include <QTimer>

#include <fstream>
#include <sstream>

namespace testsupport {

namespace {
std::function<void()> g_scenario;
} // namespace

int runProgramWith(std::function<void()> scenario)
{
    g_scenario = std::move(scenario);
    // A pre-routine runs in every QCoreApplication made after it was added: added once, it starts the scenario of
    // the run that is current then.
    static const bool registered = (qAddPreRoutine([] {
                                        // Pre-routines run while the application object is being
                                        // constructed; the zero timer puts the scenario off until
                                        // events are processed.
                                        QTimer::singleShot(0, [] {
                                            if (g_scenario) {
                                                // Emptied before the call, so a scenario starts only
                                                // once.
                                                std::exchange(g_scenario, nullptr)();
                                            }
                                        });
                                    }),
                                    true);
    (void)registered;
    std::string name = "vantrel";
    char* argv[] = {name.data(), nullptr};
    return application::program_main(1, argv);
}

QWidget* programMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* v = qobject_cast<app::QtMainView*>(w); v && v->isVisible()) {
            return v;
        }
    }
    return nullptr;
}

std::string readWholeFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace testsupport
