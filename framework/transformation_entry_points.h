// The run_<command> and open_<command> entries the transformation table points to, declared
// once here and each defined in its transformation's own file.  Their forms are
// transformation_run_entry and transformation_open_entry.
#pragma once

#include <cstdint>

struct image;

uint8_t run_adjust(image *input, image *output, int count, char16_t **tokens);
uint8_t open_adjust(image *img, int count, char16_t **tokens);
uint8_t run_autorange(image *input, image *output, int count, char16_t **tokens);
uint8_t open_autorange(image *img, int count, char16_t **tokens);
uint8_t run_brightness(image *input, image *output, int count, char16_t **tokens);
uint8_t open_brightness(image *img, int count, char16_t **tokens);
uint8_t run_brightness_curve(image *input, image *output, int count, char16_t **tokens);
uint8_t open_brightness_curve(image *img, int count, char16_t **tokens);
uint8_t run_change_profile(image *input, image *output, int count, char16_t **tokens);
uint8_t open_change_profile(image *img, int count, char16_t **tokens);
uint8_t run_convert(image *input, image *output, int count, char16_t **tokens);
uint8_t open_convert(image *img, int count, char16_t **tokens);
uint8_t run_equalize(image *input, image *output, int count, char16_t **tokens);
uint8_t open_equalize(image *img, int count, char16_t **tokens);
uint8_t run_high_contrast(image *input, image *output, int count, char16_t **tokens);
uint8_t open_high_contrast(image *img, int count, char16_t **tokens);
uint8_t run_hotspot(image *input, image *output, int count, char16_t **tokens);
uint8_t open_hotspot(image *img, int count, char16_t **tokens);
uint8_t run_light_falloff(image *input, image *output, int count, char16_t **tokens);
uint8_t open_light_falloff(image *img, int count, char16_t **tokens);
uint8_t run_monocolor(image *input, image *output, int count, char16_t **tokens);
uint8_t open_monocolor(image *img, int count, char16_t **tokens);
uint8_t run_swap_channels(image *input, image *output, int count, char16_t **tokens);
uint8_t open_swap_channels(image *img, int count, char16_t **tokens);
uint8_t run_blur(image *input, image *output, int count, char16_t **tokens);
uint8_t open_blur(image *img, int count, char16_t **tokens);
uint8_t run_gaussian_blur(image *input, image *output, int count, char16_t **tokens);
uint8_t open_gaussian_blur(image *img, int count, char16_t **tokens);
uint8_t run_median_blur(image *input, image *output, int count, char16_t **tokens);
uint8_t open_median_blur(image *img, int count, char16_t **tokens);
uint8_t run_precise_gaussian_blur(image *input, image *output, int count, char16_t **tokens);
uint8_t open_precise_gaussian_blur(image *img, int count, char16_t **tokens);
