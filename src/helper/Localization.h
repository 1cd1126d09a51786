#pragma once
#include <map>
#include <string>

// The user-interface texts of the current language, looked up by '/'-separated keys
// ("Menu/Items/SaveImage"). Lookups may run on any thread; loadLanguage runs on the GUI thread and replaces
// the whole document in one step, so a lookup sees either the old or the new language, never a mix.
namespace Localization {

// The text for a key; where the current language has no string there (no file, a broken or incomplete one)
// the English file's text; the key itself when neither has one (logged at level error
// "Localization::getString failed: {} - {}" when logOnError is true). Never throws.
std::wstring getString(const std::string& key, bool logOnError = true);

// The first "{}" of a translated text replaced by value (the value appended after a space when the text has
// none); a plain replacement, so braces in a translation, a device name or a path cannot make formatting throw.
std::wstring fillIn(std::wstring text, const std::wstring& value);

// The text for a key, in English where the current language has none; a text missing in both throws the JSON
// library's type error (302 or 305).
std::wstring getStringOrThrow(const std::string& key);

// Loads "<code>.json" from the resource folder and makes code current. A code without such a file changes
// nothing and returns false. A file that cannot be read or parsed is logged and also changes nothing: the
// previous texts stay in use (English, when none were loaded), so a broken file never stops the program.
// Returns true when the language was loaded.
bool loadLanguage(const std::wstring& code);

// Whether the resource folder holds "<code>.json", loadable or not.
bool hasLanguageFile(const std::wstring& code);

// The code of the loaded language; "en-US" until a language was loaded.
std::wstring currentLanguage();

// Display name to language code, in the order the language menu lists them.
extern const std::map<std::wstring, std::wstring> languages;

} // namespace Localization
