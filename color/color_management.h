// Start-up and shut-down of colour management, the check of the configured profiles, the
// profile lists of the settings window and the dialogs, and the mismatch warning.
#pragma once

#include <cstdint>

struct pixel_buffer;

// The six lists (item lists: an empty label, "None", then descriptions), built at start-up.
extern char16_t *working_rgb_profile_list;
extern char16_t *rgb_input_profile_list;
extern char16_t *working_gray_profile_list;
extern char16_t *gray_input_profile_list;
extern char16_t *monitor_profile_list;
extern char16_t *proofing_profile_list;

// Installs the standard profiles, builds the lists, takes the start-up monitor curves and
// checks the configured profiles.  False (start-up treats true as fatal).
bool init_color_management();
// Frees the profile bytes of every slot and the lists.
void free_color_management();
// Reads every configured profile from its path and checks its class and colour space, with
// a message for each one that is missing, unreadable or of the wrong kind; then reloads the
// start-up monitor curves and refreshes the displays.
void check_color_management_profiles();

// The profile the display assigns to the screen (the root window's _ICC_PROFILE), as a
// malloc'd block; true when there is none or no display.
bool get_system_monitor_profile(uint8_t **bytes, int32_t *size);

// When colour management is on and the image's profile differs from the other's (or, with
// no other, from the working profile of its kind), warns with both captions and
// descriptions and returns true.
bool warn_buffer_profile_mismatch(const pixel_buffer *image, const char16_t *caption, const pixel_buffer *other,
                                  const char16_t *other_caption);
