// The gradient engine of the linear, oval and sweep gradients: the colour tables that turn a
// position t into a colour, the cycle and antialiasing rules, the 22 operations that combine
// the gradient with the input, and the gradient renderers that other subsystems call.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/colorline.h"
#include "controls/float_curve.h"
#include "framework/amount_settings.h"
#include "image/gradient_rows.h"
#include "image/pixel_buffer.h"

// The settings the gradients share.
struct gradient_settings
{
    int32_t operation;  // 0..21, see gradient_operation_names
    int32_t cycle;      // 1..100 repetitions between t = 0 and 1
    int32_t oversample; // 1..4: n x n samples per pixel
    int32_t iscurve;    // 0 the colour line, 1 start and end colours mixed through the float curve
    int32_t isgray;     // the window's "Black & White" mode
    int32_t is16bit;    // 8-bit outputs become 16-bit
    int32_t exposure;   // 256..4096; Filter and Subtractive Filter multiply by 4096 / exposure
    int32_t startcolor[3], endcolor[3];
    colorline_record colorline;
    float_curve_record floatcurve;
};

constexpr int gradient_operation_count = 22;
// "Fill", "Filter", ... "Pin Light" in the popup's order.
extern const char16_t *const gradient_operation_names[gradient_operation_count];

// Black to white through a sine segment; the float curve the identity.
void set_gradient_defaults(gradient_settings *g);
// The shared keys that are present; values outside what the controls offer are held to them.
void parse_gradient_keys(gradient_settings *g, int count, const char16_t *const *tokens);
// Holds the shared values to the controls' ranges.
void clamp_gradient_settings(gradient_settings *g);

enum gradient_shape_kind : int32_t
{
    shape_linear = 0,
    shape_oval = 1,
    shape_sweep = 2,
    shape_surface = 3, // a colour per pixel from a surface of its own (Multipoint)
};

// Where a pixel finds its position t, in pixels of the input (rows from the bottom).
struct gradient_shape
{
    gradient_shape_kind kind;
    double a, b, c;                   // linear: t = a + b x + c y
    double cx, cy, q, r, cos_a, sin_a; // oval box; sweep centre and angle (in cos_a)
    double roundness;
    int32_t shape; // oval 0, rectangle 1
    double alpha0, alpha1;
    std::vector<double> squircle, corner;
    // shape_surface: writes R, G, B per pixel of row y, 0..255 or (sixteen) 0..65535; read
    // on the worker threads.
    void (*surface_row)(const void *surface, int32_t y, int32_t width, bool sixteen, int32_t *out);
    const void *surface;
    uint8_t surface_gray; // every surface colour is gray
};

// End points, box corners and centre as fractions of width - 1 and height - 1.
void set_linear_shape(gradient_shape *s, const pixel_buffer *input, double x0, double y0, double x1, double y1);
void set_oval_shape(gradient_shape *s, const pixel_buffer *input, double x0, double y0, double x1, double y1,
                    double angle, double roundness, int32_t shape);
void set_sweep_shape(gradient_shape *s, const pixel_buffer *input, double cx, double cy, double angle);
// t of a point (not the antialiased pixel).
double gradient_position(const gradient_shape *s, double x, double y);
// The table index of t: round(t 65535) held to 0..65535, repeated cycle times inside 0..1.
int gradient_index(double t, int32_t cycle);

// The output pixel type of the settings over an input of that type.
uint32_t get_gradient_output_type(const gradient_settings *g, uint32_t input_type, const amount_settings *amount);
// The same for a surface: Fill ignores the amount, and the surface decides colour.
uint32_t get_surface_output_type(const gradient_settings *g, const gradient_shape *shape, uint32_t input_type);

// The whole process: the input copied when the amount is neutral, else the gradient combined
// with the input into output and, with final, blended by the amount.  error_text (may be null)
// receives "Illegal input image type".  0 on success.
uint8_t process_gradient(const pixel_buffer *working_input, pixel_buffer *output, const gradient_settings *g,
                         const gradient_shape *shape, const amount_settings *amount, bool final,
                         const char16_t *title, char16_t *error_text, int error_size);

// Points as fractions of width - 1 and height - 1 (rows from the bottom); Fill (0) over the
// input's size, gray unless the colour line has colour.  True on failure or cancel.
bool render_linear_gradient(const pixel_buffer *input, double x0, double y0, double x1, double y1,
                            const colorline_record *line, int32_t operation, int32_t is16bit, int32_t isgray,
                            int32_t cycle, int32_t oversample, pixel_buffer *output);
// The box between the two corners turned by angle (radians, counter-clockwise); shape 0 Oval,
// 1 Rectangle, with the roundness 0..1.
bool render_oval_gradient(const pixel_buffer *input, double x0, double y0, double x1, double y1, double angle,
                          double roundness, int32_t shape, const colorline_record *line, int32_t operation,
                          int32_t is16bit, int32_t isgray, int32_t cycle, int32_t oversample, pixel_buffer *output);

// Fill of the same gradients as gray rows at 8 or 16 bits over the input's size, made when a
// caller asks for a row; null when the colour line has colour or memory runs out.
gradient_rows *linear_gradient_rows(const pixel_buffer *input, double x0, double y0, double x1, double y1,
                                    const colorline_record *line, int32_t is16bit);
gradient_rows *oval_gradient_rows(const pixel_buffer *input, double x0, double y0, double x1, double y1, double angle,
                                  double roundness, int32_t shape, const colorline_record *line, int32_t is16bit);
