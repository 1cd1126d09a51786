/*
 * Registers the plug-in's appearance keys with their limits and defaults, and turns the stored
 * scale-bar position into a corner for drawing. Values are found by key text, so a key renamed in
 * a constructor must be renamed in its readers too, as "EdgeSize" in DrawingTool::render. A
 * position goes from its name through scaleBarAlignment to a code from 0 to 8, which placeScaleBar
 * splits into column and row.
 */
#include "plugins/measure/Settings.h"

#include "helper/KnownFolders.h"

#include <array>
#include <limits>

namespace Measure {
namespace {

// A colour sign-extended from 32 bits is negative, so a range starting at 0 would shut it out.
constexpr std::int64_t kColorMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kColorMax = std::numeric_limits<std::int64_t>::max();

// Ordered by rows and columns, not by code: index 0 is BottomLeft, whose code is 1, so an index
// must not be used as a code.
const std::array<const wchar_t*, 9> kAlignmentNames{L"BottomLeft", L"BottomCenter", L"BottomRight",
                                                    L"MiddleLeft", L"MiddleCenter", L"MiddleRight",
                                                    L"TopLeft",    L"TopCenter",    L"TopRight"};

} // namespace

Settings::Settings()
{
    addInt(L"LineWidth", 1, 10, 1);
    addInt(L"EdgeSize", 5, 10, 5);
    addInt(L"LineColor", kColorMin, kColorMax, 0xFFFFFFFFll);
    addInt(L"EdgeColor", kColorMin, kColorMax, 0xFF007ACCll);
    addInt(L"EdgeOverColor", kColorMin, kColorMax, 0xFFFF0000ll);
    addInt(L"AnnotationTextColor", kColorMin, kColorMax, 0xFFFFFFFFll);
    addInt(L"AnnotationBackColor", kColorMin, kColorMax, 0xFF2D2D30ll);
    addInt(L"AnnotationBorderColor", kColorMin, kColorMax, 0xFF007ACCll);
    addBool(L"AnnotationBorderEnabled", true);
    addBool(L"ShowOverlay", true);
    addBool(L"ShowScaleBar", true);
    addList(L"ScaleBarAlignment", std::vector<std::wstring>(kAlignmentNames.begin(), kAlignmentNames.end()),
            L"BottomLeft");
    addFloat(L"ScalebarSize", 0.5, 5.0, 1.0);
    addInt(L"Max-Scaling-Width", 200, 600, 400);
    addInt(L"FontSize", 12, 30, 13);
    addBool(L"ShowAreaMeasurand", true);
    addBool(L"ShowArcAngle", true);
    addBool(L"ShowRectMeasurand", true);
    addBool(L"ShowPerimeterMeasurand", true);
    addBool(L"ShowDiameterMeasurand", true);
    addBool(L"ShowRadiusMeasurand", true);
    addBool(L"ShowLengthMeasurand", true);
}

Settings& Settings::instance()
{
    static Settings settings;
    return settings;
}

std::uint32_t Settings::colorOf(const std::wstring& key) const
{
    // A stored -16745780 becomes 0xFFFFFFFFFF007ACC when made unsigned, and the mask leaves
    // 0xFF007ACC, the same as from the positive 4278221516.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(getInt(key)) & 0xFFFFFFFFu);
}

PluginSettings::PluginSettings()
{
    const std::wstring documents = helper::knownFolderPath(helper::FolderDocuments);
    addStringWithDefault(L"lastDirectory", documents, documents);
}

PluginSettings& PluginSettings::instance()
{
    static PluginSettings settings;
    return settings;
}

int scaleBarAlignment(const std::wstring& text)
{
    // TopRight has no row because the fallback below returns it. Names must match exactly, case
    // included.
    static const std::array<std::pair<const wchar_t*, int>, 8> codes{{{L"BottomLeft", BottomLeft},
                                                                      {L"BottomCenter", BottomCenter},
                                                                      {L"BottomRight", BottomRight},
                                                                      {L"MiddleLeft", MiddleLeft},
                                                                      {L"MiddleCenter", MiddleCenter},
                                                                      {L"MiddleRight", MiddleRight},
                                                                      {L"TopLeft", TopLeft},
                                                                      {L"TopCenter", TopCenter}}};
    for (const auto& [name, code] : codes) {
        if (text == name) {
            return code;
        }
    }
    return TopRight;
}

int scaleBarAlignment(const helper::ParameterContainer& settings)
{
    return scaleBarAlignment(settings.getList(L"ScaleBarAlignment"));
}

void placeScaleBar(int code, int W, int H, int w, int h, int m, int extra, int& x, int& y)
{
    // This also keeps the indexes below inside their three elements: code 9 would give row 3, and
    // -1 a negative column.
    if (code < 0 || code > TopRight) {
        x = W - m - extra - 5;
        y = H - h - m;
        return;
    }
    // The codes run centre, left, right across and bottom, middle, top down.
    const int xs[] = {W / 2 - w / 2, m, W - w - m};
    // BottomLeft is 1, so 1 % 3 picks x = m and 1 / 3 picks the bottom row. With H = 101, h = 21
    // and m = 5 the middle row is 50 - 10 - 2 = 38.
    const int ys[] = {H - h - m, H / 2 - h / 2 - m / 2, m};
    x = xs[code % 3];
    y = ys[code / 3];
}

} // namespace Measure
