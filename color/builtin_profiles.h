// The program's own profiles, made with Little CMS from published primaries, white points
// and tone curves: the three built-in profiles and the standard profiles installed into the
// user's colour folder.
#pragma once

#include <cstdint>
#include <vector>

struct profile_bytes
{
    const uint8_t *bytes;
    int32_t size;
};

// Built once and kept for the run; safe to call from any thread.
profile_bytes get_builtin_srgb_profile();      // "sRGB IEC61966-2.1"
profile_bytes get_builtin_adobe_rgb_profile(); // "Adobe RGB (1998)"
profile_bytes get_builtin_gray_profile();      // "Gray Gamma 2.2"

// File names of the standard profiles, ended by an empty entry.
extern const char16_t *const standard_profile_files[];
// Makes the standard profile of that file name; true when the name is not one of ours or
// Little CMS fails.
bool make_standard_profile(const char16_t *file_name, std::vector<uint8_t> *out);
