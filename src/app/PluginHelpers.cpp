#include "app/PluginHelpers.h"

#include "application/IApplicationContext.h"
#include "helper/FileUtil.h"
#include "helper/ParameterContainer.h"
#include "helper/TextUtil.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <stdexcept>

namespace helper {

void loadParametersFile(ParameterContainer& container, std::wstring path)
{
    if (!std::filesystem::exists(std::filesystem::path(path))) {
        return;
    }
    try {
        container.fromJson(readFile(path));
    } catch (const std::exception&) {
        spdlog::error("Failed to load ParameterContainer from file: {0}", toUtf8(path));
    }
}

void saveParametersFile(ParameterContainer& container, std::wstring path)
{
    try {
        const std::string text = container.toJson();
        if (text.empty()) {
            // The container has already logged why; an empty file would lose the settings stored before.
            throw std::runtime_error("no JSON text");
        }
        writeFile(path, text);
    } catch (const std::exception&) {
        spdlog::error("Failed to save ParameterContainer to file: {0}", toUtf8(path));
    }
}

bool askQuestion(const std::wstring& title, const std::wstring& label, std::wstring& value)
{
    std::shared_ptr<application::IApplicationContext> context;
    try {
        context = application::get_application_context();
    } catch (const std::exception&) {
        return false; // no context in this process (a tool or a test): nobody to ask
    }
    if (!context) {
        return false;
    }
    std::wstring answer = value;
    if (!context->show_input_dialog(title, label, answer) || answer.empty()) {
        return false;
    }
    value = answer;
    return true;
}

} // namespace helper
