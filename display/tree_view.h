// The workspace tree view: the diagram of every image of the tree as cells of thumbnails in
// the image browser window, its layout, painting, hit testing and scrolling.
#pragma once

#include <cstdint>

#include "image/image_record.h"
#include "platform/win/win_types.h"

enum browser_mark
{
    browser_mark_on,
    browser_mark_off,
    browser_mark_close,
    browser_mark_saved,
    browser_mark_modified,
    browser_mark_selected,
    browser_mark_edit,
    browser_mark_count,
};

// Zones of a cell that a point can hit.
enum browser_zone
{
    browser_zone_cell = 0,
    browser_zone_small_cell = 1, // transparency (index -99) or mask cell (index the slot)
    browser_zone_close = 2,
    browser_zone_bypass = 3,
    browser_zone_caption = 4,
    browser_zone_input = 5, // index the input slot
    browser_zone_comment = 6,
};

enum browser_pass_mode
{
    browser_pass_paint = 0,
    browser_pass_hit = 1,
    browser_pass_rect = 2,
};

struct browser_pass_result
{
    image *img; // hit image
    int32_t zone;
    int32_t index;
    RECT rect; // client rectangle for browser_pass_rect
    bool found;
};

// What the window that holds the view lends it; every member may be null.
struct tree_view_hooks
{
    // Enables and disables the bar buttons.
    void (*update_buttons)();
    // Shows the Align Left button with the horizontal scroll bar.
    void (*show_align_left)(bool on);
    // False for a node that may not be closed now.
    bool (*is_closable)(const image *img);
};

struct tree_view_state
{
    // Metrics from the browser's interface font.
    int32_t text_height;         // h
    int32_t button_size;         // b
    int32_t spacing;             // s
    int32_t line_width;          // connectors
    int32_t base_width;          // B = 6 b
    double zoom = 1.0;           // z, thumbnail zoom factor
    int32_t column_width;        // W = round(B z)
    int32_t tree_top;            // T, the first client row below the bars
    int32_t caption_base_height; // the interface font's height times the user's font scale
    // Scroll state: -1 while a bar is hidden.
    int32_t scroll_x = -1, scroll_y = -1;
    int32_t range_x, range_y;
    int32_t extent_x, extent_y;
    int32_t saved_scroll_x = -1, saved_scroll_y = -1;
    HFONT caption_font; // during a pass
    pixel_buffer marks[browser_mark_count];
    HWND horizontal_bar, vertical_bar;
    tree_view_hooks hooks;
    // Thumbnails made since start (for the cache's tests and diagnostics).
    int32_t thumbnails_made;
    int32_t layouts_made; // whole-tree layouts, which a long load must not make on every step
};

extern tree_view_state tree_view;

// Fills the metrics from the text height and zoom (W follows).
void set_tree_view_metrics(int text_height, double zoom);
// The caption font height for a base height (font scale applied) and zoom.
int get_browser_caption_height(int base_height, double zoom);
// Frees the mark bitmaps and the thumbnail cache.
void free_tree_view();

// Layout primitives.
int get_browser_node_width(image *img);
int get_browser_node_height(image *img);
int get_subtree_width(image *img, int minimum);
void layout_browser_node(image *img, int x, int y);
// Width of each input cell of the image and whether they stand without gaps.
int get_input_cell_width(image *img, bool *packed);

bool run_browser_pass(int mode, HDC dc, int x, int y, image *img, int input_index, browser_pass_result *result);
// 1 when the image's cell (or its input cell) is in the tree, with its client rectangle.
int get_browser_thumbnail_rect(image *img, int input_index, RECT *rect);
bool is_thumbnail_visible(image *img);
bool is_browser_scrollable();
// The cached thumbnail of an image's output for a box side, made when missing or stale.
const pixel_buffer *get_browser_thumbnail(image *img, int box);
// Frees the cached thumbnails (a zoom step); the next pass makes them again.
void drop_browser_thumbnails();
// Moves the scroll position by a scroll-bar code (SB_*), as the bars and the wheel do.
void scroll_browser(bool vertical, int code, int thumb_position);
// Paints the view into the browser's client area (the background is filled first).
void paint_tree_view(HDC dc);
