// What defines a transformation's image when its window opens (command line, extra inputs,
// mask slots), so that Cancel can tell whether anything changed and put it back.  Images are
// kept by creation number, so one deleted in the meantime is noticed, never dereferenced.
#pragma once

#include <cstdint>

#include "image/image_record.h"

struct snapshot_mask_entry
{
    int32_t source_number; // -1: none, or a null slot
    int32_t initial_level;
    char16_t *mask_text;
    char16_t mask_name[image_text_size];
    image *base_image;
    int32_t base_input_index;
    image *owning_image;
};

struct settings_snapshot
{
    char16_t *command_line;
    int32_t input_count;
    int32_t *input_numbers;
    int32_t mask_count;
    snapshot_mask_entry *masks;
};

void take_settings_snapshot(settings_snapshot *snapshot, const image *img);
bool is_settings_snapshot_unchanged(const settings_snapshot *snapshot, const image *img);
enum class snapshot_restore
{
    unchanged, // nothing had changed
    kept,      // the user kept the changes
    restored,  // the snapshot was put back
};
snapshot_restore restore_settings_snapshot(const settings_snapshot *snapshot, image *img);
void free_settings_snapshot(settings_snapshot *snapshot);
