/*
 * Answers whether a menu command is unusable at this moment, judged by the current image. A
 * command id is looked up in a table of id ranges, whose flags either settle the answer, are
 * compared with the kind and pixel type of the image, or send the id on to a test of its own.
 * Those tests look at the clipboard, the place in the tree, the saved file or the installed
 * plug-ins. Nothing is cached, so each call sees the state of the moment.
 */
#include "shell/command_availability.h"

#include "files/image_file_types.h"
#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_move.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "scripts/plugins.h"

namespace
{

// This value has every bit set, special_test included, so it has to be compared as a whole before
// single bits are tested.
constexpr uint32_t always_available = 0xFFFFFFFFu;
constexpr uint32_t special_test = 0x80u;
// The bits for kinds mean refusal, the lower type bits mean acceptance. So 0x1F refuses neither
// kind, 0x3F refuses splitters only and 0x7F refuses splitters and side branches.
constexpr uint32_t refuses_splitter = 0x20u;
constexpr uint32_t refuses_side_branch = 0x40u;

// Consecutive ids sharing their flags; the ranges do not overlap.
struct menu_enable_entry
{
    int first;
    // Inclusive, so a row for a single id has first equal to last.
    int last;
    uint32_t flags;
};

// An id in a gap, such as 1014, finds no row and thereby counts as available. The order of the
// rows has no effect as long as the ranges stay apart.
constexpr menu_enable_entry menu_enable_table[] = {
    {1000, 1001, always_available},
    {1002, 1003, 0x7F},
    {1004, 1004, always_available},
    {1005, 1007, 0x7F},
    {1008, 1008, always_available},
    {1009, 1009, 0x7F},
    {1010, 1010, always_available},
    {1011, 1011, 0x7F},
    {1012, 1012, 0x1F},
    {1013, 1013, 0x7F},
    {1020, 1020, 0x7F},
    {1021, 1024, always_available},
    {1027, 1028, always_available},
    {1030, 1030, special_test},
    {1100, 1100, 0x7F},
    {1101, 1107, special_test},
    {1108, 1110, 0x7F},
    {1112, 1112, 0x3F},
    {1113, 1113, special_test},
    {1116, 1116, 0x3F},
    {1117, 1117, 0x7F},
    {1118, 1119, always_available},
    {1120, 1120, 0x1F},
    {1121, 1121, special_test},
    {1135, 1135, 0x1F},
    {1140, 1140, 0x7F},
    {1141, 1141, 0x1F},
    {1200, 1241, 0x3F},
    {1242, 1242, always_available},
    {1243, 1243, 0x3F},
    {1244, 1244, always_available},
    {1245, 1260, 0x3F},
    {1261, 1261, always_available},
    {1262, 1270, 0x3F},
    {1271, 1277, always_available},
    {1278, 1279, 0x3F},
    {1280, 1281, always_available},
    {1282, 1285, 0x3F},
    {1286, 1287, always_available},
    {1288, 1291, 0x3F},
    {1293, 1311, 0x3F},
    {1312, 1314, always_available},
    {1316, 1316, 0x3F},
    {1320, 1320, always_available},
    {1321, 1321, 0x3F},
    {1322, 1322, always_available},
    {1323, 1337, 0x3F},
    {1338, 1338, always_available},
    {1339, 1339, 0x3F},
    {1340, 1340, 0x7F},
    {1350, 1360, 0x3F},
    {1401, 1401, always_available},
    {1403, 1405, 0x7F},
    {1406, 1407, always_available},
    {1408, 1410, 0x1F},
    {1411, 1412, always_available},
    {1600, 1605, always_available},
    {1700, 1700, always_available},
    {1701, 1729, special_test},
    {1750, 1755, special_test},
    {1770, 1772, special_test},
};

const menu_enable_entry *find_menu_enable_entry(int id)
{
    for (const menu_enable_entry &row : menu_enable_table)
    {
        if (id >= row.first && id <= row.last)
            return &row;
    }
    return nullptr;
}

// The availability bit of a pixel type; the float types have none.
uint32_t availability_type_bit(uint32_t type)
{
    // A type with value n inside the range gets bit n - 1. The 0 of the other types matches no
    // row, so commands that depend on the type are disabled for them.
    return type >= pixel_type_bilevel && type <= pixel_type_rgb48 ? 1u << (type - 1) : 0u;
}

// Repeats the last three special_test ranges of the table. A new plug-in range has to be entered
// in both places, or the default of is_special_command_disabled reports it as disabled.
bool is_plugin_command(int id)
{
    return (id >= 1701 && id <= 1729) || (id >= 1750 && id <= 1755) || (id >= 1770 && id <= 1772);
}

} // namespace

bool clipboard_has_image_or_files()
{
    return IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_DIBV5) ||
           IsClipboardFormatAvailable(CF_HDROP);
}

bool is_plugin_editor_found(int command_id)
{
    return is_plugin_installed(command_id);
}

bool is_current_file_unchanged(image *img)
{
    if (!img)
        return false;
    // The record of the save lies on the top-level image, so the climb goes there, while the
    // source file is asked for the image passed in.
    image *top = img;
    while (top->parent && !is_top_level_image(top))
        top = top->parent;
    if (!top->saved_as_pathname[0] || !does_file_exist(top->saved_as_pathname))
        return false;
    char16_t source[image_path_size];
    image_file_type type = image_file_type_unknown;
    get_source_file_path(img, source, &type);
    return is_same_string(source, top->associated_original_path) &&
           static_cast<int32_t>(type) == top->associated_original_file_type;
}

// Each case returns true for disabled. Batch runs are not considered here but in
// is_command_disabled, and an id that has neither a case nor a plug-in range is reported as
// disabled.
bool is_special_command_disabled(int id)
{
    image *p = current_image;
    switch (id)
    {
    case 1030: return !is_current_file_unchanged(p);
    case 1101: return !clipboard_has_image_or_files();
    case 1102: return !p || is_top_level_image(p);
    case 1103: return !p || p->child_count == 0;
    case 1104:
    {
        // The parent must itself lie below the top level. In a chain A, B, C with A on top, the
        // command is disabled for A and B and enabled for C.
        if (!p || is_top_level_image(p))
            return true;
        image *parent = get_parent_image(p);
        return !parent || is_top_level_image(parent);
    }
    case 1105: return !p || is_top_level_image(p) || p->child_count == 0 || !peek_current_child(p);
    case 1106: return !p || !can_move_image_left(p);
    case 1107: return !p || !can_move_image_right(p);
    case 1113: return !p || (p->kind != image_kind_splitter && p->kind != image_kind_side_branch);
    case 1121: return !IsClipboardFormatAvailable(CF_HDROP);
    default:
        if (is_plugin_command(id))
            return !p || p->kind != image_kind_image || !is_plugin_editor_found(id);
        return true;
    }
}

bool is_command_disabled(int id)
{
    if (batch_running)
        return true;
    // Without a current image the kind stays an ordinary image and no type bit is set, so rows
    // with type flags come out disabled: 0x7F & 0 is 0.
    int kind = image_kind_image;
    uint32_t type_bit = 0;
    if (current_image)
    {
        kind = current_image->kind;
        // The pixel type is taken from the effective image, but the kind from the current image
        // itself.
        image *effective = get_effective_image(current_image);
        type_bit = effective ? availability_type_bit(effective->output.type) : 0;
    }
    const menu_enable_entry *row = find_menu_enable_entry(id);
    if (!row || row->flags == always_available)
        return false;
    if (row->flags & special_test)
        return is_special_command_disabled(id);
    // The sense turns round between the kinds: for an image a missing bit disables, for a splitter
    // or side branch a set bit does. Command 1200 with 0x3F is thus disabled on a splitter and
    // available on a side branch.
    if (kind == image_kind_image)
        return (row->flags & type_bit) == 0;
    if (kind == image_kind_splitter)
        return (row->flags & refuses_splitter) != 0;
    if (kind == image_kind_side_branch)
        return (row->flags & refuses_side_branch) != 0;
    return false;
}
