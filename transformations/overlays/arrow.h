// "Lines, Arrows, Text": the lines, their settings line, their drawing and the edits the window
// makes on them.  What the window, the replay and the tests share.
#pragma once

#include <cstdint>
#include <string>

#include "framework/amount_settings.h"

struct image;
struct pixel_buffer;
struct text_settings;

constexpr int arrow_max_points = 1000;

struct arrow_point
{
    double x, y;      // image pixels, row 0 at the bottom
    double in_angle;  // pi minus the direction to the incoming handle
    double out_angle; // minus the direction to the outgoing handle
    double in_length, out_length; // four times the handles' distances
};

struct arrow_line
{
    int32_t point_count;
    arrow_point *points; // owned, point_count of them
    double line_width;   // each edge's distance from the centre line
    double head_size;    // in line widths
    double transparency; // percent
    int32_t color[3];
    int32_t heads;       // 0 none, 1 end, 2 beginning, 3 both
    int32_t head_style;  // 0 normal, 1 sharp, 2 blunt
    int32_t line_style;  // 0 straight segments, 1 curve
    int32_t has_text;
    int32_t text_location; // 0 first point, 1 last point, 2 middle
    text_settings *label;  // owned
    int32_t label_width, label_height;
};

struct arrow_settings
{
    amount_settings amount;
    int32_t line_count;
    arrow_line *lines; // owned
    arrow_line working; // the line being edited, and the values of the next new line
    int32_t current;    // index of the line being edited, -1 none
    int32_t snap45;
    int32_t input_width, input_height; // of the working input
    image *macro_image;                // the input's effective image, for the labels' macros
    int32_t too_many_points;           // the last line read held a line of more points than allowed
};

// A line with the defaults and a label of its own; true when memory runs out.
bool init_arrow_line(arrow_line *line);
void free_arrow_line(arrow_line *line);
// dst becomes a copy of src (points, values and label); true when memory runs out (dst keeps
// what it had).
bool copy_arrow_line(arrow_line *dst, const arrow_line *src);
void free_arrow_lines(arrow_settings *s);

// The settings line (without the mask tail) with the window's display flags; without_lines
// writes the line count 0 and no lines.
std::u16string format_arrow_line(const arrow_settings *s, int display, int sync_scroll, int auto_preview,
                                 bool without_lines);
// Reads the keys; drop_lines keeps only the next-line values.  True when the line is refused
// (a line count beyond the tokens).  A line of more than 1000 points keeps the lines as they
// were and sets too_many_points, so that the processing fails with its reason.
bool parse_arrow_keys(arrow_settings *s, int count, const char16_t *const *tokens, bool drop_lines);

// Draws every line onto work (a copy of the input, types 2 to 5); true when memory runs out.
bool render_arrow_lines(arrow_settings *s, pixel_buffer *work);

// The closed outline of segment i in image pixels, arrowheads included; overview takes a
// sample every four pixels of a curve instead of every pixel.
void build_segment_outline(const arrow_line *line, int i, bool overview, double **xs, double **ys, int *n);
// The three corners of an arrowhead at the end point (x, y) in direction phi; the end point
// moves back to where the shaft stops.
void compute_arrowhead(int style, double width, double size, double *x, double *y, double phi, double *cx, double *cy);
void get_line_midpoint(const arrow_line *line, double *x, double *y);
void get_point_at_length(const arrow_line *line, double t, double *x, double *y);
// The label's anchor from the text location, as fractions of the input.
void place_arrow_label(arrow_line *line, int width, int height);

// Edits of the window, in image pixels.
void snap_to_45_degrees(const arrow_settings *s, int index, double *x, double *y);
// The index of the new point, or -1 with "Too many control points".
int insert_control_point(arrow_line *line, double x, double y);
void store_working_line(arrow_settings *s);
void commit_working_line(arrow_settings *s);
void select_arrow_line(arrow_settings *s, int index);
// A new line of one point, with the values of the line that was current.
void start_arrow_line(arrow_settings *s, double x, double y);
// Removes point k of line i (a one-point line goes whole).
void remove_control_point(arrow_settings *s, int i, int k);
void remove_arrow_line(arrow_settings *s, int i);
void remove_all_arrow_lines(arrow_settings *s);
// Wheel delta (120 a notch) on the working line's width.
void wheel_arrow_width(arrow_settings *s, int delta);
