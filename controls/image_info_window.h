// The Image Info window (class "Image Info"): what is known of the shown image on five
// pages (Image, Camera, Notes, GPS, All), with a button that opens its position on a map.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/win.h"

struct pixel_buffer;

constexpr int image_info_map_button_id = 100;
constexpr int image_info_page_count = 5;

// The texts of the Image page.  size is in characters.
void format_pixel_size_text(char16_t *text, size_t size, int width, int height, double resolution);
void format_physical_size_text(char16_t *text, size_t size, int width, int height, double resolution, int units);
void format_memory_size_text(char16_t *text, size_t size, int64_t bytes);
void format_proportions_text(char16_t *text, size_t size, int width, int height);
void format_file_size_text(char16_t *text, size_t size, int64_t bytes);
// "2024:03:15 10:00:00" becomes "2024-03-15 10:00:00"; other texts stay as they are.
void adjust_taken_date_text(char16_t *text);
// The map address for a latitude and a longitude as the location listing gives them, the
// locale's decimal separator read as '.', the query value URL-encoded.
void build_map_address(char16_t *address, size_t size, const char16_t *latitude, const char16_t *longitude);

struct image_info_state
{
    HWND window;
    int page;
    bool map_enabled;
    char16_t latitude[261];
    char16_t longitude[261];
};
// The open window's state; null while closed.
image_info_state *get_image_info_state();
// The text of a value field on a page, found by its label ("Size:", "Taken:"); empty when
// there is none.  For tests and the frame's checks.
void get_image_info_value(const char16_t *label, char16_t *text, int size);

void open_image_info();
LRESULT image_info_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
