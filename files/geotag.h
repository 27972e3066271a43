// Geotag Folder: GPS positions from a track written into the photos of one folder.
#pragma once

#include "foundation/paths.h"

#include <cstdint>
#include <string>

struct geotag_settings
{
    char16_t GPX_file[path_buffer_size];
    int32_t custom_time_zone;
    int32_t time_zone_hour; // 0..26 for -12..+14
    int32_t time_zone_min;  // quarters
    int32_t dst;
    int32_t save_originals;
    char16_t folder[path_buffer_size];
};

extern geotag_settings geotag_state;

void set_geotag_defaults(geotag_settings *s);
std::u16string format_geotag_settings(const geotag_settings &s);
// Always succeeds; missing keys keep their values.
void parse_geotag_settings(geotag_settings *s, int count, const char16_t *const *tokens);

// The checks, ExifTool, its report, and the removal of the "_original" files this run made
// (unless they are to be kept).  True when a check failed (reported) and nothing ran.
bool run_geotag(const geotag_settings &s);
