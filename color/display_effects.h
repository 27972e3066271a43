// State of other parts of the program that the display reads while it renders: the
// clipping display of the frame, the mask overlay of the mask window, and the monitor
// curves.  Their owners fill these records; the display only reads them.
#pragma once

#include "foundation/paths.h"

#include <cstddef>
#include <cstdint>

struct clipping_display_settings
{
    int32_t highlights;          // switch
    int32_t shadows;             // switch
    int32_t highlight_threshold; // 0..255
    int32_t shadow_threshold;
    uint8_t highlight_color[3]; // R, G, B
    uint8_t shadow_color[3];
    int32_t mode; // 0: largest component for highlights, smallest for shadows
};
extern clipping_display_settings clipping_display;

struct mask_overlay_settings
{
    int32_t enabled;
    int32_t mask_color;        // 0 red, 1 green, 2 blue, 3 white
    int32_t mask_transparency; // 0 none, 1..4 weight 64..255, 5 the mask alone
};
extern mask_overlay_settings mask_overlay;

// Who shades what the display shows of an image's input side with mask_overlay's colour:
// 0 nobody, 1 the mask window, 2 the Crop window over the area it cuts away.  The source's
// mask pixels weigh the colour; its image and input index say where it belongs.
struct mask_slot;
extern int32_t shading_mode;
extern mask_slot *shading_source;

// The monitor curves: the points the user places (each with a target level and a tint) and
// the three tables built from them, applied to displayed colours last.
constexpr int32_t max_monitor_curve_points = 11;
struct monitor_curve_tables
{
    int32_t enabled;
    uint8_t r[256];
    uint8_t g[256];
    uint8_t b[256];
    int32_t point_count; // 2..11
    int32_t input_levels[max_monitor_curve_points];
    int32_t target_levels[max_monitor_curve_points];
    int32_t point_colors[max_monitor_curve_points][3]; // red, green, blue
    char16_t current_file[path_buffer_size];           // the file last loaded or saved, empty when none
};
extern monitor_curve_tables monitor_curves;

// What the curves need of higher layers; the shell fills it.  Null members do nothing (a null
// curve maker leaves the tables as they were).
struct monitor_curve_hooks
{
    // The spline table of a point curve (x rising, levels 0..255).
    void (*compute_lut8)(int32_t count, const int32_t *x, const int32_t *y, uint8_t *lut);
    // The frame's monitor-curves button.
    void (*show_button)(bool disabled, bool down);
    // A load finished: the editor forgets its changes and, when asked, redraws its test ramp.
    void (*loaded)(bool rebuild_ramp);
    // The editor repaints.
    void (*invalidate_editor)();
};
extern monitor_curve_hooks monitor_curve_services;

// The three tables from the points (each colour scaled to its point's target level), then
// every image redrawn.
void build_monitor_curve_tables(int32_t count, const int32_t *input_levels, const int32_t *target_levels,
                                const int32_t (*colors)[3]);
// Five white identity points, identity tables, no current file.
void reset_monitor_curves();
bool monitor_curves_are_identity();
void set_monitor_curves_enabled(int32_t on);
// Reads a "MonitorCurves 1.0" file; true on failure.  A file that cannot be opened gives the
// identity and success; a malformed one changes nothing.  The window passes rebuild_ramp.
bool load_monitor_curves(const char16_t *path, int32_t rebuild_ramp);
// The same over text already read (the fuzz target's entry).
bool load_monitor_curves_text(char16_t *text, size_t length, int32_t rebuild_ramp);
// Writes the points as a monitor curves file; true when it cannot be written.
bool save_monitor_curves_file(const char16_t *path);
// A colour scaled from level 255 to level (truncating), and back from level to 255.
void scale_color_to_level(const int32_t color[3], int32_t level, int32_t out[3]);
void scale_color_from_level(const int32_t color[3], int32_t level, int32_t out[3]);

// Called whenever a setting that cached display transforms depend on changes; the image
// tree sets it to drop every image's transforms and redraw.  Null: nothing.
extern void (*color_refresh_hook)();
