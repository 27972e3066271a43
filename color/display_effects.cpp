/*
 * Keeps the program-wide display state, chiefly the monitor curves: control points with a colour
 * each, and the 256-entry R, G and B tables derived from them. Loading reads the points into a
 * copy, puts them in place at the "end" line and then has the tables computed by a function
 * supplied in monitor_curve_services. Resets, table builds and on/off changes request a redraw
 * through color_refresh_hook. Hooks may be unset, so their calls are guarded. Saving writes the
 * points alone, since loading rebuilds the tables.
 */
#include "color/display_effects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/strings.h"
#include "foundation/text_file.h"
#include "foundation/versioned_file.h"

clipping_display_settings clipping_display = {0, 0, 255, 0, {255, 0, 0}, {0, 0, 255}, 0};
mask_overlay_settings mask_overlay = {0, 0, 2};
int32_t shading_mode = 0;
mask_slot *shading_source = nullptr;
monitor_curve_hooks monitor_curve_services = {};

namespace
{

// Five white points on the diagonal and identity tables.
void set_identity_points(monitor_curve_tables *t)
{
    // The on/off state and the file name are not touched here; callers deal with them.
    t->point_count = 5;
    for (int i = 0; i < max_monitor_curve_points; i++)
    {
        // Integer division gives the levels 0, 63, 127, 191 and 255. Slots past the fifth get 255,
        // so they hold valid levels should a later count take them in.
        const int level = i < 5 ? i * 255 / 4 : 255;
        t->input_levels[i] = t->target_levels[i] = level;
        t->point_colors[i][0] = t->point_colors[i][1] = t->point_colors[i][2] = 255;
    }
    for (int i = 0; i < 256; i++)
        t->r[i] = t->g[i] = t->b[i] = uint8_t(i);
}

monitor_curve_tables make_identity()
{
    monitor_curve_tables t{};
    set_identity_points(&t);
    return t;
}

void refresh_images()
{
    if (color_refresh_hook)
        color_refresh_hook();
}

// Restores the settings number form on every exit.
struct monitor_number_format
{
    // Initialised before the constructor body runs, so it records the format in force beforehand.
    // Inside an outer scope that already uses the C format, the destructor therefore leaves that
    // format on.
    bool was_c = is_c_number_format();
    monitor_number_format() { begin_c_number_format(); }
    ~monitor_number_format()
    {
        if (!was_c)
            end_c_number_format();
    }
    // The destructor of a copy would end the format a second time.
    monitor_number_format(const monitor_number_format &) = delete;
    monitor_number_format &operator=(const monitor_number_format &) = delete;
};

// True means success here, the reverse of parse_int and the loaders below. A missing token (null)
// fails, and out is written after the range checks pass.
bool parse_level(const char16_t *token, int lo, int hi, int32_t *out)
{
    int v = 0;
    if (!token || parse_int(token, &v) || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

} // namespace

monitor_curve_tables monitor_curves = make_identity();
void (*color_refresh_hook)() = nullptr;

// Darkens a full-brightness colour to the level, truncating: 200 at level 128 gives 25600 / 255 =
// 100.
void scale_color_to_level(const int32_t color[3], int32_t level, int32_t out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = level == 255 ? color[k] : level == 0 ? 0 : level * color[k] / 255;
}

// The reverse of scale_color_to_level up to truncation: 100 at level 128 gives 199, not 200. Level
// 0 holds no colour to recover, so it gives white, which also avoids dividing by zero; channels
// brighter than the level are capped at 255.
void scale_color_from_level(const int32_t color[3], int32_t level, int32_t out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = level == 0 ? 255 : std::min(255, 255 * color[k] / level);
}

// Changes just the r, g and b tables. Storing the points is the caller's task, and the arguments
// may be the arrays of monitor_curves itself.
void build_monitor_curve_tables(int32_t count, const int32_t *input_levels, const int32_t *target_levels,
                                const int32_t (*colors)[3])
{
    // The upper limit keeps the index inside y. The lower one means that two points are read even
    // for a smaller count, so the arrays must hold at least two.
    count = std::clamp(count, 2, max_monitor_curve_points);
    int32_t y[3][max_monitor_curve_points];
    for (int32_t i = 0; i < count; i++)
    {
        int32_t scaled[3];
        scale_color_to_level(colors[i], target_levels[i], scaled);
        for (int k = 0; k < 3; k++)
            y[k][i] = scaled[k];
    }
    // Each channel has its own outputs: a target of 128 with red 200 puts red at 100 for that
    // point. Without this hook the previous tables stay in use.
    if (monitor_curve_services.compute_lut8)
    {
        monitor_curve_services.compute_lut8(count, input_levels, y[0], monitor_curves.r);
        monitor_curve_services.compute_lut8(count, input_levels, y[1], monitor_curves.g);
        monitor_curve_services.compute_lut8(count, input_levels, y[2], monitor_curves.b);
    }
    refresh_images();
}

void reset_monitor_curves()
{
    set_identity_points(&monitor_curves);
    monitor_curves.current_file[0] = 0;
    refresh_images();
}

bool monitor_curves_are_identity()
{
    for (int i = 0; i < 256; i++)
        if (monitor_curves.r[i] != i || monitor_curves.g[i] != i || monitor_curves.b[i] != i)
            return false;
    return true;
}

void set_monitor_curves_enabled(int32_t on)
{
    // Stored before the hooks run, so that they and the redraw find the new state.
    monitor_curves.enabled = on ? 1 : 0;
    if (monitor_curve_services.show_button)
        monitor_curve_services.show_button(monitor_curves_are_identity(), on != 0);
    refresh_images();
    if (monitor_curve_services.invalidate_editor)
        monitor_curve_services.invalidate_editor();
}

// Returns true on failure, which includes text that runs out before an "end" line.
bool load_monitor_curves_text(char16_t *text, size_t length, int32_t rebuild_ramp)
{
    monitor_number_format number_format;
    // Read into a copy: a malformed file leaves the curves as they were.
    monitor_curve_tables read = monitor_curves;
    size_t position = 0;
    char16_t *line = nullptr;
    bool first = true;
    arg_list args;
    while (text && !get_next_line_quoted(text, length, &position, &line))
    {
        split_args(&args, line);
        if (args.count == 0)
            continue;
        char16_t **t = args.tokens;
        if (first)
        {
            // The first line that has any tokens must carry this name; a missing version number is
            // checked as an empty string.
            if (!is_same_text(t[0], u"MonitorCurves"))
                return true;
            check_settings_version(args.count > 1 ? t[1] : u"", 1.0, u"Monitor Curves");
            first = false;
            continue;
        }
        if (is_same_text(t[0], u"npts"))
        {
            // The count must be 2 or more. Points are checked against the array capacity, not
            // against npts, so the two kinds of line may come in either order. Points the file
            // omits keep the current values from the copy, and lines with other keywords are
            // skipped.
            if (!parse_level(args.count > 1 ? t[1] : nullptr, 2, max_monitor_curve_points, &read.point_count))
                return true;
        }
        else if (is_same_text(t[0], u"point"))
        {
            int32_t v[6];
            if (args.count < 7 || !parse_level(t[1], 0, max_monitor_curve_points - 1, &v[0]))
                return true;
            for (int k = 1; k < 6; k++)
                if (!parse_level(t[k + 1], 0, 255, &v[k]))
                    return true;
            read.input_levels[v[0]] = v[1], read.target_levels[v[0]] = v[2];
            read.point_colors[v[0]][0] = v[3], read.point_colors[v[0]][1] = v[4], read.point_colors[v[0]][2] = v[5];
        }
        else if (is_same_text(t[0], u"end"))
        {
            // The text holds neither the on/off state nor the file name, so both keep their
            // current values.
            read.enabled = monitor_curves.enabled;
            std::memcpy(read.current_file, monitor_curves.current_file, sizeof read.current_file);
            monitor_curves = read;
            // This hook finds the new points but still the old tables, which are built right after
            // it.
            if (monitor_curve_services.loaded)
                monitor_curve_services.loaded(rebuild_ramp != 0);
            build_monitor_curve_tables(monitor_curves.point_count, monitor_curves.input_levels,
                                       monitor_curves.target_levels, monitor_curves.point_colors);
            return false;
        }
    }
    return true;
}

bool load_monitor_curves(const char16_t *path, int32_t rebuild_ramp)
{
    os_file file = no_file;
    if (!path || open_file_for_reading(path, &file))
    {
        // A path that cannot be opened is not a failure: the curves become the identity, their
        // file name is cleared and the on/off state survives. No hook is called on this way out.
        const int32_t enabled = monitor_curves.enabled;
        monitor_curves = make_identity();
        monitor_curves.enabled = enabled;
        return false;
    }
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file(file, &text, &length))
        return true;
    const bool failed = load_monitor_curves_text(text, length, rebuild_ramp);
    free(text);
    return failed;
}

bool save_monitor_curves_file(const char16_t *path)
{
    monitor_number_format number_format;
    text_lines lines;
    add_text_line(&lines, u"MonitorCurves 1.0");
    add_text_line(&lines, u"npts %d", monitor_curves.point_count);
    for (int32_t i = 0; i < monitor_curves.point_count; i++)
        add_text_line(&lines, u"point %d %d %d %d %d %d", i, monitor_curves.input_levels[i],
                      monitor_curves.target_levels[i], monitor_curves.point_colors[i][0],
                      monitor_curves.point_colors[i][1], monitor_curves.point_colors[i][2]);
    // The loader takes the points over when it meets this line and refuses a file without it.
    add_text_line(&lines, u"end");
    return write_text_file(path, &lines);
}
