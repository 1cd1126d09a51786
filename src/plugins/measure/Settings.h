#pragma once
#include "helper/ParameterContainer.h"

#include <cstdint>
#include <string>

namespace Measure {

// The appearance settings of the measurement plug-in, one store for the whole program. Colours are INT
// parameters over the whole 64-bit range whose low 32 bits hold 0xAARRGGBB: the dock's 32-bit setter stores
// them sign-extended, files may hold either form, so readers mask (colorOf).
class Settings : public helper::ParameterContainer {
public:
    // Made on first use (thread-safe), destroyed at exit. GUI thread for writes; the renderer reads a copy taken
    // on the GUI thread (Measure::RenderSettings), so a write never meets a read on another thread.
    static Settings& instance();

    // The low 32 bits of an INT colour key, whatever its sign.
    std::uint32_t colorOf(const std::wstring& key) const;

private:
    Settings();
};

// The plug-in's own settings: the folder its file dialogs start in ("lastDirectory").
class PluginSettings : public helper::ParameterContainer {
public:
    static PluginSettings& instance();

private:
    PluginSettings();
};

// The nine scale-bar positions; the codes follow the names' alphabetical order.
enum ScaleBarAlignment : int {
    BottomCenter = 0,
    BottomLeft,
    BottomRight,
    MiddleCenter,
    MiddleLeft,
    MiddleRight,
    TopCenter,
    TopLeft,
    TopRight,
};

// The code of the store's "ScaleBarAlignment" text; any text outside the nine names is TopRight.
int scaleBarAlignment(const helper::ParameterContainer& settings);
int scaleBarAlignment(const std::wstring& text);
// The top-left corner of a w x h box in a W x H target with margin m; each halving truncates on its own.
// Codes outside 0 to 8 give (W - m - extra - 5, H - h - m).
void placeScaleBar(int code, int W, int H, int w, int h, int m, int extra, int& x, int& y);

} // namespace Measure
