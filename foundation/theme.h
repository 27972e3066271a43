// The colours the program draws its own surfaces with, read by every layer that draws; the
// shell loads and stores them.
#pragma once

#include <cstdint>

struct theme_color
{
    int32_t r, g, b;
};

// In file order; the flag stands third.
struct theme_record
{
    theme_color workspace_background;
    theme_color image_browser_background;
    int32_t thumbnail_border_same_as_image;
    theme_color thumbnail_border;
    theme_color thumbnail_caption_background;
    theme_color thumbnail_caption_text;
    theme_color thumbnail_current_caption_background;
    theme_color thumbnail_current_caption_text;
    theme_color thumbnail_upstream_caption_background;
    theme_color thumbnail_upstream_caption_text;
    theme_color thumbnail_downstream_caption_background;
    theme_color thumbnail_downstream_caption_text;
    theme_color thumbnail_outline;
    theme_color thumbnail_connector;
    theme_color menu_background;
    theme_color menu_text;
    theme_color highlighted_menu_background;
    theme_color highlighted_menu_text;
    theme_color quick_pick_background;
    theme_color quick_pick_button_background;
    theme_color quick_pick_button_text;
    theme_color quick_pick_grayed_button_background;
    theme_color quick_pick_grayed_button_text;
    theme_color quick_pick_unused_button_background;
    theme_color quick_pick_unused_button_text;
    theme_color depressed_button;
};

extern theme_record theme;
