// Where every patch of the seven supported colour targets lies, what it is called and how a
// reference file names it.  Positions are fractions of the target: u across from the left
// edge, v down from the top edge.
#pragma once

#include <cstddef>
#include <cstdint>

enum target_kind : int32_t
{
    target_it8 = 0,
    target_colorchecker = 1,
    target_colorchecker_dc = 2,
    target_colorchecker_sg = 3,
    target_hct = 4,
    target_spyder24 = 5,
    target_spyder48 = 6,
};
constexpr int32_t target_kind_count = 7;

enum patch_group : int32_t
{
    group_color = 0,
    group_gray = 1,
    group_white = 2,
    group_frame_gray = 3,
    group_black = 4,
};

struct patch_box
{
    double u, v, w, h;
};

struct target_counts
{
    int32_t n_gray, n_color, n_white, n_frame_gray, n_black;
};

// The counts of a target type when it is chosen; all zero outside 0..6.
target_counts get_target_counts(int32_t type);

// The box of patch index of the group (measurement box, or the box the overlay draws);
// false when there is no such patch.
bool get_patch_box(int32_t type, int32_t group, int32_t index, bool overlay, patch_box *box);

// The names the window and the log show; empty for a type or patch that does not exist.
void format_color_patch_name(int32_t index, int32_t type, char16_t *out, size_t size);
void format_gray_patch_name(int32_t index, int32_t type, char16_t *out, size_t size);
// The names a reference file gives the patch, which the reader finds again.
void format_reference_patch_name(int32_t index, bool gray, int32_t type, char16_t *out, size_t size);

// A reference file's sample name as a gray or colour patch number; false when the name is no
// patch of the target.
bool find_reference_patch(int32_t type, const char16_t *name, bool *gray, int32_t *index);

// The first token a reference file of the type starts with when written.
const char16_t *get_target_file_name(int32_t type);

// Maps a target fraction through the four corners (bottom-left, top-left, top-right,
// bottom-right) by bilinear interpolation.
void map_target_point(const double corners[4][2], double u, double v, double *x, double *y);
