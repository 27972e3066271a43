// The amount masks inside a settings file: a mask tail appended to a command line before it is
// written, and read back into the image's mask slots when a file is loaded.  The image's stored
// command line never keeps the tail; the masks live in its slots.
#pragma once

#include "image/image_record.h"
#include "image/mask_slots.h"

// Appends " mask_nm_ni <masks> <inputs>" and one " mask_settings<k> ″text″" per self-contained
// slot to the image's command line.  With warn set, first tells the user what a settings file
// cannot hold (masks and inputs that depend on other images).
void append_mask_settings(image *img, bool warn);
// Reads the tail of a split settings line into the image's slots (texts only; the pixels are
// rebuilt from them later).
void load_mask_settings_keys(int count, const char16_t *const *tokens, image *img);
