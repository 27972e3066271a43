// Resize's settings, its new size and its processing, shared by the run entry and the Resize
// window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/amount_settings.h"
#include "framework/run_entry.h"

struct pixel_buffer;

// The input's measures that the settings and the new size are taken from.
struct resize_input
{
    int32_t width, height;
    double dpi;
    int64_t row_bytes;
};

struct resize_settings
{
    amount_settings amount; // unused: Resize has no amount
    int32_t iunits; // 0 in, 1 cm, 2 mm
    int32_t wunits;
    int32_t runits;   // 0 dpi, 1 dpcm, 2 dpmm
    int32_t set;      // what is given, 0..16
    int32_t resample; // 0 resample, 1 only the resolution changes
    int32_t method;   // resample_method
    double sharpen;   // Bicubic's parameter
    int32_t pixel_w, pixel_h, pixel_short, pixel_long;
    double physical_w, physical_h, physical_short, physical_long; // inches
    double resolution;                                            // dpi
    double memory;                                                // megabytes
    double percent;
    double pixel_area; // pixels
    line_display shown; // written at the end of the keys
    // The input the settings are read against, and its pixel type; the defaults keep them.
    resize_input input;
    uint32_t input_type;
};

struct resize_size
{
    int32_t width, height;
    double resolution;
};

constexpr double resize_megabyte = 1000000.0;
constexpr int32_t resize_set_count = 17;

resize_input measure_resize_input(const pixel_buffer *in);
void set_resize_defaults(resize_settings *s, const resize_input &in);
// Missing or unreadable keys keep their fields; check_version warns about another version.
// True when a number is not finite (the line is refused).
bool parse_resize_keys(resize_settings *s, const resize_input &in, int count, const char16_t *const *tokens,
                       bool check_version);
// The keys after the version, display and auto_preview last; settings a resize_settings.
int write_resize_keys(const void *settings, char16_t *out, size_t size);

// Whether a way of giving the size is offered with resampling (resample 0) or without it.
bool is_resize_set_offered(int32_t set, int32_t resample);
// The way of giving the size that stands for set when it is not offered with that choice.
int32_t map_resize_set(int32_t set, int32_t resample);

resize_size compute_resize_size(const resize_settings *s, const resize_input &in);
// The input resampled (or copied with the new resolution); non-zero on failure, with the reason
// in error_text when the type or the size is refused.
uint8_t process_resize(const resize_settings *s, const pixel_buffer *in, pixel_buffer *out, char16_t *error_text);
