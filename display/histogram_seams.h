#pragma once
// Stand-ins for framework services the histogram builders call, until the framework's
// amount settings and program-wide progress popup land.  The functions are weak
// definitions: the framework's own definitions replace them at link time, and this
// header then gives way to the framework's.

#include <cstdint>

struct image;
struct pixel_buffer;

// The framework's amount record (fields in the framework's order); the builders read the
// two amounts and reach the mask only through get_amount_mask_image.
struct amount_settings
{
    int32_t amount;        // 0..10008, -1 when the record has no amount
    int32_t second_amount; // 0..10008, -1 when not in use
    int32_t mode;
    int32_t version_flag;
    char16_t label[256];
    char16_t mask_name[256];
    char16_t description[256];
    int32_t mask_slot;
    image *base_image;
    int32_t input_index;
    image *owning_image;
};

// The mask pixels in use for the record, or null.  The stand-in knows no mask slots and
// answers null, so the masked builders give the unweighted histograms.
const pixel_buffer *get_amount_mask_image(const amount_settings *settings);

// Program-wide progress popup.  The stand-ins show nothing and never cancel.
void begin_progress(int minimum, int maximum, const char16_t *title, bool cancellable);
bool update_progress(int position);
void end_progress();
