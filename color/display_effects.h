// State of other parts of the program that the display reads while it renders: the
// clipping display of the frame, the mask overlay of the mask window, and the monitor
// curves.  Their owners fill these records; the display only reads them.
#pragma once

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

// The monitor curves: three tables applied to displayed colours last.
struct monitor_curve_tables
{
    int32_t enabled;
    uint8_t r[256];
    uint8_t g[256];
    uint8_t b[256];
};
extern monitor_curve_tables monitor_curves;

// Identity curves.
void reset_monitor_curves();
void set_monitor_curves_enabled(int32_t on);
// Reads a monitor curves file into the tables; true on failure.  Until the calibration
// tools read their files this only checks that the file exists.
bool load_monitor_curves(const char16_t *path, int32_t flag);

// Called whenever a setting that cached display transforms depend on changes; the image
// tree sets it to drop every image's transforms and redraw.  Null: nothing.
extern void (*color_refresh_hook)();
