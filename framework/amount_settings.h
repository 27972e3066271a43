// The amount every transformation carries: how strongly its result replaces its input on the
// 0..10008 scale (10008 = 100%), optionally varied over the image by an amount mask, and its
// text inside a settings command line.
#pragma once

#include <cstdint>

#include "image/image_record.h"

constexpr int32_t amount_full = 10008;
constexpr int32_t amount_half = 5004;
constexpr int amount_text_size = 256;
// The longest text format_amount_settings writes, terminator included.
constexpr int amount_settings_text_size = 1024;

constexpr int32_t amount_mode_percent = 0;
constexpr int32_t amount_mode_bipolar = 1;
constexpr int32_t amount_mode_range = 2;

struct amount_settings
{
    int32_t amount;        // -1: no amount (mask only)
    int32_t second_amount; // -1: unused; else the amount where the mask is white
    int32_t mode;
    int32_t version_flag;
    char16_t label[amount_text_size];
    char16_t mask_name[amount_text_size];
    char16_t description[amount_text_size];
    int32_t mask_slot;
    image *base_image;
    int32_t input_index;
    image *owning_image;
};

// amount 0, no second amount, mode 0, "Amount: ", "Mask", slot 0, no images, input -1.
extern const amount_settings default_amount_settings;

void init_amount_settings(amount_settings *record, int32_t mask_slot_number, uint8_t amount_enabled, int32_t mode,
                          const char16_t *label, const char16_t *mask_name, image *base_image, int32_t input_index,
                          image *owning_image);
void init_default_amount_settings(amount_settings *record, image *img);
// Writes the record as the value of an amount key into out (amount_settings_text_size units);
// returns the characters written.
int format_amount_settings(char16_t *out, amount_settings *record);
// Reads the value after key; true when the key is missing (record untouched).  Amounts are
// clamped to 0..10008 (-1 kept), and a value cut short leaves the remaining fields as they were.
bool parse_amount_settings(int count, const char16_t *const *tokens, const char16_t *key, amount_settings *record);

mask_slot *get_amount_mask_slot(const amount_settings *record);
bool has_amount_mask(const amount_settings *record);
bool is_amount_mask_in_use(const amount_settings *record);
pixel_buffer *get_amount_mask_image(const amount_settings *record);
bool is_amount_neutral(const amount_settings *record);
void close_amount_mask(amount_settings *record);

inline int32_t full_amount_for_mode(int32_t mode)
{
    return mode == amount_mode_bipolar ? amount_half : amount_full;
}
inline int32_t neutral_amount_for_mode(int32_t mode)
{
    return mode == amount_mode_bipolar ? amount_half : 0;
}
