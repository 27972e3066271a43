// Layout: one printable page composed of up to 256 rectangular panels (an image, a colour or
// nothing, with a text and a border) over a colour or a repeated background image.  The model,
// its command line, the panel geometry, the full page and the window's reduced preview.
#pragma once

#include <cstdint>
#include <string>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

struct image;

constexpr int layout_max_panels = 256;
constexpr int layout_input_count = layout_max_panels + 1;
constexpr int layout_description_size = 1001;
constexpr int layout_font_name_size = 256;

struct layout_panel
{
    int32_t bgtype; // 0 colour or image, 1 transparent
    int32_t object_color[3];
    amount_settings amount;
    double dx0, dy0, dx1, dy1;      // inches from the page's lower left corner
    int32_t cx0, cy0, cx1, cy1;     // crop of the input, inclusive, rows from the bottom
    int32_t proportions;            // 0..5
    int32_t orientation;            // 0 normal, 1 quarter turn clockwise, 2 counter-clockwise, 3 half turn
    char16_t *text;                 // owned; lines end with CR LF
    char16_t font_name[layout_font_name_size];
    double fontsize;                // points
    int32_t italic, bold;
    int32_t text_color[3];
    double linespacing;
    int32_t alignment;              // 0..8
    double delta;                   // text offset in font sizes
    double borderwidth;             // inches
    int32_t border_color[3];
    pixel_buffer image_cache, mask_cache, text_cache; // the preview's, empty when stale
    double rotation_angle;
};

struct layout_settings
{
    int32_t nx, ny;
    double dpi;
    int32_t units; // 0 pixels, 1 in, 2 cm, 3 mm
    int32_t bg_color[3];
    double bgscale;
    char16_t description[layout_description_size];
    double snapgrid, displaygrid; // inches, 0 off
    int32_t current_tab;
    int32_t nobjects;
    int32_t curobject;
    layout_panel panels[layout_max_panels];
    int32_t sequence[layout_max_panels];
    int32_t display;
};

// What the model's operations work on: the record, the layout image (257 inputs, 256 mask
// slots) and the output.  The run entry makes one without a window.
struct layout_state
{
    layout_settings *s = nullptr;
    image *img = nullptr;
    pixel_buffer *output = nullptr;
    bool amount_changed = false;
};

// ---- model and command line ----

// The panel's input image with pixels (input panel + 1), or null; -1 gives the background.
const pixel_buffer *layout_panel_input(const layout_state *state, int panel);
// The command line of the record ("layout 0 nx ...").
std::u16string write_layout_line(const layout_settings *s, const layout_state *state);
// Writes the line into the image's command line; true when memory runs out.
bool format_layout_settings(layout_state *state);
// Reads the keys; a panel count beyond 256, a stacking order that is not a permutation of the
// panels and a current panel out of range are refused with a message.  True when the panel
// count was refused (its message is then also the image's error text): the page would lack
// panels the line names.
bool parse_layout_args(int count, const char16_t *const *tokens, layout_state *state);
// Captions and amounts, the defaults, then the keys (or the Default file, or nothing).  True
// when the keys were refused as by parse_layout_args.
bool load_layout_settings(layout_state *state, int count, const char16_t *const *tokens);
void reset_layout(layout_state *state);
// A record made for one run: every panel starts from the added panel's defaults, so that a
// line may leave out any panel key.
void set_fresh_layout_panels(layout_state *state);
// Frees every panel's caches and text.
void free_layout_panels(layout_settings *s);
void empty_panel_caches(layout_panel *p);
double snap_to_layout_grid(double length, const layout_settings *s);
void shrink_panel_to_image(layout_state *state);

// ---- panel list ----

// Appends a panel with the defaults and makes it current; true (with a message) at 256.
bool add_layout_panel(layout_state *state);
// As the "Add new panel" button: copies the current panel's look and size and places it
// beside, below or at the top left.
bool add_panel_like_current(layout_state *state);
// Later panels move down with their inputs and mask slots.
void remove_current_panel(layout_state *state);
void send_panel_back(layout_settings *s);
void bring_panel_forward(layout_settings *s);
void cycle_layout_panel(layout_settings *s);
void center_panel(layout_settings *s, bool horizontally);

// ---- units ----

double inches_to_units(double inches, const layout_settings *s);
double units_to_inches(double value, const layout_settings *s);
int32_t page_units_to_pixels(double value, const layout_settings *s);
// Evaluates a typed length in the units; true (with "Illegal value for %s: %s" or "%s value
// out of range: %s") when refused.
bool parse_length_field(const char16_t *text, double *inches, const char16_t *name, double min, double max,
                        const layout_settings *s);
// A new resolution: in units other than pixels the page keeps its size in inches.
void set_layout_resolution(layout_settings *s, double dpi);

// ---- geometry ----

void clamp_panel_to_page(layout_settings *s, int panel);
void clamp_crop_to_image(layout_panel *p, int32_t width, int32_t height);
void fit_crop_to_panel(layout_state *state, int panel, int anchor);
void fit_panel_to_image(layout_state *state, int panel, bool warn);
// True when the user cancelled the question about panels left outside the page.
bool check_panels_after_resize(layout_state *state);
void fit_all_panels(layout_state *state);

// ---- grid ----

struct layout_grid
{
    double width, height, left, right, top, bottom; // inches
    int columns, rows;
};
// The area the grid fills: the current panel, else the page.
void layout_grid_area(const layout_settings *s, double *x0, double *y0, double *aw, double *ah);
// True with the message when the margins leave no room in the area.
bool check_grid_margins(const layout_grid *g, double aw, double ah);
// The spare space between cells (for one cell: beside it); below -0.001 the cells do not fit.
double layout_grid_gap(int count, double cell, double margins, double span);
// The too-wide and too-tall questions: 0 the cells fit, 1 Cancel, 2 OK reduced one cell size.
int ask_grid_fits(layout_grid *g, double aw, double ah);
// 0 created, 1 stay in the dialog, 2 a cell size was reduced into grid (read again).
int create_grid_panels(layout_state *state, layout_grid *grid);

// ---- rendering ----

int get_layout_output_type(layout_state *state);
bool process_layout(pixel_buffer *out, int32_t width, int32_t height, double dpi, layout_state *state);
bool render_layout_panel(int panel, pixel_buffer *out, layout_state *state);
void fit_panel_rect_to_image(layout_state *state, int panel, int *x0, int *y0, int *x1, int *y1, int width,
                             int height);
bool crop_pixel_buffer(const pixel_buffer *src, int x0, int y0, int x1, int y1, pixel_buffer *dst);
void blend_text_coverage(const pixel_buffer *coverage, int r, int g, int b, int alignment, pixel_buffer *out, int x0,
                         int y0, int x1, int y1, int margin);
void draw_rect_border(int n, int r, int g, int b, pixel_buffer *out, int x0, int y0, int x1, int y1);
int layout_text_alignment(int orientation, int alignment);
bool render_layout_preview(pixel_buffer *preview, int32_t width, int32_t height, double dpi, layout_state *state);
bool render_layout_preview_panel(int panel, pixel_buffer *preview, layout_state *state);

uint8_t run_layout(image *input, image *output, int count, char16_t **args);

// ---- mouse editing on the preview ----

// Where the preview image lies in the window: left, top, width, height.
struct layout_preview_rect
{
    int left, top, width, height;
};
// A page point in inches at its window pixel, and back (snapped to the snap grid).
void page_to_preview_point(const layout_settings *s, const layout_preview_rect *r, double x, double y, int *wx,
                           int *wy);
void preview_to_page_point(const layout_settings *s, const layout_preview_rect *r, int wx, int wy, double *x,
                           double *y);
// The front panel under a window point, or -1.
int find_layout_panel_at(const layout_settings *s, const layout_preview_rect *r, int wx, int wy);
// Whether the panel may be sized (else only moved): modes 2 and 3 with an image follow it.
bool layout_panel_resizable(const layout_state *state, int panel);
// The handle of the panel under a window point: 0..3 corners, 4..7 edges, 8 inside, -1 none;
// radius is the hit distance in window pixels.
int layout_panel_handle_at(const layout_state *state, const layout_preview_rect *r, int panel, int wx, int wy,
                           int radius);
// One step of a drag of the handle: start holds the corners at the press (dx0, dy0, dx1, dy1),
// (px, py) the press and (wx, wy) the mouse in window pixels.
void drag_layout_panel(layout_state *state, const layout_preview_rect *r, int panel, int handle,
                       const double *start, int px, int py, int wx, int wy);
