#pragma once
#include <string>

namespace helper {

class ParameterContainer;

// Fills the container from the file when it exists. A file that cannot be read or applied is logged
// ("Failed to load ParameterContainer from file: {0}") and the container keeps what was applied before; only a
// failed existence query (std::filesystem::filesystem_error) reaches the caller.
void loadParametersFile(ParameterContainer& container, std::wstring path);
// Writes the container's JSON text to the file (replacing it whole); a failure is logged
// ("Failed to save ParameterContainer to file: {0}").
void saveParametersFile(ParameterContainer& container, std::wstring path);
// GUI thread. Asks the user for a text; true only when confirmed with a non-empty text, which then replaces value.
bool askQuestion(const std::wstring& title, const std::wstring& label, std::wstring& value);

} // namespace helper
