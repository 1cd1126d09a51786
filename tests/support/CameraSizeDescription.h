#pragma once
// A sound GenICam description of a real camera's size for Aravis's fake GigE Vision camera: every feature backed
// by a register of the camera, built the ways real descriptions build theirs.
#include <string>

namespace testsupport {

// features register-backed features (a multiple of 50) in groups of 50, two groups to a category "Group<c>" under
// "Root" (categories "Group<c>A" and "Group<c>B"). Each group has a selector "Sel<g>" (four entries, the last one
// available only while "Mode<g>" is 0) that picks the register of its integers through pIndex, floats through
// converters, enumerations whose entries have their own availability, booleans, and integers whose maximum is
// another feature's value; all of a group's features are available and locked through the group's "Enable<g>" and
// "Lock<g>" formulas over registers. Every fifth group is never available, every group 5k+1 is for experts only,
// every group 5k+2 for gurus and every group 5k+4 invisible, so that whole categories have nothing to show at some
// levels.
std::string cameraSizeDescription(int features);

// The name of the g-th group's j-th feature (j below 50).
std::string cameraSizeFeature(int group, int j);

} // namespace testsupport
