// What the Three Zone and Two Zone windows and settings lines share: the slider scales, the
// older transition keys and the kept buffers' life in a window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/win_types.h"

struct transformation_run;
struct transformation_window;

// Brightness, contrast and saturation changes (-255..255), blend amounts (0..255) and blur
// radii (0..200) on the 0..10008 slider scale and back.
int zone_change_to_slider(double value);
double zone_change_from_slider(int position);
int zone_amount_to_slider(double value);
double zone_amount_from_slider(int position);
int zone_blur_to_slider(double value);
double zone_blur_from_slider(int position);
// A change or an amount in percent of 255.
double zone_percent(double value);

// A line without the key reads the older key, which held 255 minus the value.
void read_old_transition_key(int count, const char16_t *const *tokens, const char16_t *key, const char16_t *old_key,
                             int32_t *field);

// The zone state's buffers freed.
void free_zone_run(transformation_run *run);
// A new or recomputed input discards the kept buffers; Cancel of an edited image leaves the
// kept output (all zones blended at the input's depth), not the last preview.
bool take_zone_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result);

struct setting_key;

// What one zone window's graph, tabs, swatches and menu items read of its settings record:
// offsets of 32-bit fields, zones by tab (highlight, shadow, midtone).
struct zone_window_parts
{
    int32_t zone_count; // 2 or 3; the tabs are the zones and Blend
    size_t tab, display_mode, histexpand, hsl;
    size_t levels[4]; // b, the boundaries, w: zone_count + 1 of them
    size_t blurs[2];
    int32_t blur_count;
    size_t amounts[5];
    int32_t amount_count;
    size_t zones[3];
    const char16_t *tab_names[4];
    const char16_t *display_tips[3];
    int32_t remove_ids[3], add_ids[3];
    const char16_t *remove_titles[3], *add_titles[3];
    // Reset Mask Settings, the zones' resets, the blend reset.
    const char16_t *reset_items[5];
    const setting_key *keys;
    size_t key_count;
};

// The window's own view: where the graph parts lie, the handle being dragged, the histograms.
struct zone_window_view;

constexpr int zone_display_bar_id = 100;
constexpr int zone_expansion_bar_id = 101;
constexpr int zone_menu_first = 151;

// A handle moved to v, held between its neighbours (levels in the order b, boundaries, w).
// The second of three boundaries may sit on w and the first on b, as the graph allows.
int32_t limit_zone_level(int level_count, const int32_t *levels, int handle, int32_t v);
// x of a level on a bar of that width.
int zone_level_x(int left, int width, int32_t v);
// The level whose handle stands at x (zone_level_x's inverse), not limited to 0..255.
int32_t zone_x_level(int left, int width, int x);
// The first handle within reach of x, or -1.
int zone_handle_at(int level_count, const int32_t *levels, int left, int width, int x, int reach);

// Builds the display bar, the graph with its expansion bar, the blur rows (schema row 1 or 2),
// the separator, each tab's rows (schema rows 3 + tab) at one place, the swatches and the tab
// strip; keeps the view in w->own.
int create_zone_window_controls(transformation_window *w, const zone_window_parts &parts, int x, int y, int *width);
void refresh_zone_window_controls(transformation_window *w, const zone_window_parts &parts);
void extend_zone_settings_menu(transformation_window *w, const zone_window_parts &parts, HMENU menu);
// Bars, swatches, menu items and the schema's controls; true when a preview should follow.
bool take_zone_control_message(transformation_window *w, const zone_window_parts &parts, UINT message, WPARAM wparam,
                               LPARAM lparam);
// Where the zone bar, the handle strip and the tab strip lie in the window's client area; false
// when the window has no zone graph.
bool get_zone_graph_layout(HWND window, RECT *bar, RECT *strip, RECT *tabs);
