#pragma once
// GenICam descriptions made by the tests for Aravis's fake GigE Vision camera: its image registers (so that the
// camera opens as a camera) and whatever features a test adds beside them.
#include <filesystem>
#include <string>

namespace testsupport {

// A description with the camera's Width, Height and PixelFormat in "ImageFormatControl", rootFeatures (pFeature
// elements) after that category in "Root", and nodes (further elements) beside them.
std::string fakeCameraDescription(const std::string& rootFeatures, const std::string& nodes);

// Integer features Feature0 .. FeatureN-1, constants, all in the category "Huge" under "Root".
std::string hugeCategoryDescription(int features);

// An enumeration "Huge" of the entries Entry0 .. EntryN-1 and the integer "HugeValue" that holds its value, under
// "Root".
std::string hugeEnumerationDescription(int entries);

// Categories Level0 .. LevelN-1 under "Root", each inside the one before, each with one Integer feature Value<i>.
std::string deepCategoryDescription(int depth);

// The Integer "Gain" in "Root", whose value is that of "GainLink", whose value is Gain's again.
std::string valueCycleDescription();

// Registers read through references a node's own pointers do not show, under "Root": "LutValue" at 0x500 plus its
// pIndex "LutIndex" (2) times its pOffset "LutOffset" (4); "Window" at 0x510 plus "WindowAddress", a formula inside
// it over the register "WindowBase" (0 at first) plus 8; "ChunkWidth" (bits 0-15) and "ChunkHeight" (bits 16-31),
// entries of a struct register at 0x530. A circle makes one of them read itself: LutOffset a formula over LutValue,
// WindowAddress over Window, or the struct register's address ChunkWidth. Aravis follows each until its stack
// overflows.
enum class HiddenCircle { None, IndexOffset, NestedAddress, StructAddress };
std::string hiddenReferenceDescription(HiddenCircle circle);

// Sound descriptions whose limits and locks refer to each other, as real cameras' do; none of their value reads
// comes back to where it started.
// Width's maximum is the sensor's width less OffsetX, OffsetX's maximum the sensor's width less Width.
std::string dependentRegionDescription();
// BinningHorizontal and DecimationHorizontal (1 to 4), each locked while the other is above 1.
std::string mutualLockDescription();
// The same beside the category "Huge" of the features Feature0 .. FeatureN-1 (constants), whose availability the
// camera answers at each read.
std::string mutualLockBesideHugeCategoryDescription(int features);
// ExposureMode ("Timed", "TriggerWidth") is locked while ExposureAuto ("Off", "Continuous") is not "Off", and
// ExposureAuto is available only while ExposureMode is "Timed".
std::string autoExposureDescription();
// Integers Layer<l>Feature<f> in the category "Layers": those of layer 0 are f + 1, those above f, with the sum
// of the layer below as their maximum.
std::string layeredLimitDescription(int layers, int features);

// "Gain" in the categories "Shared" and "LoopInner", which lists "Loop", the category it is in; "Hidden", whose
// pIsImplemented is 0; "Broken", whose register is on a port the description lacks.
std::string sharedAndLoopedCategoryDescription();

// Writes text to a new file in folder and returns its path.
std::filesystem::path writeDescription(const std::filesystem::path& folder, const std::string& name,
                                       const std::string& text);

} // namespace testsupport
