// The Histogram tool window (class "histogram"): a histogram of one colour component of the
// shown image, a 2-D hue chart or a waveform, with the probed pixel marked while the mouse is
// pressed on the image.  Its settings are the session's.
#pragma once

#include <cstdint>

#include "display/histogram.h"
#include "display/histogram_mosaic.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"

struct image;

constexpr int histogram_space_count = 15;
// The colour spaces of the "Color Space:" list and what each shows.
extern const char16_t *const histogram_space_names[histogram_space_count];
extern const char16_t *const histogram_space_labels[histogram_space_count];

constexpr int histogram_view_bar_id = 100;
constexpr int histogram_help_id = 101;
constexpr int histogram_space_list_id = 102;
constexpr int histogram_style_bar_id = 103;
constexpr int histogram_factor_label_id = 104;
constexpr int histogram_factor_slider_id = 105;
constexpr int histogram_what_label_id = 106;

// Settings in the session record: colour space 0..14, view 0 histogram, 1 waveform, 2 colour
// mosaic, expansion factor 1..10, smoothing 0..2, bar style 0 solid, 1 coloured by hue.
struct histogram_view_settings
{
    int space;
    int view;
    double factor;
    int smoothing;
    int bar_style;
};
histogram_view_settings get_histogram_view_settings();

// What the window computed for its image.
struct histogram_window_data
{
    const char16_t *label;
    uint32_t type; // the pixel type computed for; 0 none
    histogram_bins bins[3];
    color_histogram_row rows[256];
    bool has_rows;
    hue_grid_histogram grid;
    hue_wheel_histogram wheel;
    color_mosaic mosaic;
    pixel_buffer waveform; // gray8 or RGB24, of the drawing size less one
};

// Computes the data of the view for the image (the waveform at width x height); frees what
// the data held before.
void compute_histogram_window_data(histogram_window_data *data, const pixel_buffer *pixels,
                                   const histogram_view_settings &settings, int width, int height);
void free_histogram_window_data(histogram_window_data *data);
// The level a probed colour shows at in the colour space (gray images: r = g = b).
int get_histogram_probe_level(int space, int r, int g, int b);
// The image the window describes: the current image's output, or while its transformation
// window shows the input (display mode off) its parent's.
const pixel_buffer *get_histogram_source();

struct histogram_window_state
{
    HWND window;
    HWND view_bar, help_bar, space_list, style_bar, factor_label, factor_slider, what_label;
    RECT area;
    histogram_window_data data;
    int probe_r, probe_g, probe_b, probe_level; // level -1: no probe shown
    double probe_x, probe_y;
    bool probing;
    bool sizing;
    bool painting;
    bool sized_once;
    int min_width, min_height;
};
// The open window's state; null while closed.
histogram_window_state *get_histogram_window_state();

void open_histogram_window();
LRESULT histogram_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
