// The colour services over the image record: rendering an image's panes, dropping its
// cached transforms, its profile check on open and paste, and the two-image mismatch
// warning.
#pragma once

#include <cstdint>

#include "foundation/outcome.h"

struct image;
struct display_state;

// The display record's colour_transform holds the display_transform_cache of the record.
void update_display_bitmap(image *img, int pane, display_state *display);
void render_display_rect(image *img, int pane, display_state *display, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Deletes the cached transforms and profiles of both display records; false.
bool free_display_transforms(image *img);

// The profile check over an image (its output, file type and path).
outcome check_embedded_profile(image *img, bool one_of_several);

// True (after the warning) when the image's profile differs from the other's, or from the
// working profile of its kind when other is null.
bool warn_profile_mismatch(const image *img, const image *other);
