#pragma once
#include <string>

namespace app {

// The application model: owns the devices, the configuration file and the image-save settings.
class MainModel {
public:
    MainModel();
    ~MainModel();
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    const std::wstring& configurationFileName() const { return configurationFileName_; }
    const std::wstring& imageType() const { return imageType_; }

private:
    std::wstring configurationFileName_;
    std::wstring imageType_;
};

} // namespace app
