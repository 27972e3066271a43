// The filter pack control: a scrolling grid of photographic filters, each a swatch of its
// colour beside its name.  A click toggles one filter; the parent hears the colour of white
// light through every selected filter (filter_pack_changed_message, lparam 0x00BBGGRR).
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "platform/win/win_types.h"

constexpr int filter_pack_scroll_id = 101;

struct filter_pack_state
{
    int32_t id;
    int32_t name_width; // widest name + 2 spacings
    int32_t columns;    // at least 1
    int32_t visible_rows;
    int32_t first_row;
    int32_t total_rows;
    uint8_t *selected; // one flag per filter
    HWND parent;
    HWND scroll_bar;
    ui_font font;
    int32_t count;
};

HWND create_filter_pack(int x, int y, int width, int height, HWND parent, int id);
// Every filter deselected; the parent hears white.
void clear_filter_pack(HWND window);
filter_pack_state *get_filter_pack_state(HWND window);
