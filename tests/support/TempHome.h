#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh folder that stands in for the user's home for the lifetime of the object: HOME and
// XDG_CONFIG_HOME point into it, so nothing a test writes reaches the real user folders.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return root_; }
    std::filesystem::path configDir() const { return root_ / ".config"; }

private:
    std::filesystem::path root_;
    std::string oldHome_;
    std::string oldConfig_;
    bool hadHome_ = false;
    bool hadConfig_ = false;
};

// A fresh empty folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
};

// The repository's data folder (set by CTest; falls back to the source tree of this build).
std::filesystem::path dataDir();

} // namespace testsupport
