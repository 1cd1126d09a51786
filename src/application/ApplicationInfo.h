#pragma once
#include <string>

namespace application {

// What the program knows about itself. Filled on the first get_application_info call (made by main before
// any other thread exists) and only read afterwards.
struct application_info {
    std::string product_name;
    std::string versioned_name;
    std::string web_url;
    std::string company_name;
    std::string short_name;
    bool genicam_dialog_enabled = false;
    bool lut_dialog_enabled = false;
    bool device_events_dialog_enabled = false;
    bool video_recording_plugin_enabled = false;
    bool measure_plugin_enabled = false;
    bool overlay_plugin_enabled = false;
};

application_info get_application_info();

const char* get_version();       // "4.2.0.811"
const char* get_build_version(); // "4.2.0.811_57553b5"
const char* get_major_version(); // "4"

// "Vantrel 4.2.0.811": the Qt application name and the log banner.
std::string get_application_title();
// "Vantrel 4.2": the main window's title.
std::string get_window_title();

// Folder of the running executable, without a trailing separator.
std::wstring get_program_directory();
// "<config folder>/Vantrel 4", created when missing; throws std::filesystem::filesystem_error when that fails.
// Once a user data problem is set, the folder is neither created nor checked: the path is returned as it is, so
// that readers find nothing there (writes below it are refused, helper::refuseWritesUnder).
std::wstring get_user_data_directory();
// The path get_user_data_directory gives, without creating or checking anything.
std::wstring user_data_directory_path();

// Why nothing can be saved in the user data folder (UTF-8), set once at start when the folder or its log cannot be
// written; empty when it can. The user is told once, at start, and not again for every failed save.
void set_user_data_problem(std::string reason);
const std::string& user_data_problem();

} // namespace application
