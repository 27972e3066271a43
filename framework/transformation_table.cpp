/*
 * Holds the table with one row per transformation and the functions that look rows up, change them
 * and check command lines against them. Lookups scan from the top to the row with a null command
 * and hand out pointers into the table itself, so callers share one mutable copy of the window
 * placements and use counts. The functions given an image or a command line split it first and
 * take its first token as the command. Sorting by use moves whole rows, so a row pointer kept from
 * before the sort may then mean another command.
 */
#include "framework/transformation_table.h"

#include <cstring>
#include <utility>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "image/image_record.h"

// Entries defined in the transformations' own files.
uint8_t run_change_profile(image *input, image *output, int count, char16_t **tokens);

// Values are positional, and the four integers before the title are no_edit, mask_count,
// extra_input_count and menu_id, which would change meaning silently if written in another order.
// For example, composite has 2 masks and 1 extra input, while clone has 1 mask and a variable
// number of extra inputs. New rows go above the closing null row, and transformation_count has to
// grow with them or the initializers no longer fit the array.
transformation_entry transformation_table[transformation_count + 1] = {
    {u"add_border", nullptr, nullptr, 0, 0, 1, 1222, u"Add Border", 0, {}},
    {u"add_texture", nullptr, nullptr, 0, 1, 1, 1232, u"Add Texture", 0, {}},
    {u"adjust", nullptr, nullptr, 0, 1, 0, 1267, u"Adjust", 0, {}},
    {u"advanced_sharpen", nullptr, nullptr, 0, 1, 0, 1270, u"Advanced Sharpen", 0, {}},
    {u"arrow", nullptr, nullptr, 0, 1, 0, 1351, u"Lines, Arrows, Text", 0, {}},
    {u"autorange", nullptr, nullptr, 0, 1, 0, 1278, u"Autorange", 0, {}},
    {u"blend", nullptr, nullptr, 0, 1, 1, 1300, u"Blend", 0, {}},
    {u"blur", nullptr, nullptr, 0, 1, 0, 1268, u"Blur", 0, {}},
    {u"blur_tool", nullptr, nullptr, 0, 1, 1, 1360, u"Blur Tool", 0, {}},
    {u"brightness", nullptr, nullptr, 0, 1, 0, 1234, u"Brightness", 0, {}},
    {u"brightness_curve", nullptr, nullptr, 0, 1, 0, 1200, u"Brightness Curve", 0, {}},
    {u"bypass", nullptr, nullptr, 1, 0, 0, 1204, u"Bypass", 0, {}},
    {u"calendar", nullptr, nullptr, 0, 0, 0, 1289, u"Calendar", 0, {}},
    {u"change_profile", run_change_profile, nullptr, 0, 0, 0, 1201, u"Change Profile", 0, {}},
    {u"channel_mixer", nullptr, nullptr, 0, 1, 0, 1336, u"Channel Mixer", 0, {}},
    {u"checkerboard", nullptr, nullptr, 0, 0, 0, 1276, u"Checkerboard", 0, {}},
    {u"chromatic_aberration", nullptr, nullptr, 0, 0, 0, 1299, u"Chromatic Aberration", 0, {}},
    {u"clone", nullptr, nullptr, 0, 1, -1, 1350, u"Clone", 0, {}},
    {u"color_balance", nullptr, nullptr, 0, 1, 0, 1248, u"Color Balance", 0, {}},
    {u"color_chart", nullptr, nullptr, 1, 0, 0, 1271, u"Color Chart", 0, {}},
    {u"color_curves", nullptr, nullptr, 0, 1, 0, 1205, u"Color Curves", 0, {}},
    {u"color_lookup", nullptr, nullptr, 0, 1, 1, 1321, u"Color Lookup", 0, {}},
    {u"color_negative", nullptr, nullptr, 0, 1, 0, 1258, u"Color Negative", 0, {}},
    {u"color_remap", nullptr, nullptr, 0, 1, 0, 1263, u"Color Remap", 0, {}},
    {u"color_spin", nullptr, nullptr, 1, 0, 0, 1315, u"Color Spin", 0, {}},
    {u"color_wheel", nullptr, nullptr, 0, 0, 0, 1272, u"Color Wheel", 0, {}},
    {u"color_zones", nullptr, nullptr, 0, 3, 0, 1328, u"Color Zones", 0, {}},
    {u"combine_channels", nullptr, nullptr, 0, 0, 3, 1261, u"Combine Channels", 0, {}},
    {u"compare", nullptr, nullptr, 0, 0, 1, 1283, u"Compare", 0, {}},
    {u"composite", nullptr, nullptr, 0, 2, 1, 1279, u"Composite", 0, {}},
    {u"conditional_curve", nullptr, nullptr, 0, 1, 0, 1291, u"Conditional Curve", 0, {}},
    {u"conformal_mapping", nullptr, nullptr, 0, 0, 0, 1240, u"Conformal", 0, {}},
    {u"contour", nullptr, nullptr, 0, 1, 0, 1246, u"Contour", 0, {}},
    {u"convert", nullptr, nullptr, 0, 0, 0, 1202, u"Convert", 0, {}},
    {u"copy", nullptr, nullptr, 0, 0, 4, 1286, u"Copy", 0, {}},
    {u"cosine_falloff", nullptr, nullptr, 0, 0, 0, 1277, u"Cosine Falloff", 0, {}},
    {u"create_profile", nullptr, nullptr, 0, 0, 0, 1269, u"Create Profile", 0, {}},
    {u"crop", nullptr, nullptr, 0, 0, 0, 1218, u"Crop", 0, {}},
    {u"crop_marks", nullptr, nullptr, 0, 0, 0, 1225, u"Crop Marks", 0, {}},
    {u"defringe", nullptr, nullptr, 0, 1, 0, 1249, u"Purple Fringe", 0, {}},
    {u"dehalo", nullptr, nullptr, 0, 1, 0, 1327, u"Dehalo", 0, {}},
    {u"dehaze", nullptr, nullptr, 0, 1, 0, 1264, u"Dehaze", 0, {}},
    {u"denoise", nullptr, nullptr, 0, 1, 0, 1301, u"Denoise", 0, {}},
    {u"detail", nullptr, nullptr, 0, 1, 1, 1359, u"Detail", 0, {}},
    {u"difference", nullptr, nullptr, 0, 1, 1, 1230, u"Difference", 0, {}},
    {u"displace", nullptr, nullptr, 0, 3, 0, 1245, u"Displace", 0, {}},
    {u"distort", nullptr, nullptr, 0, 0, 0, 1310, u"Distort", 0, {}},
    {u"drop_shadow", nullptr, nullptr, 0, 1, 0, 1256, u"Drop Shadow", 0, {}},
    {u"edge", nullptr, nullptr, 0, 1, 0, 1210, u"Edge", 0, {}},
    {u"emboss", nullptr, nullptr, 0, 1, 0, 1233, u"Emboss", 0, {}},
    {u"equalize", nullptr, nullptr, 0, 1, 0, 1239, u"Equalize", 0, {}},
    {u"expand", nullptr, nullptr, 0, 1, 2, 1326, u"Expand Dynamic Range", 0, {}},
    {u"export", nullptr, nullptr, 0, 0, 0, 1296, u"Export", 0, {}},
    {u"extract_channel", nullptr, nullptr, 0, 0, 0, 1260, u"Extract Channel", 0, {}},
    {u"fan", nullptr, nullptr, 0, 0, 0, 1229, u"Fan", 0, {}},
    {u"file_new", nullptr, nullptr, 0, 0, 1, 1000, u"File New", 0, {}},
    {u"file_open", nullptr, nullptr, 0, 0, 0, 1001, u"File Open", 0, {}},
    {u"fill", nullptr, nullptr, 0, 1, 0, 1358, u"Fill", 0, {}},
    {u"filter", nullptr, nullptr, 0, 1, 1, 1237, u"Filter", 0, {}},
    {u"fractal", nullptr, nullptr, 0, 0, 0, 1338, u"Fractal", 0, {}},
    {u"frame", nullptr, nullptr, 0, 0, 3, 1238, u"Frame", 0, {}},
    {u"gamma_adjust", nullptr, nullptr, 0, 1, 0, 1262, u"Gamma", 0, {}},
    {u"gamma_test", nullptr, nullptr, 0, 0, 0, 1313, u"Gamma Test", 0, {}},
    {u"gaussian_blur", nullptr, nullptr, 0, 1, 0, 1212, u"Gaussian Blur", 0, {}},
    {u"glow", nullptr, nullptr, 0, 1, 0, 1339, u"Glow", 0, {}},
    {u"gray_discrimination", nullptr, nullptr, 0, 0, 0, 1314, u"Gray Discrimination", 0, {}},
    {u"grid", nullptr, nullptr, 0, 1, 0, 1226, u"Grid", 0, {}},
    {u"halftone", nullptr, nullptr, 0, 0, 1, 1257, u"Halftone", 0, {}},
    {u"high_contrast", nullptr, nullptr, 0, 2, 0, 1255, u"High Contrast", 0, {}},
    {u"high_pass", nullptr, nullptr, 0, 1, 0, 1293, u"High Pass", 0, {}},
    {u"hotspot", nullptr, nullptr, 0, 0, 0, 1302, u"Hotspot", 0, {}},
    {u"hue_saturation", nullptr, nullptr, 0, 1, 0, 1324, u"Hue Saturation", 0, {}},
    {u"hue_saturation_chart", nullptr, nullptr, 1, 0, 0, 1275, u"Hue Sat Chart", 0, {}},
    {u"invert", nullptr, nullptr, 0, 1, 0, 1203, u"Invert", 0, {}},
    {u"kaleidoscope", nullptr, nullptr, 0, 0, 0, 1223, u"Kaleidoscope", 0, {}},
    {u"layout", nullptr, nullptr, 0, 256, 257, 1281, u"Layout", 0, {}},
    {u"lctool", nullptr, nullptr, 0, 1, 1, 1357, u"Levels and Color Tool", 0, {}},
    {u"lens_distortion", nullptr, nullptr, 0, 0, 0, 1252, u"Lens Distortion", 0, {}},
    {u"level", nullptr, nullptr, 0, 0, 0, 1207, u"Level", 0, {}},
    {u"levels_and_color", nullptr, nullptr, 0, 1, 0, 1290, u"Levels and Color", 0, {}},
    {u"light_falloff", nullptr, nullptr, 0, 0, 0, 1304, u"Light Falloff", 0, {}},
    {u"linear_blur", nullptr, nullptr, 0, 1, 0, 1295, u"Linear Blur", 0, {}},
    {u"linear_gradient", nullptr, nullptr, 0, 1, 0, 1214, u"Linear Gradient", 0, {}},
    {u"magnify", nullptr, nullptr, 0, 0, 0, 1330, u"Magnify", 0, {}},
    {u"masks", nullptr, nullptr, 0, 4, 0, 1285, u"Masks", 0, {}},
    {u"match_reference", nullptr, nullptr, 0, 0, 1, 1247, u"Match Reference", 0, {}},
    {u"median_blur", nullptr, nullptr, 0, 1, 0, 1243, u"Median Blur", 0, {}},
    {u"mobius", nullptr, nullptr, 0, 1, 0, 1323, u"Mobius", 0, {}},
    {u"monochrome", nullptr, nullptr, 0, 1, 2, 1231, u"Monochrome", 0, {}},
    {u"monocolor", nullptr, nullptr, 0, 1, 0, 1251, u"Monocolor", 0, {}},
    {u"motion_blur", nullptr, nullptr, 0, 1, 0, 1241, u"Motion Blur", 0, {}},
    {u"multipass_sharpen", nullptr, nullptr, 0, 1, 0, 1208, u"Multipass Sharpen", 0, {}},
    {u"multipoint_gradient", nullptr, nullptr, 0, 1, 0, 1217, u"Multipoint Gradient", 0, {}},
    {u"multi_color_balance", nullptr, nullptr, 0, 1, 0, 1284, u"Multi Color Balance", 0, {}},
    {u"notecard", nullptr, nullptr, 0, 0, 0, 1334, u"Notecard", 0, {}},
    {u"orton", nullptr, nullptr, 0, 1, 0, 1305, u"Orton", 0, {}},
    {u"oval_gradient", nullptr, nullptr, 0, 1, 0, 1215, u"Oval Gradient", 0, {}},
    {u"paint", nullptr, nullptr, 0, 1, 1, 1352, u"Paint", 0, {}},
    {u"paste", nullptr, nullptr, 0, 0, 0, 1101, u"Paste", 0, {}},
    {u"posterize", nullptr, nullptr, 0, 1, 0, 1224, u"Posterize", 0, {}},
    {u"precise_gaussian_blur", nullptr, nullptr, 0, 3, 0, 1213, u"Precise Gaussian", 0, {}},
    {u"primaries", nullptr, nullptr, 0, 1, 0, 1303, u"Primaries", 0, {}},
    {u"print", nullptr, nullptr, 0, 0, 0, 1297, u"Print", 0, {}},
    {u"projection", nullptr, nullptr, 0, 0, 0, 1337, u"Projection", 0, {}},
    {u"Q13", nullptr, nullptr, 1, 0, 0, 1280, u"Q-13", 0, {}},
    {u"raw_develop", nullptr, nullptr, 0, 1, 0, 1316, u"Raw Develop", 0, {}},
    {u"redeye", nullptr, nullptr, 0, 1, 0, 1355, u"Redeye Removal", 0, {}},
    {u"repeat", nullptr, nullptr, 0, 4, 4, 1294, u"Repeat", 0, {}},
    {u"replace_channel", nullptr, nullptr, 0, 1, 1, 1311, u"Replace Channel", 0, {}},
    {u"resize", nullptr, nullptr, 0, 0, 0, 1221, u"Resize", 0, {}},
    {u"resolution_chart", nullptr, nullptr, 1, 0, 0, 1273, u"Resolution Chart", 0, {}},
    {u"rgb_cube", nullptr, nullptr, 0, 0, 0, 1320, u"RGB Cube", 0, {}},
    {u"rotref", nullptr, nullptr, 0, 0, 0, 1220, u"Rotate/Mirror", 0, {}},
    {u"ruler", nullptr, nullptr, 0, 1, 0, 1325, u"Ruler", 0, {}},
    {u"saturation", nullptr, nullptr, 0, 1, 0, 1235, u"Saturation", 0, {}},
    {u"scratch", nullptr, nullptr, 0, 1, 0, 1354, u"Scratch Removal", 0, {}},
    {u"selective_correction", nullptr, nullptr, 0, 1, 0, 1206, u"Selective Color", 0, {}},
    {u"sharpen", nullptr, nullptr, 0, 1, 0, 1266, u"Sharpen", 0, {}},
    {u"sharpen_test", nullptr, nullptr, 1, 0, 0, 1312, u"Sharpen Test", 0, {}},
    {u"star", nullptr, nullptr, 0, 0, 0, 1322, u"Star", 0, {}},
    {u"size_to_fit", nullptr, nullptr, 0, 0, 1, 1308, u"Size to Fit", 0, {}},
    {u"slide_show", nullptr, nullptr, 0, 0, 0, 1298, u"Slide Show", 0, {}},
    {u"process_or_skip", nullptr, nullptr, 1, 0, 0, 1335, u"Process or Skip", 0, {}},
    {u"smudge", nullptr, nullptr, 0, 1, 1, 1356, u"Smudge", 0, {}},
    {u"speck", nullptr, nullptr, 0, 1, 0, 1353, u"Speck Removal", 0, {}},
    {u"spin_blur", nullptr, nullptr, 0, 1, 0, 1309, u"Spin Blur", 0, {}},
    {u"spiral", nullptr, nullptr, 0, 0, 0, 1250, u"Spiral", 0, {}},
    {u"split", nullptr, nullptr, 0, 0, 1, 1331, u"Split", 0, {}},
    {u"split_mask", nullptr, nullptr, 0, 0, 3, 1332, u"Split Mask", 0, {}},
    {u"split_trimap", nullptr, nullptr, 0, 3, 0, 1333, u"Split Trimap", 0, {}},
    {u"stack_images", nullptr, nullptr, 0, 16, 16, 1287, u"Stack Images", 0, {}},
    {u"starfield", nullptr, nullptr, 0, 2, 0, 1306, u"Starfield", 0, {}},
    {u"step_wedge", nullptr, nullptr, 0, 0, 0, 1274, u"Step Wedge", 0, {}},
    {u"stereo", nullptr, nullptr, 0, 0, 1, 1259, u"Stereo", 0, {}},
    {u"stretch", nullptr, nullptr, 0, 0, 0, 1329, u"Stretch", 0, {}},
    {u"swap_channels", nullptr, nullptr, 0, 0, 0, 1282, u"Swap Channels", 0, {}},
    {u"sweep_gradient", nullptr, nullptr, 0, 1, 0, 1216, u"Sweep Gradient", 0, {}},
    {u"text", nullptr, nullptr, 0, 0, 0, 1236, u"Text", 0, {}},
    {u"texture", nullptr, nullptr, 0, 0, 1, 1242, u"Texture", 0, {}},
    {u"three_zone", nullptr, nullptr, 0, 0, 0, 1254, u"Three-Zone", 0, {}},
    {u"tile", nullptr, nullptr, 0, 0, 0, 1228, u"Tile", 0, {}},
    {u"tint", nullptr, nullptr, 0, 2, 1, 1227, u"Tint", 0, {}},
    {u"transparent_png", nullptr, nullptr, 0, 1, 0, 1288, u"Transparent PNG", 0, {}},
    {u"two_zone", nullptr, nullptr, 0, 0, 0, 1253, u"Two-Zone", 0, {}},
    {u"unsharp_mask", nullptr, nullptr, 0, 1, 0, 1209, u"Unsharp Mask", 0, {}},
    {u"video", nullptr, nullptr, 0, 0, 0, 1340, u"Video", 0, {}},
    {u"warp", nullptr, nullptr, 0, 0, 0, 1219, u"Warp", 0, {}},
    {u"watercolor", nullptr, nullptr, 0, 0, 0, 1211, u"Watercolor", 0, {}},
    {u"watermark", nullptr, nullptr, 0, 1, 1, 1307, u"Watermark", 0, {}},
    {u"wave", nullptr, nullptr, 0, 1, 1, 1244, u"Wave", 0, {}},
    {u"zoom_blur", nullptr, nullptr, 0, 1, 0, 1265, u"Zoom Blur", 0, {}},
    {nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, {}},
};

// Returns the first row whose command matches, or null when there is none. The alias is not
// resolved here, so bilateral_sharpen finds nothing; names that may be old go through
// find_transformation_by_alias.
transformation_entry *find_transformation(const char16_t *command)
{
    if (!command)
        return nullptr;
    for (transformation_entry *row = transformation_table; row->command; row++)
    {
        if (is_same_text(row->command, command))
            return row;
    }
    return nullptr;
}

transformation_entry *find_transformation_by_alias(const char16_t *command)
{
    // These two names repeat old_command_name and old_command_successor from
    // transformation_entry.h, which apply_command_alias uses, so a changed alias has to be changed
    // in both places. A null command passes on to find_transformation, which answers null.
    if (command && is_same_text(command, u"bilateral_sharpen"))
        command = u"multipass_sharpen";
    return find_transformation(command);
}

// The ids in the table start at 1000, so 0 and the -1 that get_transformation_title gives for no
// command both return null. The closing row's id of 0 is not compared, because its null command
// stops the loop first.
transformation_entry *find_transformation_by_menu_id(int32_t menu_id)
{
    for (transformation_entry *row = transformation_table; row->command; row++)
    {
        if (row->menu_id == menu_id)
            return row;
    }
    return nullptr;
}

// Returns false with a copy of the row's placement, or true when no row has this name, and then
// placement is left unwritten. False does not promise a saved position: until one is set the copy
// is all zero, so the caller has to look at its length. An old name must go through
// apply_command_alias first.
bool get_initial_window_placement(const char16_t *command, WINDOWPLACEMENT *placement)
{
    transformation_entry *row = find_transformation(command);
    if (!row)
    {
        report_warning(u"Internal error: get_initial_window_placement(%s)", command);
        return true;
    }
    *placement = row->initial_placement;
    return false;
}

void set_initial_window_placement(const char16_t *command, const WINDOWPLACEMENT *placement)
{
    transformation_entry *row = find_transformation(command);
    if (!row)
    {
        report_warning(u"Internal error: set_initial_window_placement(%s)", command);
        return;
    }
    // The row keeps its own copy, so the caller's structure need not outlive the call. It is taken
    // as given, and a length of 0 would read as nothing saved.
    row->initial_placement = *placement;
}

void reset_initial_window_placement(const char16_t *command)
{
    transformation_entry *row = find_transformation(command);
    if (!row)
    {
        report_warning(u"Internal error: reset_initial_window_placement(%s)", command);
        return;
    }
    // Zeroing the whole structure also sets length to 0, the mark for no saved placement.
    std::memset(&row->initial_placement, 0, sizeof row->initial_placement);
}

// Adds one use to the row with this menu id; an id without a row, such as -1, is ignored without a
// warning.
void count_transformation_use(int32_t menu_id)
{
    if (transformation_entry *row = find_transformation_by_menu_id(menu_id))
        row->usage_count++;
}

// Overwrites the count rather than adding to it. The alias is resolved, so counts given under
// bilateral_sharpen and multipass_sharpen land in the same row and the later call wins. Unknown
// names are ignored.
void set_transformation_use_count(const char16_t *command, int32_t count)
{
    if (transformation_entry *row = find_transformation_by_alias(command))
        row->usage_count = count;
}

// Reorders the table in place by falling usage_count. Rows with equal counts may change places:
// with counts 1, 1, 2 for three rows, the first pass swaps the first with the third, which leaves
// the two equal rows in reverse order.
void sort_transformations_by_use()
{
    // n counts the rows before the closing one, which must stay out of the sort: further up, its
    // null command would hide the rows behind it from the lookups.
    int n = 0;
    while (transformation_table[n].command)
        n++;
    // An exchange sort, as the quick pick has always ordered its rows.
    for (int j = 0; j < n - 1; j++)
    {
        for (int k = j + 1; k < n; k++)
        {
            // The swap exchanges complete rows, so menu id, title, count and saved placement stay
            // with their command.
            if (transformation_table[j].usage_count < transformation_table[k].usage_count)
                std::swap(transformation_table[j], transformation_table[k]);
        }
    }
}

namespace
{

// The split command line of an image; empty when it has none.
void split_image_command(const image *img, arg_list *args)
{
    // With no image or no command line, args is left as it was passed, so callers hand in a fresh
    // arg_list and then test its count.
    if (img && img->command_line)
        split_args(args, img->command_line);
}

} // namespace

void get_transformation_title(const image *img, char16_t *title, int32_t *menu_id)
{
    // The defaults are written first, so a missing image, an empty command line and an unknown
    // command all end with an empty title and -1.
    title[0] = 0;
    *menu_id = -1;
    arg_list args;
    split_image_command(img, &args);
    if (args.count > 0)
    {
        if (transformation_entry *row = find_transformation_by_alias(args.tokens[0]))
        {
            // The limit of 255 is fixed here and not passed in, so title must point to a buffer
            // sized for it.
            copy_text(row->title, title, 255);
            *menu_id = row->menu_id;
        }
    }
    free_args(&args);
}

// True when the command has a row whose no_edit is 0: an image made with blur can be edited, one
// made with bypass cannot. An unknown command gives false.
bool is_transformation_editable(const image *img)
{
    arg_list args;
    split_image_command(img, &args);
    // Without a token there is no tokens[0] to look up, so this test has to stay ahead of the
    // lookup.
    if (args.count == 0)
    {
        report_error(u"Internal error: no command line");
        return false;
    }
    transformation_entry *row = find_transformation(args.tokens[0]);
    bool editable = row && row->no_edit == 0;
    free_args(&args);
    return editable;
}

// Replaces the caller's counts with the row's fixed numbers, except where the row has -1 and the
// caller's number stands. For clone, 3 extra inputs and 0 masks come out as 3 and 1. Returns true,
// with both counts untouched, when the line has no known command.
bool check_input_counts(const char16_t *command_line, int32_t *extra_inputs, int32_t *masks)
{
    arg_list args;
    split_args(&args, command_line);
    transformation_entry *row = args.count > 0 ? find_transformation_by_alias(args.tokens[0]) : nullptr;
    // row points into the table and not into the tokens, so it stays valid after args is freed.
    free_args(&args);
    if (!row)
        return true;
    if (row->extra_input_count != -1)
    {
        // Only a surplus is reported, and the comparison has to come before the assignment that
        // overwrites the caller's number. For difference, with 1 extra input in its row, a count
        // of 2 warns and becomes 1, while 0 becomes 1 without a warning.
        if (row->extra_input_count < *extra_inputs)
            report_warning(u"Internal Error: n_inputs mismatch");
        *extra_inputs = row->extra_input_count;
    }
    // Masks follow the same rule on their own. The number can also rise: a layout line passed with
    // 2 masks leaves with 256, so a caller that walks arrays by these counts needs that many
    // slots.
    if (row->mask_count != -1)
    {
        if (row->mask_count < *masks)
            report_warning(u"Internal Error: n_masks mismatch");
        *masks = row->mask_count;
    }
    return false;
}
