// Reference data files of colour targets: the true colour of every patch, as L*a*b*, XYZ and
// L*a*b* or reflectance spectra, read for a target type; and such files written from the
// patches measured in a photograph.
#pragma once

#include <cstddef>
#include <cstdint>

struct create_profile_state;

enum reference_result : int32_t
{
    reference_ok = 0,
    reference_missing_gray = 1,
    reference_missing_color = 2,
    reference_unrecognized = 3,
    reference_wrong_target = 4,
    reference_cannot_open = -1,
    reference_no_range = 5, // the darkest and lightest grays are equal: nothing to stretch over
};

// X, Y, Z (white Y 100) of 36 reflectances at 380, 390, .. 730 nm under D50.
void spectrum_to_xyz(const double *reflectance, double xyz[3]);

// Reads the text of a reference file for the settings' target type into the state; sets the
// counts of the type first.
int32_t read_reference_text(create_profile_state *state, const char *bytes, size_t size);
// The same for a named file; reference_cannot_open when it cannot be read.
int32_t read_reference_file(create_profile_state *state, const char16_t *path);

// Writes the measured patches as a reference file; true on failure.
bool write_reference_file(const create_profile_state *state, const char16_t *path);
