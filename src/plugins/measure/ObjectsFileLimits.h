#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace Measure {

class LoadControl;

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

} // namespace Measure
