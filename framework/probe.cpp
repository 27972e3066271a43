// The probe owner and the overlay slot.
#include "framework/probe.h"

#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"

// All hooks start as null, so each use tests its hook first.
probe_hooks probe_frame_hooks = {};

namespace
{

// The owner window and the overlay exclude each other: setting one clears the other. A pane mode
// of -1 means that no point belongs to the probe.
struct probe_state
{
    HWND owner;
    int32_t size;
    int32_t pane_mode;
    uint8_t button_down;
    uint8_t dragging;
    // Borrowed, not copied: the buffer must outlive its use here. It stands in for the frame's
    // pixels in the input pane.
    const pixel_buffer *probe_image;
    // Kept between messages because a release reports the point and values of the last press or
    // move.
    probe_event event;
    overlay_callback overlay;
    void *overlay_data;
};

probe_state probe = {nullptr, 0, -1, 0, 0, nullptr, {}, nullptr, nullptr};
// Starts as a copy of the idle state, so a restore without an earlier save simply leaves the probe
// idle.
probe_state saved_probe = probe;

void invalidate_panes()
{
    if (probe_frame_hooks.invalidate_panes)
        probe_frame_hooks.invalidate_panes();
}

void release_owner()
{
    HWND owner = probe.owner;
    // The owner is cleared before the message goes out, so a handler that calls back into the
    // probe finds no owner and cannot trigger a second release.
    probe.owner = nullptr;
    if (owner && IsWindow(owner))
        SendMessageW(owner, probe_released_message, 0, 0);
}

void remove_overlay()
{
    if (!probe.overlay)
        return;
    // Cleared before the panes are invalidated, so that the repaint no longer finds an overlay to
    // call.
    probe.overlay = nullptr;
    probe.overlay_data = nullptr;
    invalidate_panes();
}

bool alt_down()
{
    // The top bit of the result says the key is down now, which makes the signed value negative.
    return GetAsyncKeyState(VK_MENU) < 0;
}

// Samples of one pixel on the 0..65535 scale.
void read_pixel(const pixel_buffer *b, int32_t x, int32_t y, int64_t *r, int64_t *g, int64_t *bl)
{
    // Values are added to the caller's sums, not stored, so the averaging loop can call this for
    // pixel after pixel.
    const uint8_t *row = b->rows[y];
    switch (b->type)
    {
    case pixel_type_bilevel:
    {
        // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted right by 5.
        const int64_t v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 65535 : 0;
        *r += v, *g += v, *bl += v;
        break;
    }
    // Multiplying by 257 stretches 8 bits over the full 16-bit scale exactly: 255 * 257 = 65535.
    case pixel_type_gray8: *r += row[x] * 257, *g += row[x] * 257, *bl += row[x] * 257; break;
    case pixel_type_rgb24: *bl += row[3 * x] * 257, *g += row[3 * x + 1] * 257, *r += row[3 * x + 2] * 257; break;
    case pixel_type_gray16:
    {
        const int64_t v = ((const uint16_t *)row)[x];
        *r += v, *g += v, *bl += v;
        break;
    }
    case pixel_type_rgb48:
    {
        const uint16_t *p = (const uint16_t *)row + 3 * x;
        *bl += p[0], *g += p[1], *r += p[2];
        break;
    }
    default:
        // Float images are not probed: they read as black.
        break;
    }
}

} // namespace

// The old owner is told before the new one is stored, even when both are the same window. The
// probe image is cleared here, so set_probe_image has to come after this call.
void set_probe_owner(HWND window, int32_t size, int32_t pane_mode)
{
    release_owner();
    remove_overlay();
    probe.owner = window;
    probe.size = size;
    probe.pane_mode = pane_mode;
    probe.button_down = 0;
    probe.dragging = 0;
    probe.probe_image = nullptr;
}

void reset_probe()
{
    probe.dragging = 0;
    probe.button_down = 0;
    probe.probe_image = nullptr;
    release_owner();
    remove_overlay();
    probe.pane_mode = -1;
}

void release_probe()
{
    reset_probe();
}

bool is_probe_owner(HWND window)
{
    // Without the null test, a null window would match a probe that has no owner.
    return window && probe.owner == window;
}

void set_probe_size(int32_t size)
{
    probe.size = size;
}

void set_probe_image(const pixel_buffer *pixels)
{
    probe.probe_image = pixels;
}

void set_overlay(overlay_callback callback, void *data, int32_t pane_mode)
{
    probe.dragging = 0;
    probe.button_down = 0;
    probe.probe_image = nullptr;
    release_owner();
    probe.overlay = callback;
    probe.overlay_data = data;
    probe.pane_mode = pane_mode;
    invalidate_panes();
}

// Unlike reset_probe this keeps the pane mode; with no owner left, is_probe_hit still refuses
// every point.
void clear_overlay()
{
    remove_overlay();
    probe.dragging = 0;
    probe.button_down = 0;
    probe.probe_image = nullptr;
    release_owner();
}

bool is_current_overlay(overlay_callback callback)
{
    return callback && probe.overlay == callback;
}

// There is one saved copy, so a second save overwrites the first.
void save_probe_state()
{
    saved_probe = probe;
}

void restore_probe_state()
{
    // Restores the fields only: no window gets a released message and no pane is repainted.
    probe = saved_probe;
}

bool is_probe_point(int32_t x, int32_t y)
{
    // Holding Alt turns the probe off, even in the middle of a drag. Otherwise a pressed button
    // keeps every point with the probe, so a drag can leave its pane.
    if (probe.pane_mode == -1 || alt_down())
        return false;
    if (probe.button_down)
        return true;
    int r, g, b;
    if (probe_frame_hooks.read_palette_strip && probe_frame_hooks.read_palette_strip(x, y, &r, &g, &b))
        return true;
    return probe_frame_hooks.is_point_in_pane && probe_frame_hooks.is_point_in_pane(probe.pane_mode, x, y);
}

bool is_probe_hit(int32_t x, int32_t y)
{
    return probe.owner && is_probe_point(x, y);
}

// Fields that the locate hook may leave alone are cleared first, so nothing remains from an
// earlier event. A true result means that there are no usable colour values.
bool read_probe(int32_t size, WPARAM keys, int32_t x, int32_t y, probe_event *event)
{
    event->mouse_x = x;
    event->mouse_y = y;
    event->in_input_pane = 0;
    event->img = nullptr;
    event->pixels = nullptr;
    event->shift = (keys & 0x4) ? 1 : 0;
    event->ctrl = (keys & 0x8) ? 1 : 0;
    const bool off_image =
        !probe_frame_hooks.locate_point || probe_frame_hooks.locate_point(probe.pane_mode, x, y, event);
    if (probe.probe_image && event->in_input_pane)
        event->pixels = probe.probe_image;
    int r, g, b;
    // The palette strip is tested before the off-image result, since a strip point need not lie on
    // an image. Its 0..255 values are widened by 257 to match the pixel scale.
    if (probe_frame_hooks.read_palette_strip && probe_frame_hooks.read_palette_strip(x, y, &r, &g, &b))
    {
        event->image_x = event->image_y = 0;
        event->red = r * 257;
        event->green = g * 257;
        event->blue = b * 257;
        return false;
    }
    if (off_image || !event->pixels)
        return true;
    return average_probe_pixels(event->pixels, event->image_x, event->image_y, size, &event->red, &event->green,
                                &event->blue);
}

// True means the probe took the press, even if the point had no values and the owner got no
// message.
bool send_probe_down(WPARAM keys, int32_t x, int32_t y)
{
    if (!is_probe_hit(x, y))
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_CROSS));
    probe.dragging = 1;
    probe.button_down = 1;
    // With the capture, moves and the release still reach the frame when the pointer leaves it.
    if (probe_frame_hooks.frame)
        SetCapture(probe_frame_hooks.frame);
    if (!read_probe(probe.size, keys, x, y, &probe.event))
        SendMessageW(probe.owner, probe_down_message, (WPARAM)&probe.event, 0);
    return true;
}

bool send_probe_drag(WPARAM keys, int32_t x, int32_t y)
{
    if (!is_probe_hit(x, y))
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_CROSS));
    // A move without a press only changes the cursor, but still counts as taken.
    if (probe.dragging && !read_probe(probe.size, keys, x, y, &probe.event))
        SendMessageW(probe.owner, probe_drag_message, (WPARAM)&probe.event, 0);
    return true;
}

bool send_probe_up(WPARAM keys, int32_t x, int32_t y)
{
    if (!is_probe_hit(x, y))
        return false;
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    ReleaseCapture();
    // The event stays that of the last press or move, with the keys held at the release.
    probe.event.shift = (keys & 0x4) ? 1 : 0;
    probe.event.ctrl = (keys & 0x8) ? 1 : 0;
    // The drag flags are cleared after the message, so the owner handles the release while the
    // probe still counts as pressed.
    SendMessageW(probe.owner, probe_up_message, (WPARAM)&probe.event, 0);
    probe.dragging = 0;
    probe.button_down = 0;
    return true;
}

void set_overlay_button_down(bool down)
{
    probe.button_down = down ? 1 : 0;
}

int32_t get_probe_pane_mode()
{
    return probe.pane_mode;
}

bool draw_overlay(HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!probe.overlay)
        return false;
    return probe.overlay(probe.overlay_data, frame, message, wparam, lparam);
}

bool average_probe_pixels(const pixel_buffer *buffer, double x, double y, int32_t size, int32_t *red, int32_t *green,
                          int32_t *blue)
{
    const int32_t w = buffer->width, h = buffer->height;
    const bool outside = x < 0 || x >= w || y < 0 || y >= h;
    *red = *green = *blue = 0;
    if (w <= 0 || h <= 0 || !buffer->rows)
        return outside;
    // The centre is pulled to the nearest edge pixel, so a point outside still yields values while
    // outside reports it.
    const double cx = x < 0 ? 0 : x > w - 1 ? w - 1 : x;
    const double cy = y < 0 ? 0 : y > h - 1 ? h - 1 : y;
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    // The square is cut at the edges: in a 100 pixel wide buffer, x = 0 with size 1 covers columns
    // 0 and 1, not three.
    const int x0 = clamp(round_to_int(cx - size), w - 1), x1 = clamp(round_to_int(cx + size), w - 1);
    const int y0 = clamp(round_to_int(cy - size), h - 1), y1 = clamp(round_to_int(cy + size), h - 1);
    int64_t r = 0, g = 0, b = 0, n = 0;
    for (int yy = y0; yy <= y1; yy++)
        for (int xx = x0; xx <= x1; xx++, n++)
            read_pixel(buffer, xx, yy, &r, &g, &b);
    // Adding half of n before dividing rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 =
    // 3.
    if (n)
    {
        *red = (int32_t)((r + n / 2) / n);
        *green = (int32_t)((g + n / 2) / n);
        *blue = (int32_t)((b + n / 2) / n);
    }
    return outside;
}
