#pragma once
// Composition guides: line patterns drawn over an image or a crop frame (grid, diagonals,
// golden mean, Westhoff diagonals, golden triangles, circles, dynamic symmetry, or the
// lines of a ".composition guide" file), the reader of those files and the list of their
// names.

#include <cstdint>

#include "platform/win/win_types.h"

struct pixel_buffer;

enum composition_guide_type : int32_t
{
    guide_none = 0,
    guide_n_by_n = 1,
    guide_file = 2,
    guide_diagonal = 3,
    guide_golden_mean = 4,
    guide_westhoff_diagonal = 5,
    guide_golden_triangle_left = 6,
    guide_golden_triangle_right = 7,
    guide_circular = 8,
    guide_dynamic_symmetry = 9,
};

constexpr int composition_guide_max_lines = 100;

// A loaded guide file: lines of x1, y1, x2, y2 in 0..1.
struct composition_guide
{
    int32_t line_count;
    double lines[composition_guide_max_lines][4];
};

// One element of a drawn guide: a line from (x1, y1) to (x2, y2), or a circle outline
// about (x1, y1) of radius x2.
struct guide_shape
{
    bool circle;
    int32_t x1, y1, x2, y2;
};

// Upper bound of the shapes one guide can give for n (circles and rays of type 8 grow
// with n, grid lines of type 1 too).
int count_composition_guide_shapes_max(int type, int n);

// The shapes of a guide of the given type over the quadrilateral P0..P3 (corners in order
// around it; the panes pass the window points of image corners (0, 0), (w, 0), (w, h),
// (0, h)).  Writes at most capacity shapes and returns how many the guide has.
int get_composition_guide_shapes(int type, int n, const POINT corners[4], const composition_guide *guide,
                                 const char16_t *name, guide_shape *shapes, int capacity);

// Draws a guide into a gray 8-bit or RGB 8-bit buffer with an XOR pen of grey 0x80 one
// pixel wide, as a pane would draw it: window coordinates with y down from the top row.
// Line end points are not drawn, like a pen's LineTo.  Clipped to the buffer.
void draw_composition_guide(pixel_buffer *target, int type, int n, const POINT corners[4],
                            const composition_guide *guide, const char16_t *name);
// The lines of a loaded guide file; nothing when the name is "None" or null.
void draw_composition_guide_lines(pixel_buffer *target, const POINT corners[4], const composition_guide *guide,
                                  const char16_t *name);

// Reads a guide from text (UTF-16, lines of blank-separated tokens).  False on success;
// true when the content breaks a rule, the record then holding the lines read so far.
bool parse_composition_guide_text(const char16_t *text, int64_t length, composition_guide *guide);
// Reads the guide file at a path (UTF-8 with or without byte-order mark, or UTF-16).
bool load_composition_guide_path(const char16_t *path, composition_guide *guide);
// Reads "<name>.composition guide" (any extension of the name replaced) in the folder
// "Composition Guides" of the settings folder.
bool load_composition_guide_file(const char16_t *name, composition_guide *guide);

// The name list: "Composition Guide:", "None", then the names of the guide files of the
// folder without extension (at most 80 characters each, at most 1,234 names), ended by
// U+0001.  Built by load_composition_guides, freed by free_composition_guides.
void load_composition_guides();
// The same over a given folder (created when missing).
void load_composition_guides_from(const char16_t *folder);
const char16_t *list_composition_guides();
void free_composition_guides();
