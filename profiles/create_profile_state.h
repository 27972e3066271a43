// The records of Create Profile: the settings its command line carries and everything one
// window or replay works on while it fits a camera profile to a photographed target.
#pragma once

#include <cstdint>

#include "foundation/paths.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

struct image;

constexpr int32_t max_color_patches = 500;
constexpr int32_t max_gray_patches = 70;
constexpr int32_t max_frame_patches = 30;
constexpr int32_t profile_grid_points = 17;
constexpr int32_t profile_buffer_size = 60003;

struct create_profile_settings
{
    int32_t target_type;
    int32_t reflective;
    int32_t smooth_gray;
    int32_t fit_order;
    int32_t fit_zero_residuals;
    int32_t stretch;
    double corners[4][2]; // image pixels, row 0 at the bottom: bottom-left, top-left, top-right, bottom-right
    char16_t reference_file[path_buffer_size];
    char16_t description[256];
    char16_t copyright[256];
    int32_t results_mode;
    int32_t display;
    int32_t sync_scroll;
};

struct patch_triple
{
    double v[3];
};

struct create_profile_state
{
    create_profile_settings settings;
    const pixel_buffer *working_input;
    image *img;
    pixel_buffer *output;
    pixel_buffer corrected_input; // owned: the illumination-corrected target

    uint8_t in_window;       // a window's previews build only when asked
    uint8_t build_requested;
    uint8_t results_shown;

    int32_t n_gray, n_color, n_white, n_frame_gray, n_black;
    uint8_t bad_color_patch[max_color_patches];
    uint8_t bad_gray_patch[max_gray_patches];

    uint16_t gray_curves[3][65536];

    patch_triple color_rgb_raw[max_color_patches], gray_rgb_raw[max_gray_patches];
    patch_triple color_rgb[max_color_patches], gray_rgb[max_gray_patches];
    patch_triple color_xyz_raw[max_color_patches], gray_xyz_raw[max_gray_patches];
    patch_triple color_lab_raw[max_color_patches], gray_lab_raw[max_gray_patches];
    patch_triple color_xyz[max_color_patches], gray_xyz[max_gray_patches];
    patch_triple color_lab[max_color_patches], gray_lab[max_gray_patches];
    patch_triple white_rgb[max_frame_patches], frame_gray_rgb[max_frame_patches], black_rgb[max_frame_patches];
    double color_spread[max_color_patches], gray_spread[max_gray_patches];
    double uniformity_error[3];

    double linear_model[3][3];
    double poly_model[3][19];

    uint16_t profile_grid[profile_grid_points][profile_grid_points][profile_grid_points][3];
    uint8_t profile_data[profile_buffer_size];
    int32_t profile_size;

};

// Puts text into the image's error text (when there is an image) and shows it with
// report_error; the message box may differ from the stored text.
void set_profile_error(create_profile_state *state, const char16_t *text, const char16_t *message = nullptr);

// The settings number form for one scope, the previous form restored on every exit.
struct profile_number_format
{
    bool was_c;
    profile_number_format();
    ~profile_number_format();
    profile_number_format(const profile_number_format &) = delete;
    profile_number_format &operator=(const profile_number_format &) = delete;
};
