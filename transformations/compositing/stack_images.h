// Stack Images: up to 16 shots of one scene combined pixel by pixel, each through its own
// brightness curve, then shaped by a final curve; and the calibration curves built from three
// photographs of a gray-scale target.  Also the patch readers the HDR merge shares.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"
#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

constexpr int32_t stack_input_count = 16;

enum stack_operation : int32_t
{
    stack_blend = 0,
    stack_darkest = 1,
    stack_lightest = 2,
    stack_median = 3,
    stack_filter = 4,
    stack_subtractive = 5,
};

struct stack_images_settings
{
    amount_settings amount; // unused: every input has its own
    int32_t current_image;
    int32_t operation;
    int32_t convert16;
    int32_t current_tab;
    double exposure;
    double black_point;
    double white_point;
    int32_t target_type;
    int32_t include_normal;
    amount_settings amounts[stack_input_count];
    curve_record brightness[stack_input_count];
    curve_record density[stack_input_count];
    curve_record final_curve;
};

// Defaults of everything but the 16 amount records' bindings.
void set_stack_images_defaults(stack_images_settings *s);
// The identity with 255 as the output of its first point: full weight at every level.
void set_full_density_curve(curve_record *curve);

// The exposure slider's law: 0 gives 1.0, 10008 gives 16.0.
double stack_exposure_from_slider(int position);
int stack_exposure_to_slider(double exposure);

// Level 0..255 of the (2r + 1)-square patch centred at column x, stored row y, clipped to the
// buffer: the largest of the channels' rounded means.
int sample_patch_level(const pixel_buffer *buffer, int32_t x, int32_t y, int32_t r);
// n patch levels across the middle of the image, darkest (rightmost) first; true (after the
// message) when the leftmost is darker than the rightmost.
bool sample_gray_patches(const pixel_buffer *buffer, int n, int *levels);
// Brightness and density curves of images 1..3 and the final curve from the underexposed,
// overexposed and normal exposures; true after a message when they cannot be built, the
// curves then unchanged.
bool build_stack_curves(stack_images_settings *s, const pixel_buffer *under, const pixel_buffer *over,
                        const pixel_buffer *normal);
// The Build Curves dialog's OK: the black and white points from their texts, each checked
// against its range, then the curves; true (after the messages) when the dialog stays open.
bool confirm_build_curves(stack_images_settings *s, const char16_t *black_text, const char16_t *white_text,
                          const pixel_buffer *under, const pixel_buffer *over, const pixel_buffer *normal);
