#include "transformations/transformation_table.h"

#include <cstring>
#include <utility>

#include "controls/canceled_dialog.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "framework/transformation_menu_ids.h"
#include "transformations/transformation_descriptor.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_bypass.h"

transformation_entry transformation_table[transformation_count + 1] = {
    {.command = u"add_border"}, // described by its file
    {.command = u"add_texture"}, // described by its file
    {.command = u"adjust"}, // described by its file
    {.command = u"advanced_sharpen"}, // described by its file
    {.command = u"arrow"}, // described by its file
    {.command = u"autorange"}, // described by its file
    {.command = u"blend"}, // described by its file
    {.command = u"blur"}, // described by its file
    {.command = u"blur_tool",
     .mask_count = 1,
     .extra_input_count = 1,
     .menu_id = menu_blur_tool,
     .title = u"Blur Tool"},
    {.command = u"brightness"}, // described by its file
    {.command = u"brightness_curve"}, // described by its file
    {.command = u"bypass",
     .run = run_bypass,
     .open = open_bypass,
     .no_edit = 1,
     .menu_id = menu_bypass,
     .title = u"Bypass"},
    {.command = u"calendar"}, // described by its file
    {.command = u"change_profile"}, // described by its file
    {.command = u"channel_mixer"}, // described by its file
    {.command = u"checkerboard"}, // described by its file
    {.command = u"chromatic_aberration"}, // described by its file
    {.command = u"clone", .mask_count = 1, .extra_input_count = -1, .menu_id = menu_clone, .title = u"Clone"},
    {.command = u"color_balance"}, // described by its file
    {.command = u"color_chart"}, // described by its file
    {.command = u"color_curves"}, // described by its file
    {.command = u"color_lookup"}, // described by its file
    {.command = u"color_negative"}, // described by its file
    {.command = u"color_remap"}, // described by its file
    {.command = u"color_spin"}, // described by its file
    {.command = u"color_wheel"}, // described by its file
    {.command = u"color_zones"}, // described by its file
    {.command = u"combine_channels"}, // described by its file
    {.command = u"compare"}, // described by its file
    {.command = u"composite"}, // described by its file
    {.command = u"conditional_curve"}, // described by its file
    {.command = u"conformal_mapping"}, // described by its file
    {.command = u"contour"}, // described by its file
    {.command = u"convert"}, // described by its file
    {.command = u"copy"}, // described by its file
    {.command = u"cosine_falloff"}, // described by its file
    {.command = u"create_profile"}, // described by its file
    {.command = u"crop"}, // described by its file
    {.command = u"crop_marks"}, // described by its file
    {.command = u"defringe"}, // described by its file
    {.command = u"dehalo"}, // described by its file
    {.command = u"dehaze"}, // described by its file
    {.command = u"denoise"}, // described by its file
    {.command = u"detail", .mask_count = 1, .extra_input_count = 1, .menu_id = menu_detail, .title = u"Detail"},
    {.command = u"difference"}, // described by its file
    {.command = u"displace"}, // described by its file
    {.command = u"distort"}, // described by its file
    {.command = u"drop_shadow"}, // described by its file
    {.command = u"edge"}, // described by its file
    {.command = u"emboss"}, // described by its file
    {.command = u"equalize"}, // described by its file
    {.command = u"expand"}, // described by its file
    {.command = u"export"}, // described by its file
    {.command = u"extract_channel"}, // described by its file
    {.command = u"fan"}, // described by its file
    {.command = u"file_new"}, // described by its file
    {.command = u"file_open", .menu_id = menu_file_open, .title = u"File Open"},
    {.command = u"fill", .mask_count = 1, .menu_id = menu_fill, .title = u"Fill"},
    {.command = u"filter"}, // described by its file
    {.command = u"fractal"}, // described by its file
    {.command = u"frame"}, // described by its file
    {.command = u"gamma_adjust"}, // described by its file
    {.command = u"gamma_test"}, // described by its file
    {.command = u"gaussian_blur"}, // described by its file
    {.command = u"glow"}, // described by its file
    {.command = u"gray_discrimination"}, // described by its file
    {.command = u"grid"}, // described by its file
    {.command = u"halftone"}, // described by its file
    {.command = u"high_contrast"}, // described by its file
    {.command = u"high_pass"}, // described by its file
    {.command = u"hotspot"}, // described by its file
    {.command = u"hue_saturation"}, // described by its file
    {.command = u"hue_saturation_chart"}, // described by its file
    {.command = u"invert"}, // described by its file
    {.command = u"kaleidoscope"}, // described by its file
    {.command = u"layout"}, // described by its file
    {.command = u"lctool",
     .mask_count = 1,
     .extra_input_count = 1,
     .menu_id = menu_lctool,
     .title = u"Levels and Color Tool"},
    {.command = u"lens_distortion"}, // described by its file
    {.command = u"level"}, // described by its file
    {.command = u"levels_and_color"}, // described by its file
    {.command = u"light_falloff"}, // described by its file
    {.command = u"linear_blur"}, // described by its file
    {.command = u"linear_gradient"}, // described by its file
    {.command = u"magnify"}, // described by its file
    {.command = u"masks"}, // described by its file
    {.command = u"match_reference"}, // described by its file
    {.command = u"median_blur"}, // described by its file
    {.command = u"mobius"}, // described by its file
    {.command = u"monochrome"}, // described by its file
    {.command = u"monocolor"}, // described by its file
    {.command = u"motion_blur"},       // described by its file
    {.command = u"multipass_sharpen"}, // described by its file
    {.command = u"multipoint_gradient"}, // described by its file
    {.command = u"multi_color_balance"}, // described by its file
    {.command = u"notecard"}, // described by its file
    {.command = u"orton"}, // described by its file
    {.command = u"oval_gradient"}, // described by its file
    {.command = u"paint", .mask_count = 1, .extra_input_count = 1, .menu_id = menu_paint, .title = u"Paint"},
    {.command = u"paste"}, // described by its file
    {.command = u"posterize"}, // described by its file
    {.command = u"precise_gaussian_blur"}, // described by its file
    {.command = u"primaries"}, // described by its file
    {.command = u"print"}, // described by its file
    {.command = u"projection"}, // described by its file
    {.command = u"Q13"}, // described by its file
    {.command = u"raw_develop"}, // described by its file
    {.command = u"redeye", .mask_count = 1, .menu_id = menu_redeye, .title = u"Redeye Removal"},
    {.command = u"repeat"}, // described by its file
    {.command = u"replace_channel"}, // described by its file
    {.command = u"resize"}, // described by its file
    {.command = u"resolution_chart"}, // described by its file
    {.command = u"rgb_cube"}, // described by its file
    {.command = u"rotref"}, // described by its file
    {.command = u"ruler"}, // described by its file
    {.command = u"saturation"}, // described by its file
    {.command = u"scratch", .mask_count = 1, .menu_id = menu_scratch, .title = u"Scratch Removal"},
    {.command = u"selective_correction"}, // described by its file
    {.command = u"sharpen"}, // described by its file
    {.command = u"sharpen_test"}, // described by its file
    {.command = u"star"}, // described by its file
    {.command = u"size_to_fit"}, // described by its file
    {.command = u"slide_show", .menu_id = menu_slide_show, .title = u"Slide Show"},
    {.command = u"process_or_skip", .no_edit = 1, .menu_id = menu_process_or_skip, .title = u"Process or Skip"},
    {.command = u"smudge", .mask_count = 1, .extra_input_count = 1, .menu_id = menu_smudge, .title = u"Smudge"},
    {.command = u"speck", .mask_count = 1, .menu_id = menu_speck, .title = u"Speck Removal"},
    {.command = u"spin_blur"}, // described by its file
    {.command = u"spiral"}, // described by its file
    {.command = u"split"}, // described by its file
    {.command = u"split_mask"}, // described by its file
    {.command = u"split_trimap"}, // described by its file
    {.command = u"stack_images"}, // described by its file
    {.command = u"starfield"}, // described by its file
    {.command = u"step_wedge"}, // described by its file
    {.command = u"stereo"}, // described by its file
    {.command = u"stretch"}, // described by its file
    {.command = u"swap_channels"}, // described by its file
    {.command = u"sweep_gradient"}, // described by its file
    {.command = u"text"}, // described by its file
    {.command = u"texture"}, // described by its file
    {.command = u"three_zone"}, // described by its file
    {.command = u"tile"}, // described by its file
    {.command = u"tint"}, // described by its file
    {.command = u"transparent_png"}, // described by its file
    {.command = u"two_zone"}, // described by its file
    {.command = u"unsharp_mask"}, // described by its file
    {.command = u"video", .menu_id = menu_video, .title = u"Video"},
    {.command = u"warp"}, // described by its file
    {.command = u"watercolor"}, // described by its file
    {.command = u"watermark"}, // described by its file
    {.command = u"wave"}, // described by its file
    {.command = u"zoom_blur"}, // described by its file
    {}, // the end row
};

// The described transformations, as the build found them.
#define TRANSFORMATION(command) TRANSFORMATION_DESCRIPTOR(command);
#include "transformation_list.inc"
#undef TRANSFORMATION

namespace
{

const transformation_descriptor *const described_transformations[] = {
#define TRANSFORMATION(command) &command##_transformation,
#include "transformation_list.inc"
#undef TRANSFORMATION
    nullptr,
};

// Before any code of the program reads the table: the descriptors are constants.
[[maybe_unused]] const bool table_described = (fill_described_rows(transformation_table), true);

} // namespace

void fill_described_rows(transformation_entry *rows)
{
    for (const transformation_descriptor *const *d = described_transformations; *d; d++)
    {
        const transformation_descriptor &own = **d;
        const transformation_window_steps *window = own.window;
        const char16_t *command = window ? window->steps->command : own.command;
        for (transformation_entry *row = rows; row->command; row++)
        {
            if (!is_same_text(row->command, command))
                continue;
            row->run = own.run;
            row->open = own.open;
            row->no_edit = own.no_edit;
            row->mask_count = window ? window->mask_count : own.mask_count;
            row->extra_input_count = window ? window->extra_input_count : own.extra_input_count;
            row->menu_id = own.menu_id;
            row->title = own.menu_title ? own.menu_title : window ? window->steps->title : nullptr;
        }
    }
}

uint8_t run_cancelable_transformation(const transformation_steps *steps, image *input, image *output, int count,
                                      char16_t **tokens, const char16_t *title)
{
    const uint8_t result = run_transformation(steps, input, output, count, tokens);
    image *effective = input ? get_effective_image(input) : nullptr;
    if (!output || !effective)
        return result;
    return finish_cancelable_run(output, &effective->output, result, title);
}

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
    return find_transformation(apply_command_alias(command));
}

transformation_entry *find_transformation_by_menu_id(int32_t menu_id)
{
    for (transformation_entry *row = transformation_table; row->command; row++)
    {
        if (row->menu_id == menu_id)
            return row;
    }
    return nullptr;
}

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
    std::memset(&row->initial_placement, 0, sizeof row->initial_placement);
}

void count_transformation_use(int32_t menu_id)
{
    if (transformation_entry *row = find_transformation_by_menu_id(menu_id))
        row->usage_count++;
}

void set_transformation_use_count(const char16_t *command, int32_t count)
{
    if (transformation_entry *row = find_transformation_by_alias(command))
        row->usage_count = count;
}

void sort_transformations_by_use()
{
    int n = 0;
    while (transformation_table[n].command)
        n++;
    // An exchange sort, as the quick pick has always ordered its rows.
    for (int j = 0; j < n - 1; j++)
    {
        for (int k = j + 1; k < n; k++)
        {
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
    if (img && img->command_line)
        split_args(args, img->command_line);
}

} // namespace

void get_transformation_title(const image *img, char16_t *title, int32_t *menu_id)
{
    title[0] = 0;
    *menu_id = -1;
    arg_list args;
    split_image_command(img, &args);
    if (args.count > 0)
    {
        if (transformation_entry *row = find_transformation_by_alias(args.tokens[0]))
        {
            copy_text(row->title, title, 255);
            *menu_id = row->menu_id;
        }
    }
}

bool is_transformation_editable(const image *img)
{
    arg_list args;
    split_image_command(img, &args);
    if (args.count == 0)
    {
        report_error(u"Internal error: no command line");
        return false;
    }
    transformation_entry *row = find_transformation(args.tokens[0]);
    bool editable = row && row->no_edit == 0;
    return editable;
}

bool check_input_counts(const char16_t *command_line, int32_t *extra_inputs, int32_t *masks)
{
    arg_list args;
    split_args(&args, command_line);
    transformation_entry *row = args.count > 0 ? find_transformation_by_alias(args.tokens[0]) : nullptr;
    if (!row)
        return true;
    if (row->extra_input_count != -1)
    {
        if (row->extra_input_count < *extra_inputs)
            report_warning(u"Internal Error: n_inputs mismatch");
        *extra_inputs = row->extra_input_count;
    }
    if (row->mask_count != -1)
    {
        if (row->mask_count < *masks)
            report_warning(u"Internal Error: n_masks mismatch");
        *masks = row->mask_count;
    }
    return false;
}
