#pragma once
#include "plugins/measure/MeasureObjects.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Measure {

class LoadControl;
struct Appearance;

// What an objects file may hold, counted element by element as a file is read or written: each call answers the
// reason for the first limit passed, empty while none is. A record of no known type counts for the number of
// objects only, as the load skips it.
class ObjectsTally {
public:
    // One more element of the document's "objects".
    std::string element();
    // textBytes: the UTF-8 bytes of an annotation's text, negative without one.
    std::string record(int type, std::size_t points, std::size_t relativePoints, std::int64_t textBytes);

private:
    std::size_t objects = 0, allPoints = 0, allTextBytes = 0;
};

// Parses an objects document, counting what it holds as ObjectsTally does while it is read, and throws
// std::runtime_error with the reason for the first limit passed (or the JSON library's for a text that is no JSON):
// a file of a million objects is refused after reading a tenth of it, not after reading it all. A control's cancel
// ends it with LoadCancelled.
nlohmann::json parseObjectsDocument(const std::string& text, const LoadControl* control = nullptr);

// An objects document as the load reads it: its records, read in one pass without a document tree, when every
// element has a form the records hold (all the program and scripts write); else the document tree, for the
// walk that reads any form and names what is wrong with it.
struct ObjectsDocument {
    std::vector<ObjectRecord> records; // of the types makeObject makes
    std::size_t skipped = 0;           // records of other types: the calibration line and codes of no object
    std::shared_ptr<nlohmann::json> tree; // set when the records were not read
};
// Parses an objects document with parseObjectsDocument's counts, refusals and exceptions.
ObjectsDocument readObjectsDocument(const std::string& text, const LoadControl* control = nullptr);

// A file's objects, made away from any workspace list, and the history state they make.
struct BuiltObjects {
    std::vector<std::shared_ptr<IMeasureObject>> objects;
    std::vector<ObjectState> states;
    std::size_t withoutAppearance = 0; // took the appearance settings for what their record lacks
};
// Makes the records' objects for the context, numbered in the records' order, starting from the appearance given
// and fitted to a picture of imageSize, on a few threads at once. The records' points and texts are moved out. A
// control's cancel ends it with LoadCancelled; it reports the objects built.
// adopt: on any of the threads, for each object once made.
BuiltObjects buildObjects(ITransformContext* context, std::vector<ObjectRecord>& records, Point imageSize,
                          const Appearance& appearance, LoadControl* control = nullptr,
                          const ObjectAdoption& adopt = nullptr);

} // namespace Measure
