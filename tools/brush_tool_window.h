// The window every brush tool opens: the brush sliders, shape, width, angle and pressure
// controls, the brush files of the Settings menu, the outline that follows the mouse over the
// image, strokes drawn with the mouse or pen, and Undo and Redo of strokes.  It stands on the
// common transformation window; the engine (tools/brush_engine.h) does the painting.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"
#include "tools/brush_engine.h"

struct image;
struct transformation_window;

// A control or Settings menu item that has another id in a tool's window than in Paint's.
struct brush_control_id
{
    int32_t paint_id;
    int32_t id;
};

// What one tool's window adds to its engine kind.
struct brush_window_kind
{
    const brush_tool_kind *kind;
    const char16_t *class_name;   // the command too
    const char16_t *extension;    // when the extension is another
    const char16_t *title;        // names the settings folder: "Paint"
    const char16_t *window_title; // "Paint Tool"
    int32_t help_topic;
    int32_t pane_mode;         // 2 either pane, 1 the output pane only
    const char16_t *mode_list; // the "Mode:" list's items, or null
    uint8_t has_single;        // the "Brush:" list (Continuous, One Shot)
    uint8_t has_color;         // the "Color:" swatch and the Shift+click colour probe
    uint8_t has_blur_radius;   // the "Blur Radius:" list
    // The "Stylus Pressure:" list (and the "Blur Radius:" list) straight under the Fadeout slider.
    uint8_t pressure_under_fadeout = 0;
    // A tool's controls beyond the brush's: a column right of them (returns its height, sets
    // *width), their refresh, their messages (true when taken), and a press on the panes taken
    // before any stroke starts, or a move or release outside a stroke (true when taken).
    int (*create_column)(transformation_window *w, int x, int y, int *width) = nullptr;
    void (*refresh_column)(transformation_window *w) = nullptr;
    bool (*column_message)(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam) = nullptr;
    bool (*take_mouse)(transformation_window *w, HWND frame, UINT message, WPARAM keys, int x, int y) = nullptr;
    // Rows of the tool's own in the brush column, over the tip preview (advances *y, widens *width).
    void (*create_brush_rows)(transformation_window *w, int x, int *y, int *width) = nullptr;
    // A band of the tool's bars across the top, made at (x, y) under the amount control: returns
    // the y of the separator under it, the place of the Undo bar in *undo_at and its width in
    // *width.  With it the brush column and the tool's column share the window's width equally,
    // and lay_out_column places the tool's column at left, width wide, down to bottom.
    int (*create_band)(transformation_window *w, int x, int y, POINT *undo_at, int *width) = nullptr;
    void (*lay_out_column)(transformation_window *w, int left, int width, int bottom) = nullptr;
    // OK and Apply: the tool makes its output final (drops what only the window shows).
    void (*finish_output)(transformation_window *w) = nullptr;
    int32_t version = 0; // of the settings lines
    // Source tools: the first press (and any press with Shift) sets the source point, strokes
    // copy from it; Clone adds its source image and "Cursors:", "Tiled:", "Recycle:" lists,
    // Detail its blur radius slider and the blurred input display.
    uint8_t has_source = 0;
    uint8_t has_clone_lists = 0;
    uint8_t has_detail_blur = 0;
    // The modes as a bar of these bitmaps (the list's items as tips) rather than the list.
    const char16_t *const *mode_bitmaps = nullptr;
    uint8_t has_probe_sizes = 0; // the colour probe sizes in the Settings menu without a swatch
    uint8_t fixed_height = 0;    // a window of two columns under a band: it widens and keeps its height
    // The tool's own ids, ending with {0, 0}; null: Paint's.
    const brush_control_id *ids = nullptr;
};

extern const brush_window_kind lctool_window_kind;
uint8_t open_lctool(image *img, int count, char16_t **args);
// After a change of the history or the adjustment outside a stroke: the line, the image, the
// panes and the Undo and Redo buttons follow.
void show_brush_history(transformation_window *w);

extern const brush_window_kind paint_window_kind;
extern const brush_window_kind smudge_window_kind;
extern const brush_window_kind blur_tool_window_kind;
extern const brush_window_kind clone_window_kind;
extern const brush_window_kind detail_window_kind;

// The open entries of the menu commands.
uint8_t open_paint(image *img, int count, char16_t **args);
uint8_t open_smudge(image *img, int count, char16_t **args);
uint8_t open_blur_tool(image *img, int count, char16_t **args);
uint8_t open_clone(image *img, int count, char16_t **args);
uint8_t open_detail(image *img, int count, char16_t **args);

// The engine of an open brush tool window (tests drive it), or null.
brush_engine *get_brush_window_engine(transformation_window *w);

// The wheel over the image: Shift turns the angle by delta / 30 degrees, Ctrl steps the width by
// 0.05 within 0.05..1, otherwise the radius grows by 3 % (shrinks by 3 %) per 30 units within
// 0.5..1000.  Returns which of them changed: 0 angle, 1 width, 2 radius.
int turn_brush_wheel(brush_settings *brush, int delta, bool shift, bool ctrl);
