// The profile check of every image that is opened or pasted: fitting the profile to the
// pixels, filling in an assumed profile, and the mismatch policy (ask, convert, leave).
#pragma once

#include <cstdint>

#include "foundation/outcome.h"
#include "image/image_file_type.h"

struct pixel_buffer;

// The parts of an image the check reads and changes.
struct profile_check_image
{
    pixel_buffer *pixels;    // the image's output
    int32_t image_file_type; // 6: camera raw
    const char16_t *path;
    // Frees the image's cached display transforms and monitor copies; may be null.
    void (*free_display)(void *owner);
    void *owner;
};

// ok to go on, cancelled by the user, or failed.
outcome check_embedded_profile(profile_check_image *image, bool one_of_several);

// True for a match: the source (the image's profile, else the fallback) and the working
// profile both absent, or both present with readable equal descriptions.
bool profile_matches_working(const uint8_t *image_profile, int32_t image_size, const uint8_t *fallback,
                             int32_t fallback_size, const uint8_t *working, int32_t working_size);
// Converts the pixels from the image's profile to the given one and tags the image with it;
// true on failure, the pixels then unchanged.
bool convert_image_to_profile(profile_check_image *image, const uint8_t *bytes, int32_t size, int32_t intent);
// Converts to the working profile of the image's kind when there is one and it differs; on
// failure removes the image's profile, reports it and returns true.
bool convert_to_working_profile(profile_check_image *image);

// The "Confirm Profile Conversion" dialog's choices and what they do.
enum profile_dialog_button
{
    profile_dialog_convert = 1,
    profile_dialog_cancel = 2,
    profile_dialog_dont_convert = 101,
};
// Acts on a button with the source choice: custom set means the custom profile (bytes, or
// none for "None") replaces the image's own first.  The result is the dialog's.
outcome finish_profile_conversion_dialog(profile_check_image *image, int button, bool custom,
                                         const uint8_t *custom_bytes, int32_t custom_size);

// Runs the dialog on a mismatch and returns its result.  Until the dialog window exists this
// answers as its default choice does (and as its timer does in a batch): Convert from the
// embedded profile.
extern outcome (*run_profile_conversion_dialog)(profile_check_image *image);
