// The Magnifier tool window: the pixels around the probed point of the current image's input,
// output or both, enlarged by repetition or reduced by skipping, in the monitor's colours.
#pragma once

#include <cstdint>

#include "image/image_record.h"
#include "lcms2.h"
#include "platform/win/win.h"

constexpr int magnifier_zoom_count = 11;
// The zoom list, smallest first; index 5 is 1:1.
extern const char16_t *const magnifier_zoom_steps[magnifier_zoom_count];
// Index i as a count c: -6..-2 one display pixel for every (-c)-th image pixel, 1..6 every
// image pixel repeated c x c times.
int get_magnifier_zoom_count(int index);

// Control ids and the settings menu item.
constexpr int magnifier_zoom_list_id = 100;
constexpr int magnifier_mode_bar_id = 101;
constexpr int magnifier_help_id = 102;
constexpr int magnifier_settings_id = 103;
constexpr int magnifier_tracks_cursor_id = 200;

// The Little CMS handles of one side and what they were made for, so that they are made again
// when the image's pixel type or profile changes.
struct magnifier_side
{
    cmsHPROFILE input_profile;
    cmsHPROFILE monitor_profile;
    cmsHTRANSFORM transform;
    uint32_t made_for_type;
    uint64_t made_for_profile; // a digest of the profile bytes, 0 for none
};

struct magnifier_state
{
    HWND window;
    bool started; // the zoom, mode and probe point set once per run
    int zoom_index;       // 0..10
    int mode;             // 0 input, 1 output, 2 both side by side
    int probe_x, probe_y; // image column and row (from the bottom); -1, -1 none
    bool in_input_pane;
    RECT image_area;
    pixel_buffer left;
    pixel_buffer right;
    image *transform_image;
    magnifier_side input_side;
    magnifier_side output_side;
    HWND zoom_list;
    HWND mode_bar;
    HWND help_button;
    HWND settings_button;
    bool mode_bar_shown;
    int spacing, button_size, wide_width;
};
extern magnifier_state magnifier;

// What the window needs of the controls and the frame; the shell fills the record.  A missing
// member does nothing (no control is made).
struct magnifier_window_hooks
{
    // Spacing m, button size and wide-field width of the window's interface font; the font is
    // made by the call and deleted by release_font.
    void (*get_metrics)(HWND window, int *spacing, int *button_size, int *wide_width);
    void (*release_font)(HWND window);
    // Sizes the window for a client area of width x height.
    void (*set_client_size)(HWND window, DWORD style, int width, int height);
    HWND (*create_list)(int x, int y, HWND parent, int index, const char16_t *items, int id);
    void (*set_list_selection)(HWND list, int index);
    // An image bar of count buttons in one row; radio selects one button at a time.
    HWND (*create_bar)
    (int x, int y, HWND parent, int id, int count, const char16_t *const *bitmaps, const char16_t *const *tooltips,
     bool radio);
    void (*select_bar_button)(HWND bar, int index);
    void (*show_help_topic)(int topic);
    void (*add_popup_window)(HWND window);
    void (*remove_popup_window)(HWND window);
    // The frame's tools bar back to its first button and the tool state to none.
    void (*tool_closed)();
    // Tells an image's open transformation window that the tool went.
    void (*notify_transformation_window)(HWND window);
    // The controls' messages to the window.
    UINT list_changed_message;
    UINT bar_click_message;
};
extern magnifier_window_hooks magnifier_hooks;

// Tracks the cursor: the session's "magnifier" switch.
bool is_magnifier_tracking();

void open_magnifier();
LRESULT magnifier_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void update_magnifier();
// The pixels around the probe point at the zoom into destination (RGB24, width x height), in
// the monitor's colours through the transform; dropped without a probe point.
void render_magnified_view(pixel_buffer *destination, const pixel_buffer *source, int width, int height,
                           cmsHTRANSFORM transform);
void transform_magnified_view(pixel_buffer *magnified, pixel_buffer *destination, cmsHTRANSFORM transform);
// The transform from the source's profile (or the built-in default of its kind) to the
// monitor; all three handles null for an empty source.  True on failure.
bool make_magnifier_transform(const pixel_buffer *source, cmsHPROFILE *input_profile, cmsHPROFILE *monitor_profile,
                              cmsHTRANSFORM *transform);
void free_magnifier_transforms();
// Where the window goes while probing: its top-left corner in screen pixels for a mouse point
// (frame client and screen), the window's size and the input pane.
POINT place_magnifier(POINT mouse_client, POINT mouse_screen, int width, int height, const RECT *pane, int spacing);
