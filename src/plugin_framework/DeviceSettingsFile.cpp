#include "plugin_framework/DeviceSettingsFile.h"

#include "application/ApplicationInfo.h"
#include "helper/FileUtil.h"
#include "helper/ParameterContainer.h"
#include "helper/TextUtil.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <stdexcept>

namespace app::Plugin {

std::wstring safeFileName(const std::wstring& name)
{
    std::wstring safe = name;
    for (auto& ch : safe) {
        const bool plain = (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z') || (ch >= L'0' && ch <= L'9') ||
                           ch == L' ' || ch == L'-' || ch == L'_' || ch == L'.' || ch == L'(' || ch == L')';
        if (!plain)
            ch = L'_';
    }
    // A leading dot would hide the file or, as "..", name the parent folder.
    if (!safe.empty() && safe.front() == L'.')
        safe.front() = L'_';
    return safe;
}

std::wstring deviceSettingsPath(const vyn::DeviceInfo& device, const std::wstring& suffix)
{
    vyn::Error err(vyn::ErrorMode::Record);
    const std::string unique = device.isEmpty() ? std::string() : device.uniqueName(err);
    if (unique.empty())
        throw std::runtime_error("the device has no unique name");
    const std::filesystem::path folder(application::get_user_data_directory());
    return (folder / (safeFileName(helper::toWide(unique)) + suffix)).wstring();
}

bool loadSettingsFile(helper::ParameterContainer& container, const std::wstring& path)
{
    const std::filesystem::path file(path);
    if (!std::filesystem::exists(file))
        return false;
    const std::string text = helper::readFile(path);
    if (!nlohmann::json::accept(text)) {
        std::error_code ec;
        std::filesystem::copy_file(file, file.wstring() + L".broken", std::filesystem::copy_options::overwrite_existing,
                                   ec);
        throw std::runtime_error("not a JSON document" + std::string(ec ? "" : " (kept as .broken)"));
    }
    container.fromJson(text);
    return true;
}

void saveSettingsFile(const helper::ParameterContainer& container, const std::wstring& path)
{
    const std::string text = container.toJson();
    if (text.empty())
        throw std::runtime_error("the settings could not be written as JSON");
    const std::filesystem::path target(path);
    const std::filesystem::path temporary(target.wstring() + L".tmp");
    helper::writeFile(temporary.wstring(), text);
    std::error_code ec;
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throw std::runtime_error("cannot replace " + helper::toUtf8(path));
    }
}

} // namespace app::Plugin
