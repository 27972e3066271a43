/*
 * Builds the popup menu of transformations from constant tables and shows it at a point. Each
 * table lists one group's texts and command ids; transformation_submenus ties the tables to their
 * titles, and build_transformation_menu walks it, turning each group into a submenu before adding
 * the ungrouped items below a separator. Whether an item is greyed is settled while the menu is
 * built, from the current image at that moment, so show_transformation_menu builds a new menu each
 * time and destroys it afterwards. The chosen id goes to the frame window as a command.
 */
#include "shell/transformation_menu.h"

#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "image/tree_branches.h"
#include "platform/win/win.h"

namespace
{

struct transformation_menu_item
{
    const char16_t *text;
    // The command sent when the item is chosen. The id, not the text, tells items apart:
    // "Linear..." is 1295 in the blur table and 1214 in the gradient table.
    int id;
    // Starts without an image (it makes one, or takes its inputs in its own window).
    bool needs_no_image;
};

// Pairs a title with a table. The count has to travel with the pointer, because the length of the
// array can no longer be read from it.
struct transformation_submenu
{
    const char16_t *title;
    const transformation_menu_item *items;
    int count;
};

// All of these work on an existing image, so the whole group is greyed when there is no usable
// one. The submenu itself still opens.
constexpr transformation_menu_item batch_items[] = {
    {u"Export...", 1296, false},     {u"Print...", 1297, false}, {u"Process or Skip...", 1335, false},
    {u"Slide Show...", 1298, false}, {u"Video...", 1340, false},
};
constexpr transformation_menu_item blur_items[] = {
    {u"Blur/Blur More...", 1268, false}, {u"Gaussian...", 1212, false}, {u"Linear...", 1295, false},
    {u"Median...", 1243, false},         {u"Motion...", 1241, false},   {u"Precise Gaussian...", 1213, false},
    {u"Spin...", 1309, false},           {u"Zoom...", 1265, false},
};
constexpr transformation_menu_item color_items[] = {
    {u"Balance...", 1248, false},
    {u"Channel Mixer...", 1336, false},
    {u"Chromatic Aberration...", 1299, false},
    {u"Conditional Curve...", 1291, false},
    {u"Create Profile...", 1269, false},
    {u"Curves...", 1205, false},
    {u"Dehaze...", 1264, false},
    {u"Extract Channel...", 1260, false},
    {u"Hue Saturation...", 1324, false},
    {u"Lookup...", 1321, false},
    {u"Match Reference...", 1247, false},
    {u"Mobius...", 1323, false},
    {u"Monochrome...", 1231, false},
    {u"Multi Color Balance...", 1284, false},
    {u"Negative...", 1258, false},
    {u"Primaries...", 1303, false},
    {u"Remap...", 1263, false},
    {u"Remove Purple Fringe...", 1249, false},
    {u"Replace Channel...", 1311, false},
    {u"Saturation...", 1235, false},
    {u"Selective Correction...", 1206, false},
    {u"Swap Channels...", 1282, false},
    {u"Zones...", 1328, false},
};
// Layout is the one entry here that stays available without an image. New entries go where they
// should appear, as the menu follows the order of the table and not that of the ids.
constexpr transformation_menu_item geometry_items[] = {
    {u"Add Border...", 1222, false},      {u"Crop...", 1218, false},        {u"Crop Marks...", 1225, false},
    {u"Displace...", 1245, false},        {u"Distort...", 1310, false},     {u"Layout...", 1281, true},
    {u"Lens Distortion...", 1252, false}, {u"Level...", 1207, false},       {u"Magnify...", 1330, false},
    {u"Notecard...", 1334, false},        {u"Projection...", 1337, false},  {u"Resize...", 1221, false},
    {u"Rotate-Mirror...", 1220, false},   {u"Size to Fit...", 1308, false}, {u"Stereo...", 1259, false},
    {u"Stretch...", 1329, false},         {u"Tile...", 1228, false},        {u"Warp...", 1219, false},
};
constexpr transformation_menu_item gradient_items[] = {
    {u"Linear...", 1214, false},
    {u"Multipoint...", 1217, false},
    {u"Oval...", 1215, false},
    {u"Sweep...", 1216, false},
};
constexpr transformation_menu_item gray_items[] = {
    {u"Add Texture...", 1232, false},
    {u"Adjust...", 1267, false},
    {u"Autorange...", 1278, false},
    {u"Brightness...", 1234, false},
    {u"Brightness Curve...", 1200, false},
    {u"Combine Channels...", 1261, false},
    {u"Dehalo...", 1327, false},
    {u"Denoise...", 1301, false},
    {u"Difference...", 1230, false},
    {u"Equalize...", 1239, false},
    {u"Expand Dynamic Range...", 1326, false},
    {u"Gamma Adjust...", 1262, false},
    {u"Hotspot...", 1302, false},
    {u"Invert...", 1203, false},
    {u"Levels and Color...", 1290, false},
    {u"Light Falloff...", 1304, false},
    {u"Three-Zone Adjustment...", 1254, false},
    {u"Tint...", 1227, false},
    {u"Two-Zone Adjustment...", 1253, false},
};
constexpr transformation_menu_item sharpen_items[] = {
    {u"Advanced Sharpen...", 1270, false},  {u"High Pass...", 1293, false},
    {u"Multipass Sharpen...", 1208, false}, {u"Sharpen/Sharpen More...", 1266, false},
    {u"Unsharp Mask...", 1209, false},
};
// Fractal, Texture and Wave stay available without an image; the rest of the group is greyed then.
constexpr transformation_menu_item effects_items[] = {
    {u"Calendar...", 1289, false},     {u"Conformal Mapping...", 1240, false},
    {u"Contour...", 1246, false},      {u"Drop Shadow...", 1256, false},
    {u"Edge...", 1210, false},         {u"Emboss...", 1233, false},
    {u"Fan...", 1229, false},          {u"Fractal...", 1338, true},
    {u"Glow...", 1339, false},         {u"Grid...", 1226, false},
    {u"Halftone...", 1257, false},     {u"High Contrast...", 1255, false},
    {u"Kaleidoscope...", 1223, false}, {u"Monocolor...", 1251, false},
    {u"Orton Effect...", 1305, false}, {u"Posterize...", 1224, false},
    {u"Repeat...", 1294, false},       {u"Ruler...", 1325, false},
    {u"Spiral...", 1250, false},       {u"Starfield...", 1306, false},
    {u"Texture...", 1242, true},       {u"Watercolor...", 1211, false},
    {u"Wave...", 1244, true},
};
constexpr transformation_menu_item split_items[] = {
    {u"Image...", 1331, false},
    {u"Mask...", 1332, false},
    {u"Trimap...", 1333, false},
};
// Every entry here is marked as needing no image, so this group is fully available even before an
// image is open.
constexpr transformation_menu_item test_pattern_items[] = {
    {u"Checkerboard...", 1276, true},
    {u"Color Chart...", 1271, true},
    {u"Color Spin...", 1315, true},
    {u"Color Wheel...", 1272, true},
    {u"Cosine Falloff...", 1277, true},
    {u"Gamma Test...", 1313, true},
    {u"Gray Discrimination...", 1314, true},
    {u"Hue Saturation Chart...", 1275, true},
    {u"Q-13...", 1280, true},
    {u"Resolution Chart...", 1273, true},
    {u"RGB Cube...", 1320, true},
    {u"Sharpen Test...", 1312, true},
    {u"Star...", 1322, true},
    {u"Step Wedge...", 1274, true},
};
// "Levels and Color..." stands here with id 1357 and in the gray table with 1290; the two must
// keep their separate ids to reach different commands.
constexpr transformation_menu_item tool_items[] = {
    {u"Blur...", 1360, false},
    {u"Clone...", 1350, false},
    {u"Detail...", 1359, false},
    {u"Fill...", 1358, false},
    {u"Levels and Color...", 1357, false},
    {u"Lines, Arrows, Text...", 1351, false},
    {u"Paint...", 1352, false},
    {u"Redeye Removal...", 1355, false},
    {u"Scratch Removal...", 1354, false},
    {u"Smudge...", 1356, false},
    {u"Speck Removal...", 1353, false},
};
// These are appended straight to the main menu, not through transformation_submenus. Copy and
// Stack Images are the two that remain available without an image.
constexpr transformation_menu_item ungrouped_items[] = {
    {u"Blend...", 1300, false},   {u"Bypass...", 1204, false},          {u"Change Profile...", 1201, false},
    {u"Compare...", 1283, false}, {u"Composite...", 1279, false},       {u"Convert...", 1202, false},
    {u"Copy...", 1286, true},     {u"Filter...", 1237, false},          {u"Frame...", 1238, false},
    {u"Masks...", 1285, false},   {u"Raw Develop...", 1316, false},     {u"Stack Images...", 1287, true},
    {u"Text...", 1236, false},    {u"Transparent PNG...", 1288, false}, {u"Watermark...", 1307, false},
};

// Takes the count from the array itself, so adding or removing a table entry needs no other
// change. The argument must be a real array: with a pointer the division would give a wrong count.
#define SUBMENU(title, items)                                                                                          \
    {                                                                                                                  \
        title, items, static_cast<int>(sizeof(items) / sizeof(items[0]))                                               \
    }
// The order here is the order of the submenus on the screen. A new group needs its table above and
// a line here, or it never reaches the menu.
const transformation_submenu transformation_submenus[] = {
    SUBMENU(u"Batch", batch_items),       SUBMENU(u"Blur", blur_items),
    SUBMENU(u"Color", color_items),       SUBMENU(u"Geometry", geometry_items),
    SUBMENU(u"Gradient", gradient_items), SUBMENU(u"Gray", gray_items),
    SUBMENU(u"Sharpen", sharpen_items),   SUBMENU(u"Special Effects", effects_items),
    SUBMENU(u"Split", split_items),       SUBMENU(u"Test Patterns", test_pattern_items),
    SUBMENU(u"Tool", tool_items),
};
#undef SUBMENU

// Appends the items in table order to either a submenu or the main menu, so both follow the same
// greying rule.
void append_transformation_items(HMENU menu, const transformation_menu_item *items, int count, bool image_usable)
{
    for (int i = 0; i < count; i++)
    {
        UINT flags = MF_STRING;
        // An item is greyed only if it needs an image and none is usable. Without an image,
        // "Crop..." (1218, false) is greyed and "Layout..." (1281, true) can still be chosen.
        if (!image_usable && !items[i].needs_no_image)
            flags |= MF_GRAYED;
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(items[i].id), items[i].text);
    }
}

} // namespace

HMENU build_transformation_menu()
{
    // A splitter has no pixels of its own to start from; a side branch shows its parent's.
    const bool image_usable = current_image && !is_splitter(current_image);
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    for (const transformation_submenu &group : transformation_submenus)
    {
        HMENU submenu = CreatePopupMenu();
        // A submenu that can't be created costs only its own group; the other groups and the
        // ungrouped items still appear.
        if (!submenu)
            continue;
        append_transformation_items(submenu, group.items, group.count, image_usable);
        // With MF_POPUP the id argument holds the submenu's handle. From here on the submenu
        // belongs to the main menu and is destroyed along with it.
        AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), group.title);
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    append_transformation_items(menu, ungrouped_items,
                                static_cast<int>(sizeof(ungrouped_items) / sizeof(ungrouped_items[0])), image_usable);
    return menu;
}

void show_transformation_menu(int x, int y)
{
    HMENU menu = build_transformation_menu();
    if (!menu)
        return;
    // Returns once the menu is closed. Without TPM_RETURNCMD the choice isn't the return value but
    // reaches frame_window as a WM_COMMAND with the item's id, so the menu may be destroyed before
    // that command is handled.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, x, y, 0, frame_window, nullptr);
    // Also destroys the attached submenus, so no handle to them may be kept.
    DestroyMenu(menu);
}
