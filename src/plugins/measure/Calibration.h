#pragma once
#include "plugins/measure/MeasureObjects.h"
#include "plugins/measure/Microscope.h"
#include "plugins/measure/Workspace.h"

#include <memory>
#include <vector>

namespace Measure {

// A calibration in progress: the line the user lays over a known length in one workspace, and that length in
// units. Saving stores the dots per unit in a magnification and ends it. GUI thread, like the workspace's objects.
struct Calibration {
    std::shared_ptr<IMeasureObject> line;
    bool active = false;
    float length = 100.0f;
    std::shared_ptr<Workspace> workspace;

    // Lays the line across the middle of a width x height image and selects it; nothing while one runs.
    void start(std::shared_ptr<Workspace> target, int width, int height);
    // False, nothing stored, when the line has no length: a calibration of 0 dots per unit would make every
    // measurand infinite.
    bool save(const std::shared_ptr<Configuration>& configuration);
    // Takes the line away; nothing while none runs.
    void cancel();

    static bool containsCalibrationObject(const std::vector<std::shared_ptr<IMeasureObject>>& objects);
};

} // namespace Measure
