// What the program remembers from one run to the next, read by every layer (the last folders,
// the UI font, tool-window settings); the shell loads and stores it.
#pragma once

#include <cstdint>

#include "foundation/paths.h"
#include "platform/win/win.h"

constexpr int recent_file_slots = 10;
constexpr int session_name_length = 255;

struct session_state_record
{
    char16_t *recent_files[recent_file_slots]; // owned; null for an empty slot
    double font_scale;
    int32_t font_face_index;
    char16_t font_face_name[session_name_length + 1];
    int32_t border_color;
    int32_t current_view;
    int32_t mask_overlay_color;
    int32_t mask_transparency;
    int32_t mask_initial_display;
    int32_t color_picker_colorspace;
    int32_t color_picker_numberspace;
    int32_t show_clipped_highlights;
    int32_t show_clipped_shadows;
    int32_t show_select;
    int32_t measure_operation;
    int32_t measure_units;
    int32_t horizontal_split;
    double separator;
    double thumbnail_zoom_factor;
    char16_t last_file_open_folder[path_buffer_size];
    char16_t last_file_save_folder[path_buffer_size];
    char16_t default_folder[path_buffer_size];
    char16_t prev_workspace[path_buffer_size];
    char16_t last_workspace[path_buffer_size];
    char16_t current_snippet[path_buffer_size];
    char16_t falloff_folder[path_buffer_size];
    char16_t distortion_folder[path_buffer_size];
    char16_t last_export_folder[path_buffer_size];
    int32_t what_workspace_to_recover;
    int32_t clipping_color_space;
    // Placements are valid when their length is the record size.
    WINDOWPLACEMENT window_placement;
    WINDOWPLACEMENT browser_window_placement;
    WINDOWPLACEMENT preview_window_placement;
    WINDOWPLACEMENT histogram_window_placement;
    WINDOWPLACEMENT favorites_window_placement;
    int32_t last_favorite;
    int32_t close_favorites_after_choice;
    int32_t favorites_window_open;
    int32_t sort_favorites;
    int32_t buttons_per_column;
    char16_t *mask_clipboard; // owned; null when empty
    int32_t readout[7];
    int32_t magnifier;
    int32_t show_palette;
    int32_t histogram_mode;
    int32_t histogram_toggle;
    double histogram_expansion;
    int32_t histogram_fourth;
    int32_t histogram_second_toggle;
    int32_t no_file_choice;
    int32_t no_file_number;
    char16_t no_file_text[path_buffer_size];
    char16_t nik_folder[path_buffer_size];
    char16_t topaz_folder[path_buffer_size];
    char16_t dxo_folder[path_buffer_size];
};

extern session_state_record session;
// The frame whose placement the writer takes at the moment of saving; null before it exists.
extern HWND session_frame_window;

// The face names of the UI font choices 0..6; any other index gives "Arial".
const char16_t *get_ui_font_face_name(int index);
