/*
 * Runs one calibration at a time: start puts a line into a workspace, save turns its pixel length
 * and the entered length into dots per unit, and cancel takes the line away again. A successful
 * save ends through cancel, so both leave the same idle state.
 */
#include "plugins/measure/Calibration.h"

#include <spdlog/spdlog.h>

namespace Measure {

void Calibration::start(std::shared_ptr<Workspace> target, int width, int height)
{
    if (active) {
        return;
    }
    if (!target) {
        spdlog::warn("Workspace is nullptr: calibration object not added.");
        return;
    }
    workspace = std::move(target);
    active = true;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    line = std::make_shared<CalibrationObject>(workspace.get(),
                                               std::vector<Point>{{0.1f * w, 0.5f * h}, {0.9f * w, 0.5f * h}});
    workspace->calibrationLine = line;
    workspace->addObject(line);
    workspace->selectObject(line, false);
}

bool Calibration::save(const std::shared_ptr<Configuration>& configuration)
{
    if (!active) {
        return false;
    }
    // CalibrationObject gives its length in image pixels, not units. On an image 1920 wide the
    // untouched line runs from 192 to 1728, which is 1536 pixels; a length of 100 then gives 15.36
    // dots per unit.
    const float pixels = line ? dynamic_cast<ILengthMeasurand&>(*line).length() : 0.0f;
    // Negated so that a length that is not a number is refused too.
    if (!(pixels > 0.0f)) {
        return false;
    }
    const float units = length == 0.0f ? 1e-7f : length;
    if (configuration) {
        configuration->setDotsPerUnit(pixels / units);
    } else {
        spdlog::warn("Configuration is nullptr: DPI not saved.");
    }
    cancel();
    return true;
}

void Calibration::cancel()
{
    if (!active) {
        return;
    }
    if (workspace) {
        workspace->calibrationLine.reset();
        workspace->removeObject(line);
    } else {
        spdlog::warn("Workspace is nullptr: Calibration object not removed.");
    }
    // The line points at the workspace without owning it, so it is let go first.
    line.reset();
    workspace.reset();
    active = false;
}

bool Calibration::containsCalibrationObject(const std::vector<std::shared_ptr<IMeasureObject>>& objects)
{
    for (const auto& object : objects) {
        if (dynamic_cast<CalibrationObject*>(object.get())) {
            return true;
        }
    }
    return false;
}

} // namespace Measure
