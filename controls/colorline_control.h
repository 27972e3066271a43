// The colour line control (class "Colorline"): a gradient strip with numbered stop markers and a
// strip of segment boxes; stops are dragged, added and removed by mouse, segments choose their
// transition and colour path from a menu, and the Settings menu resets, reorders, recolours,
// loads and saves.  Changes reach the parent as colorline_changed_message (wparam the id).
#pragma once

#include <cstdint>

#include "controls/colorline.h"
#include "controls/ui_font.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

struct probe_event;

typedef int (*colorline_probe_callback)(void *user_data, const probe_event *event);

constexpr int colorline_settings_bar_id = 100;

// Settings and context menu commands (WM_COMMAND to the control).
enum colorline_command
{
    colorline_save_command = 10,
    colorline_load_command = 11,
    colorline_reset_command = 12,
    colorline_equal_spacing_command = 13,
    colorline_invert_command = 14,
    colorline_reverse_command = 15,
    colorline_gray_command = 16,
    colorline_luminance_command = 17,
    colorline_help_command = 18,
    colorline_probe_command = 19, // .. 23 for the five probe sizes
    colorline_ruler_command = 24,
    colorline_add_here_command = 101,
    colorline_remove_here_command = 102,
};

constexpr int colorline_help_topic = 380;

struct colorline_control
{
    colorline_record line;
    int32_t dragging;
    int32_t strip_width;
    int32_t strip_height;
    int32_t selected;
    int32_t color_mode; // 0 colour with brightness, 1 colour, 2 grey, 3 hue only
    int32_t id;
    uint8_t ruler;
    uint8_t probe_enabled;
    uint8_t probe_marker_shown;
    int32_t probe_level;
    int32_t probe_size;
    void *user_data;
    colorline_probe_callback probe_callback;
    int32_t right_click_stop;
    int32_t right_click_x;
    HWND pickers[256];
    HWND settings_bar;
    HWND window;
    HWND parent;
    pixel_buffer strip;
    ui_font font;
};

HWND create_colorline_control_ex(int x, int y, int width, HWND parent, int id, int color_mode, bool probe,
                                 void *user_data, colorline_probe_callback callback);
HWND create_colorline_control(int x, int y, int width, HWND parent, int id, int color_mode);
colorline_control *get_colorline_control_state(HWND control);
void get_colorline_from_control(HWND control, colorline_record *line);
void set_colorline_in_control(HWND control, const colorline_record *line);
void close_colorline_pickers(HWND control);
// Mode 2 makes every stop grey at its largest channel.
void set_colorline_gray_mode(HWND control, int color_mode);
void set_colorline_probe_active(HWND control, bool on);
// Ruler ticks over the rectangle, rising from the bottom edge or hanging from the top.
void draw_colorline_ruler(HDC dc, const RECT *rect, int r, int g, int b, bool from_bottom);
// Asks for a ".color line" path (again while it has another extension) and writes the line.
void save_colorline_file(const colorline_record *line);

// The line of n stops (2..256, evenly spaced, straight RGB segments) that the buffer's tones
// give: stop j is the mean colour of the pixels whose grey level lies nearest to j / (n - 1),
// or that grey itself when none does.  Large buffers are read on a grid of at most a million
// points.
void make_colorline_from_image(const pixel_buffer *buffer, int n, colorline_record *line);
// "Create Color Line from Image": a modal dialog over the current image, owned by the frame.
void open_color_line_dialog();

// Client x of stop i.
int colorline_stop_x(const colorline_control *c, int i);
