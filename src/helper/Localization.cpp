#include "helper/Localization.h"

#include "helper/FileUtil.h"
#include "helper/KnownFolders.h"
#include "helper/TextUtil.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

using nlohmann::json;

namespace Localization {

const std::map<std::wstring, std::wstring> languages = {
    {L"German", L"de-DE"},
    {L"English", L"en-US"},
    {L"Korean", L"en-KR"},
    {L"Chinese Traditional", L"en-TW"},
    {L"Chinese Simplified", L"zh-CN"},
    {L"Japanese", L"ja-JP"},
    {L"Vietnamese ", L"en-VN"},
};

namespace {

struct State {
    std::mutex mutex;
    std::shared_ptr<const json> document = std::make_shared<const json>();
    std::wstring code = L"en-US";
    // The English texts stand in for what the current language lacks; read once per resource folder.
    std::shared_ptr<const json> english;
    std::filesystem::path englishFile;
};

State& state()
{
    static State s;
    return s;
}

std::shared_ptr<const json> document()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.document;
}

// Pieces between slashes; an empty piece before a leading or between two slashes, none after a trailing one.
std::vector<std::string> splitKey(const std::string& key)
{
    std::vector<std::string> pieces = helper::split(key, '/');
    // split always gives at least one piece; the one after a trailing slash (or of the empty key) is not a part.
    if (pieces.back().empty()) {
        pieces.pop_back();
    }
    return pieces;
}

std::shared_ptr<const json> englishDocument()
{
    const std::filesystem::path file = std::filesystem::path(helper::getResourceDirectory()) / "en-US.json";
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        if (s.english && s.englishFile == file) {
            return s.english;
        }
    }
    auto parsed = std::make_shared<const json>();
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
        try {
            parsed = std::make_shared<const json>(json::parse(helper::readFile(file.wstring()), nullptr, true, false));
        } catch (const std::exception& e) {
            spdlog::error("Localization::loadLanguage() failed: {} - {}", e.what(), helper::toUtf8(file.wstring()));
        }
    }
    std::lock_guard lock(s.mutex);
    s.english = parsed;
    s.englishFile = file;
    return parsed;
}

std::wstring lookupIn(const std::shared_ptr<const json>& doc, const std::vector<std::string>& pieces)
{
    static const json null;
    const json* node = doc.get();
    for (const std::string& piece : pieces) {
        if (node->is_object()) {
            // find, never operator[]: the document is shared with other threads and must not change.
            const auto it = node->find(piece);
            node = it == node->end() ? &null : &*it;
        } else if (!node->is_null()) {
            // Const operator[] on a non-object throws the library's type error 305 before touching anything.
            node = &(*node)[piece];
        }
    }
    return helper::toWide(node->get<std::string>());
}

// The current language's text, else the English one (a language without a file, a broken or incomplete file);
// the current language's error when neither has it.
std::wstring lookup(const std::string& key)
{
    const std::vector<std::string> pieces = splitKey(key);
    if (pieces.empty()) {
        return {};
    }
    try {
        return lookupIn(document(), pieces);
    } catch (const std::exception&) {
        try {
            return lookupIn(englishDocument(), pieces);
        } catch (const std::exception&) {
        }
        throw;
    }
}

} // namespace

std::wstring fillIn(std::wstring text, const std::wstring& value)
{
    const auto at = text.find(L"{}");
    if (at == std::wstring::npos) {
        return text + L" " + value;
    }
    return text.replace(at, 2, value);
}

std::wstring getString(const std::string& key, bool logOnError)
{
    try {
        return lookup(key);
    } catch (const std::exception& e) {
        if (logOnError) {
            spdlog::error("Localization::getString failed: {} - {}", e.what(), key);
        }
    }
    return helper::toWide(key);
}

std::wstring getStringOrThrow(const std::string& key)
{
    return lookup(key);
}

namespace {

// Only the file named exactly after the code: an empty or partial code must not pick some other JSON file of the
// folder, and a code from a settings file must not reach outside the resource folder. Empty when there is none.
std::filesystem::path languageFile(const std::wstring& code)
{
    if (code.empty() || code.find_first_of(L"/\\") != std::wstring::npos || code == L"." || code == L"..") {
        return {};
    }
    const std::filesystem::path file = std::filesystem::path(helper::getResourceDirectory()) / (code + L".json");
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec) ? file : std::filesystem::path();
}

} // namespace

bool hasLanguageFile(const std::wstring& code)
{
    return !languageFile(code).empty();
}

bool loadLanguage(const std::wstring& code)
{
    const std::filesystem::path file = languageFile(code);
    if (file.empty()) {
        return false;
    }
    try {
        const std::string text = helper::readFile(file.wstring());
        if (helper::jsonNestingExceeds(text)) {
            throw std::runtime_error("the file nests deeper than " + std::to_string(helper::maxJsonNesting) +
                                     " levels");
        }
        auto parsed = std::make_shared<const json>(json::parse(text, nullptr, true, false));
        if (!parsed->is_object()) {
            throw std::runtime_error(std::string("the root is not an object but ") + parsed->type_name());
        }
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.document = std::move(parsed);
        s.code = code;
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Localization::loadLanguage() failed: {} - {}", e.what(), helper::toUtf8(file.wstring()));
    }
    return false;
}

std::wstring currentLanguage()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.code;
}

} // namespace Localization
