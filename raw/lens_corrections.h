// Lens corrections from a lens profile: distortion (poly3, poly5, ptlens), vignetting (pa) and
// lateral chromatic aberration (linear and a cubic radial model), in three passes over a
// 16-bit image on the worker threads.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// A value the database did not give is -1.
struct lens_entry
{
    int32_t model; // distortion: 0 poly3, 1 poly5, 2 ptlens; vignetting: 0 pa
    double focal;
    double aperture;
    double distance;
    double crop_factor;
    double c[3];
};

struct lens_ca_entry
{
    int32_t model; // 0 linear (kr, kb), 1 poly3 (0, 0, ar, br, cr, vr, ab, bb, cb, vb)
    double focal;
    double aperture;
    double distance;
    double crop_factor;
    double c[10];
};

struct lens_profile
{
    char16_t camera_name[256];
    char16_t lens_name[256];
    int32_t distortion_count;
    lens_entry *distortion;
    int32_t vignette_count;
    lens_entry *vignette;
    int32_t ca_count;
    lens_ca_entry *ca;
};

void free_lens_profile(lens_profile *profile);

// The radial factor of a distortion model at (x, y) from the centre, r = hypot(x, y) / norm.
double distortion_factor(double x, double y, int32_t model, double c1, double c2, double c3, double norm);

// The shooting parameters from the image's tags, else its ExifTool listing, else 50 mm, f/8
// and 1 m.
void get_lens_shooting_parameters(const pixel_buffer *source, double *focal, double *aperture, double *distance);

// The entries the corrections use for these parameters (null when a list is empty).
const lens_entry *choose_distortion_entry(const lens_profile *profile, double focal, double aperture);
const lens_entry *choose_vignette_entry(const lens_profile *profile, double focal, double aperture, double distance);
const lens_ca_entry *choose_ca_entry(const lens_profile *profile, double focal, double aperture);

// ca_mode 0 none, 1 from the entry, 2 manual (red and blue as a linear model).  Entries may be
// null.  Source and destination are gray 16 or RGB 16; true on failure or a cancel.
bool apply_lens_corrections(const pixel_buffer *source, pixel_buffer *destination, int32_t vignette_enable,
                            int32_t distortion_enable, int32_t trim, int32_t ca_mode, double red, double blue,
                            const lens_entry *vignette, const lens_entry *distortion, const lens_ca_entry *ca);
// Reads the shooting parameters, picks the entries and applies them.
bool lookup_lens_calibrations(const pixel_buffer *source, pixel_buffer *destination, int32_t vignette_enable,
                              int32_t distortion_enable, int32_t trim, int32_t ca_enable, double red, double blue,
                              const lens_profile *profile);
