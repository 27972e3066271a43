// What other transformations use of Selective Color: its settings line for a set of points,
// the settings files Match Reference saves, and the older "ColorCorrect" files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transformations/color/selective_color_engine.h"

// The command line of a record, in the settings number format (the caller brackets it).
// Without with_hs the line carries no hs key, as the saved files of a record do.
std::u16string format_selective_correction_line(const selective_color_settings *c, int32_t saveasmask,
                                                int32_t probe_size, int32_t show_modified, int32_t hs, bool with_hs,
                                                const char16_t *amount, int32_t display, int32_t sync_scroll,
                                                int32_t auto_preview);
// A settings file of Selective Color from a record, at full amount once loaded; true on failure.
bool save_selective_correction_file(const char16_t *path, const selective_color_settings *record);
// Reads a "ColorCorrect" file's text (cut in place) into the record; true when it is not a
// valid file.  What was read before the fault stays; a point count above 256 is not kept.
bool import_colorcorrect_text(char16_t *text, size_t length, selective_color_settings *s, int32_t *probe_size);
