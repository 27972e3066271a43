// The user palette: eleven colours kept at hand program-wide, the windows told when they
// change, the strip of them in the frame's corner, and palette files ("Palette 1.0").
#pragma once

#include <cstdint>

#include "foundation/files.h"
#include "platform/win/win_types.h"

constexpr int palette_size = 11;
constexpr int max_palette_listeners = 1000;

// The swatch the palette window edits and probe picks overwrite.
extern int32_t selected_palette_swatch;

// Every swatch at its default and the selection back to 0.
void reset_palette();
// One swatch at its default; the selection stays.
void reset_palette_color(int index);
// The colour of swatch index; 0, 0, 0 for any other index.
void get_palette_color(int index, int *r, int *g, int *b);
// Sets swatch index; other indexes are ignored.  Listeners are not told.
void set_palette_color(int index, int r, int g, int b);

// Listeners get palette_changed_message (WM_APP + 0x1D), in registration order, synchronously.
void add_palette_listener(HWND window);
void remove_palette_listener(HWND window);
void notify_palette_listeners();

// What the frame and the palette window add: where the strip lies and how the window shows a
// change.  A missing member does nothing (no strip, no window).
struct palette_hooks
{
    // The strip's rectangle in frame client coordinates; true when there is none.
    bool (*get_strip_rect)(RECT *rect, int *button_size, int *spacing);
    // The palette window shows the colours again.
    void (*update_window)();
};
extern palette_hooks palette_view;

// The strip rectangle from the frame's client rectangle, the button size B, spacing G and
// scroll-bar sizes: 11 squares of B with gaps of G, in the bottom right corner.
RECT get_palette_strip_rect(const RECT &client, int button_size, int spacing, int vertical_scroll,
                            int horizontal_scroll);
// Draws the strip on the frame's device context when it is shown.
void draw_palette_strip(HDC dc);
// True with the colour when the strip is shown and the frame point lies on it (edges
// included); a point in the gap after a swatch picks that swatch.
bool hit_test_palette_strip(int x, int y, int *r, int *g, int *b);
void invalidate_palette_strip();
// After any change of the colours: the window and the strip show it.
void show_palette_change();

// Reads a palette file (the handle is closed), taken whole or not at all.  Values are clamped
// to 0..255.  True on failure.
bool load_palette_file(os_file file);
// Writes the 14 lines of a palette file through a file_write.  True on failure.
bool write_palette_file(const char16_t *path);
// The Open and Save dialogs around them; the load's caller tells the listeners.
void load_palette_dialog();
void save_palette_dialog();
