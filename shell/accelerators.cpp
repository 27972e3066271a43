/*
 * Builds the frame's shortcuts from one constant table and hands back the loaded handle, keeping
 * it in frame_accelerators as well.
 */
#include "shell/accelerators.h"

#include "foundation/frame_window.h"
#include "platform/win/win.h"

namespace
{

// Ctrl+letter entries match the control character; none lights a menu title.
constexpr BYTE character = FNOINVERT;
constexpr BYTE key = FVIRTKEY | FNOINVERT;

// In the character rows the number is the control code, counted from Ctrl+A as 1: 2 is Ctrl+B and
// 19 is Ctrl+S. The third value is the command sent.
constexpr ACCEL frame_accelerator_table[] = {
    {character, 2, 1800},
    {character, 4, 1080},
    {character, 5, 1139},
    {character, 6, 1120},
    {character, 14, 1000},
    {character, 15, 1001},
    {character, 16, 1020},
    {character, 17, 1028},
    {character, 18, 1134},
    {character, 19, 1003},
    {character, 23, 1411},
    {key | FALT, VK_LEFT, 1122},
    {key | FALT, VK_RIGHT, 1123},
    {key | FALT, VK_UP, 1124},
    {key | FALT, VK_DOWN, 1125},
    {key | FALT, VK_PRIOR, 11250},
    {key | FALT, VK_NEXT, 11252},
    {key, VK_INSERT, 1112},
    {key, VK_ADD, 1126},
    {key, VK_SUBTRACT, 1127},
    {key, VK_MULTIPLY, 1128},
    {key | FSHIFT, VK_ADD, 1129},
    {key | FSHIFT, VK_SUBTRACT, 1130},
    {key | FSHIFT, VK_MULTIPLY, 1131},
    {key, VK_F1, 1801},
    {key, VK_F2, 1802},
    {key, VK_F3, 1137},
    {key, VK_F4, 1138},
    {key, VK_F5, 1803},
};

} // namespace

HACCEL load_frame_accelerators()
{
    // Registration comes first, since the load below looks the table up by this id.
    register_accelerator_resource(
        frame_accelerator_table_id, frame_accelerator_table,
        static_cast<int>(sizeof(frame_accelerator_table) / sizeof(frame_accelerator_table[0])));
    frame_accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(frame_accelerator_table_id));
    return frame_accelerators;
}
