#include "liveview/LiveViewInputContext.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <map>
#include <utility>

namespace app::QtView {

namespace {

int buttonIndex(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 0;
    case Qt::RightButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    default:
        return -1;
    }
}

std::map<int, int> buildKeyMap()
{
    std::vector<std::pair<int, int>> pairs = {
        {Qt::Key_unknown, 0},     {Qt::Key_Escape, 1},       {Qt::Key_Minus, 12},       {Qt::Key_Equal, 13},
        {Qt::Key_Backspace, 14},  {Qt::Key_Tab, 15},         {Qt::Key_BracketLeft, 26}, {Qt::Key_BracketRight, 27},
        {Qt::Key_Enter, 28},      {Qt::Key_Return, 28},      {Qt::Key_Control, 29},     {Qt::Key_Semicolon, 39},
        {Qt::Key_Apostrophe, 40}, {Qt::Key_Igrave, 41},      {Qt::Key_Shift, 42},       {Qt::Key_Backslash, 43},
        {Qt::Key_Comma, 51},      {Qt::Key_Period, 52},      {Qt::Key_Slash, 53},       {Qt::Key_Shift, 54},
        {Qt::Key_multiply, 55},   {Qt::Key_Alt, 56},         {Qt::Key_Space, 57},       {Qt::Key_CapsLock, 58},
        {Qt::Key_NumLock, 69},    {Qt::Key_ScrollLock, 70},  {Qt::Key_F11, 87},         {Qt::Key_F12, 88},
        {Qt::Key_SysReq, 99},     {Qt::Key_AltGr, 100},      {Qt::Key_Home, 102},       {Qt::Key_Up, 103},
        {Qt::Key_PageUp, 104},    {Qt::Key_Left, 105},       {Qt::Key_Right, 106},      {Qt::Key_End, 107},
        {Qt::Key_Down, 108},      {Qt::Key_PageDown, 109},   {Qt::Key_Insert, 110},     {Qt::Key_Delete, 111},
        {Qt::Key_Pause, 119},
    };
    for (int i = 0; i < 9; ++i)
        pairs.emplace_back(Qt::Key_1 + i, 2 + i);
    pairs.emplace_back(Qt::Key_0, 11);
    const int row1[] = {Qt::Key_Q, Qt::Key_W, Qt::Key_E, Qt::Key_R, Qt::Key_T,
                        Qt::Key_Y, Qt::Key_U, Qt::Key_I, Qt::Key_O, Qt::Key_P};
    for (int i = 0; i < 10; ++i)
        pairs.emplace_back(row1[i], 16 + i);
    const int row2[] = {Qt::Key_A, Qt::Key_S, Qt::Key_D, Qt::Key_F, Qt::Key_G,
                        Qt::Key_H, Qt::Key_J, Qt::Key_K, Qt::Key_L};
    for (int i = 0; i < 9; ++i)
        pairs.emplace_back(row2[i], 30 + i);
    const int row3[] = {Qt::Key_Z, Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_B, Qt::Key_N, Qt::Key_M};
    for (int i = 0; i < 7; ++i)
        pairs.emplace_back(row3[i], 44 + i);
    for (int i = 0; i < 10; ++i)
        pairs.emplace_back(Qt::Key_F1 + i, 59 + i);
    for (int i = 0; i < 12; ++i)
        pairs.emplace_back(Qt::Key_F13 + i, 183 + i);
    std::map<int, int> map;
    for (const auto& [qt, code] : pairs)
        map.emplace(qt, code); // the first pair of a key wins
    return map;
}

const std::map<int, int> qt_key_map = buildKeyMap();

} // namespace

int qtKeyToOrvixKey(int qtKey)
{
    const auto it = qt_key_map.find(qtKey);
    return it == qt_key_map.end() ? 240 : it->second;
}

} // namespace app::QtView

namespace app {

using QtView::buttonIndex;

void LiveViewInputContext::mousePress(QMouseEvent* event, float ratio)
{
    const QPointF p = event->position();
    setMousePosition(static_cast<int>(p.x() * ratio), static_cast<int>(p.y() * ratio));
    setButton(buttonIndex(event->button()), true);
}

void LiveViewInputContext::mouseButtonDown(QMouseEvent* event)
{
    setButton(buttonIndex(event->button()), true);
}

void LiveViewInputContext::mouseRelease(QMouseEvent* event)
{
    setButton(buttonIndex(event->button()), false);
}

void LiveViewInputContext::wheel(QWheelEvent* event)
{
    setWheel(static_cast<float>(event->angleDelta().y()));
}

} // namespace app
