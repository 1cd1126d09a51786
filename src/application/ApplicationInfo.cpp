#include "application/ApplicationInfo.h"

#include "helper/KnownFolders.h"
#include "helper/TextUtil.h"

#include <filesystem>
#include <system_error>
#include <utility>

namespace application {
namespace {

application_info g_info;
std::string g_userDataProblem;
bool g_infoEmpty = true;

} // namespace

application_info get_application_info()
{
    if (g_infoEmpty) {
        g_infoEmpty = false;
        g_info.product_name = "Vantrel";
        g_info.versioned_name = "Vantrel 4.2";
        g_info.web_url = "https://www.vantrel.example";
        g_info.company_name = "Vantrel Imaging";
        g_info.short_name = "vantrel";
        g_info.genicam_dialog_enabled = true;
        g_info.lut_dialog_enabled = true;
        g_info.device_events_dialog_enabled = true;
        g_info.video_recording_plugin_enabled = true;
        g_info.measure_plugin_enabled = true;
        g_info.overlay_plugin_enabled = true;
    }
    return g_info;
}

const char* get_version()
{
    return "4.2.0.811";
}

const char* get_build_version()
{
    return "4.2.0.811_57553b5";
}

const char* get_major_version()
{
    return "4";
}

std::string get_application_title()
{
    return get_application_info().product_name + " " + get_version();
}

std::string get_window_title()
{
    return get_application_info().product_name + " 4.2";
}

std::wstring get_program_directory()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        return {};
    }
    return exe.parent_path().wstring();
}

std::wstring user_data_directory_path()
{
    const std::filesystem::path name = helper::toWide(get_application_info().product_name + " " + get_major_version());
    return (std::filesystem::path(helper::knownFolderPath(helper::FolderRoamingAppData)) / name).wstring();
}

std::wstring get_user_data_directory()
{
    const std::filesystem::path dir = user_data_directory_path();
    if (!g_userDataProblem.empty()) {
        return dir.wstring();
    }
    std::error_code ec;
    const auto status = std::filesystem::status(dir, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw std::filesystem::filesystem_error("status", dir, ec);
    }
    if (!std::filesystem::exists(status)) {
        std::filesystem::create_directories(dir);
    }
    return dir.wstring();
}

void set_user_data_problem(std::string reason)
{
    g_userDataProblem = std::move(reason);
}

const std::string& user_data_problem()
{
    return g_userDataProblem;
}

} // namespace application
