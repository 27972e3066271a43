// The text control (class "text control"): a tool window titled "Text" that edits one piece of
// styled text.  Typed text waits until the Run button applies it; every other change reaches the
// owner at once as text_control_changed_message (wparam the id, lparam the settings).  The
// window's end is reported as text_control_closed_message.
#pragma once

#include <cstdint>

#include "controls/text_settings.h"
#include "controls/ui_font.h"
#include "platform/win/win_types.h"

constexpr int text_font_id = 100;
constexpr int text_color_id = 101;
constexpr int text_background_color_id = 102;
constexpr int text_edit_id = 103;
constexpr int text_placement_id = 104;
constexpr int text_multiline_id = 105;
constexpr int text_offset_id = 106;
constexpr int text_size_id = 107;
constexpr int text_style_id = 108;
constexpr int text_line_spacing_id = 109;
constexpr int text_shadow_window_id = 110;
constexpr int text_shadow_id = 111;
constexpr int text_opacity_label_id = 112;
constexpr int text_opacity_slider_id = 113;
constexpr int text_background_label_id = 114;
constexpr int text_background_slider_id = 115;
constexpr int text_margins_id = 116;
constexpr int text_outline_color_id = 117;
constexpr int text_outline_width_id = 118;
constexpr int text_unicode_id = 119;
constexpr int text_macro_id = 120;
constexpr int text_run_id = 121;
constexpr int text_angle_id = 122;
constexpr int text_enlarge_id = 123;
constexpr int text_help_id = 200;
constexpr int text_help_topic = 1730;

struct text_control_state
{
    text_settings settings; // first: a pointer to the state points at the settings
    int32_t id;
    HWND owner;
    HWND window;
    ui_font font;
    int32_t minimum_width;
    int32_t minimum_height;
    uint8_t pending;
    uint8_t filling; // the control itself is writing the edit box
    uint8_t closing;
    int32_t enlarge;
    HWND edit;
    HWND run_bar;
    HWND style_bar;
    HWND shadow_bar;
    HWND alignment_bar;
    HWND enlarge_bar;
    HWND font_select;
    HWND size_field;
    HWND offset_field;
    HWND margins_field;
    HWND outline_width_field;
    HWND line_spacing_list;
    HWND placement_list;
    HWND compass;
    HWND opacity_label;
    HWND opacity_slider;
    HWND background_label;
    HWND background_slider;
    HWND swatches[3]; // text, background, outline
    HWND shadow_window;
    HFONT edit_font;
};

HWND open_text_control(int x, int y, HWND owner, int id, const text_settings *settings);
text_control_state *get_text_control_state(HWND window);
void get_text_settings(HWND window, text_settings *settings);
void set_text_settings(HWND window, const text_settings *settings);

// The same children in another window that edits styled text (s->window the parent, s->owner
// told of changes as above), from client row top down; s->font must be set.  They set
// s->minimum_width and s->minimum_height.
void make_text_control_children(text_control_state *s, int top);
// Every child shows s->settings.
void fill_text_control_children(text_control_state *s);
// A message of the children; true when it was theirs.
bool take_text_control_message(text_control_state *s, UINT message, WPARAM wparam, LPARAM lparam);
// The edit box, labels and sliders across a client of that width.
void stretch_text_control_children(text_control_state *s, int client_width);
// Text typed and not yet applied is applied now.
void apply_text_control_typing(text_control_state *s);
// The drop shadow window opened as s->settings.shadow_on asks, or closed for good.
void open_text_control_shadow(text_control_state *s);
void close_text_control_shadow(text_control_state *s);

// The Insert Symbol dialog (modal) over owner: characters of the font go into the edit box.
void open_insert_symbol_chart(HWND owner, HWND edit, const char16_t *font_name);
// The same for a text control.
void open_insert_symbol_dialog(text_control_state *state);
// The code under a client point of the Insert Symbol grid (width x height client area, first
// row shown, w the width of "M"); -1 outside the 16 x 16 characters.
int insert_symbol_code_at(int x, int y, int width, int height, int first_row, int w);
