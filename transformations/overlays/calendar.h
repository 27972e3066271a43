// The Calendar's settings, its month grids and its text canvas: what the window, the replay and
// the tests share.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_text.h"

struct transformation_run;

constexpr int calendar_font_name_size = 255;
constexpr int calendar_name_count = 20;

struct calendar_settings
{
    amount_settings amount; // unused: the Calendar has no amount
    char16_t font_name[calendar_font_name_size + 1];
    int32_t font_size; // cell height in pixels
    int32_t bold, italic;
    int32_t text_color[3];
    int32_t background_color[3];
    int32_t style;      // 0..10: the months shown and their arrangement
    int32_t transparent; // 1: the image shows through the box
    int32_t startmonth; // 0 January .. 11 December
    int32_t startyear;
    int32_t firstday; // 0 Sunday, 1 Monday
    int32_t ax, ay;   // anchor pixel, row 0 at the bottom
    int32_t cx0, cy0, cx1, cy1;
    int32_t input_width, input_height; // of the working input the positions belong to
};

// What a rendering keeps: the reduced text image and the month and weekday names.
struct calendar_cache
{
    pixel_buffer coverage;                    // 8-bit, empty until built
    char16_t *names[calendar_name_count];     // 0..11 months, 12..19 Sunday .. Saturday, Sunday
};

void load_locale_names(calendar_cache *cache);
void free_calendar_cache(calendar_cache *cache);
// Drops the reduced text image (after a change of the text or its layout).
void drop_calendar_image(calendar_cache *cache);

// Days in the month (1..12) of the year, by the rule in force in Britain at the time.
int get_days_in_month(int year, int month);
// Weekday (0 Sunday .. 6 Saturday) of the first of the month.
int get_first_weekday(int year, int month);
// Day numbers of the month in 6 rows of 7 columns, column 0 the first weekday (0 Sunday, 1
// Monday); 0 for empty cells.  September 1752 lists 1, 2, then 14 .. 30.
void build_month_grid(int year, int month, int first_weekday, int grid[6][7]);

struct calendar_metrics
{
    LOGFONTW font;
    int h0, w0;       // the text "0"
    int pitch, gap;   // P and Q
    int rows;         // R, 5 or 6
    int width, height; // the four-times canvas
};
// The font and the canvas size of the settings; true for a style outside 0..10 or a size that
// does not fit.
bool measure_calendar(const calendar_settings *s, calendar_metrics *m);
// The bilevel canvas of the calendar text; true when it cannot be had.
bool draw_calendar_text(const calendar_settings *s, const calendar_cache *cache, pixel_buffer *canvas);

// The output from the working input: the text blended over the box; error_text (when given)
// receives the reason of a failure.  The cache's image is built when empty.
bool render_calendar(const calendar_settings *s, calendar_cache *cache, const pixel_buffer *input,
                     pixel_buffer *output, char16_t *error_text);
