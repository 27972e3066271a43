// The user's program-wide choices, read directly by every layer and changed only by the
// Preferences window (the shell loads and stores them).
#pragma once

#include <cstdint>

#include "foundation/save_options.h"

struct preferences_record
{
    int32_t workspace_background[3];
    int32_t silent;
    int32_t use_tablet;
    int32_t border_color[3];
    int32_t border_width;
    int32_t default_units;
    int32_t full_path_in_captions;
    int32_t copy_as_dibv5;
    int32_t text_delay;
    int32_t shadow_threshold;
    int32_t shadow_clipping_color[3];
    int32_t highlight_threshold;
    int32_t highlight_clipping_color[3];
    int32_t on_separator_move;
    int32_t on_zoom_to_fit;
    int32_t recent_files_count;
    int32_t recent_files_placement;
    int32_t restore_workspace;
    int32_t save_workspace_on_exit;
    int32_t save_workspace_on_close_all;
    int32_t ask_on_workspace_script_load;
    int32_t ask_on_script_load;
    int32_t ignore_cm_changes;
    int32_t script_images;
    int32_t image_size_warning;
    int32_t hide_progress_bars;
    int32_t progress_bar_location;
    int32_t progress_threshold;
    int32_t initial_dialog_position;
    int32_t version_separator;
    tiff_save_options tiff_options;
    jpeg_save_options jpeg_options;
    png_save_options png_options;
    bmp_save_options bmp_options;
    gif_save_options gif_options;
    // The site the update check asks for the latest version; empty for the program's own.
    char16_t update_site[261];
};

extern preferences_record preferences;
