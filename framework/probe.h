// One pointer consumer at a time: a window that owns the probe gets the pixel values under the
// pointer as probe messages, or a callback in the overlay slot gets the frame's paint and input
// messages.  Taking one releases the other.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct image;
struct pixel_buffer;

constexpr UINT probe_down_message = 0x8028;
constexpr UINT probe_drag_message = 0x8029;
constexpr UINT probe_up_message = 0x802A;
constexpr UINT probe_released_message = 0x802B;

struct probe_event
{
    const pixel_buffer *pixels;
    uint8_t shift;
    uint8_t ctrl;
    uint8_t in_input_pane;
    int32_t mouse_x;
    int32_t mouse_y;
    double image_x;
    double image_y;
    int32_t red;
    int32_t green;
    int32_t blue;
    image *img;
};

typedef bool (*overlay_callback)(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// What the frame adds: which points belong to the probed panes and what lies under them.
// Members may be null: no point is the probe's.
struct probe_hooks
{
    // Whether a frame point lies in the pane the pane mode names.
    bool (*is_point_in_pane)(int32_t pane_mode, int32_t x, int32_t y);
    // Fills the event's image, pixels, in-input-pane and image point for a frame point; true
    // when the point is off the image.  The values are read by the probe afterwards.
    bool (*locate_point)(int32_t pane_mode, int32_t x, int32_t y, probe_event *event);
    void (*invalidate_panes)();
    // The window that holds the mouse during a probe drag.
    HWND frame;
    // True with the swatch's 0..255 values when a frame point lies on the palette strip: such a
    // point belongs to the probe whatever its pane mode, and reads the swatch, not the image.
    bool (*read_palette_strip)(int x, int y, int *red, int *green, int *blue);
};
extern probe_hooks probe_frame_hooks;

void set_probe_owner(HWND window, int32_t size, int32_t pane_mode);
void release_probe();
void reset_probe();
bool is_probe_owner(HWND window);
void set_probe_size(int32_t size);
void set_probe_image(const pixel_buffer *pixels);
void set_overlay(overlay_callback callback, void *data, int32_t pane_mode);
void clear_overlay();
bool is_current_overlay(overlay_callback callback);
void save_probe_state();
void restore_probe_state();

// The frame's side, with the mouse message's key flags and frame point.
bool is_probe_hit(int32_t x, int32_t y);
bool is_probe_point(int32_t x, int32_t y);
bool send_probe_down(WPARAM keys, int32_t x, int32_t y);
bool send_probe_drag(WPARAM keys, int32_t x, int32_t y);
bool send_probe_up(WPARAM keys, int32_t x, int32_t y);
bool draw_overlay(HWND frame, UINT message, WPARAM wparam, LPARAM lparam);
// The frame notes a press that the overlay took, so that its moves and release follow it.
void set_overlay_button_down(bool down);
// -1 none, 0 the input pane, 1 the output pane, 2 either.
int32_t get_probe_pane_mode();
// Fills the event for a frame point; true when the point lies outside the image.
bool read_probe(int32_t size, WPARAM keys, int32_t x, int32_t y, probe_event *event);
// The (2 size + 1)-square average around (x, y) on the 0..65535 scale, clipped to the buffer;
// true when the point lies outside the buffer (the values are those at the clamped centre).
bool average_probe_pixels(const pixel_buffer *buffer, double x, double y, int32_t size, int32_t *red, int32_t *green,
                          int32_t *blue);
