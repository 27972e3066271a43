// Primaries: re-expresses an RGB image as if its white point and primaries lay at other
// chromaticities, read from its profile and dragged in a chromaticity diagram.  Either a 3 x 3
// matrix mixes gamma-adjusted samples (with an output level range), or a colour transform runs
// between the input profile and a copy of it whose colorants carry the new points.
#include "transformations/color_channels/primaries.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "color/builtin_profiles.h"
#include "color/chromaticity.h"
#include "color/color_math.h"
#include "color/profile_reader.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "controls/threshold_slider.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/buffer_drawing.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

// ---- colour sums -----------------------------------------------------------------------------

bool build_primaries_matrix(const chromaticities &points, double m[3][3])
{
    // Column j of factors holds the x, y and z = 1 - x - y of one primary; a red at (0.64, 0.33)
    // gives 0.64, 0.33, 0.03.
    const double *p[3] = {points.red, points.green, points.blue};
    double factors[9];
    for (int j = 0; j < 3; j++)
    {
        factors[0 * 3 + j] = p[j][0];
        factors[1 * 3 + j] = p[j][1];
        factors[2 * 3 + j] = 1 - p[j][0] - p[j][1];
    }
    // The white point's y is a divisor below, so zero is refused here.
    const double wx = points.white[0], wy = points.white[1];
    if (wy == 0 || !std::isfinite(wx) || !std::isfinite(wy))
        return true;
    // Starts as the white point's XYZ at Y = 1; for (0.3127, 0.3290) that is about 0.9505, 1,
    // 1.0891. solve_lu replaces it in place with the amount of each primary needed to add up to
    // that white.
    double scale[3] = {wx / wy, 1, (1 - wx - wy) / wy};
    int32_t pivot[3];
    double lu[9];
    // The decomposition overwrites its input, and factors is needed again for the result, so it
    // works on a copy.
    std::memcpy(lu, factors, sizeof lu);
    if (decompose_lu(lu, 3, pivot))
        return true;
    solve_lu(lu, 3, scale, pivot);
    // Weighting each column by its amount gives the matrix from linear RGB to XYZ, in which (1, 1,
    // 1) lands on the white point.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = factors[i * 3 + j] * scale[j];
    // Primaries lying almost on one line can pass the decomposition and still give infinite or
    // undefined numbers, which must not reach the row loop.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (!std::isfinite(m[i][j]))
                return true;
    return false;
}

// out must not be a or b, because elements are written while the inputs are still being read.
void multiply_matrix3(const double a[3][3], const double b[3][3], double out[3][3])
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

namespace
{

uint32_t read_be32(const uint8_t *p)
{
    // Profile numbers are stored high byte first. Each byte is widened before its shift, since a
    // byte promoted to int and shifted by 24 could run into the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void write_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

} // namespace

// Walks the tag table of an ICC profile and overwrites the white point and the three colorants in
// place, so the size and the offsets stay as they are. A tag that is absent is passed over without
// an error. On failure some tags may already be changed, so the caller has to discard the bytes,
// as make_primaries_transform does.
bool patch_profile_colorants(std::vector<uint8_t> *profile, const chromaticities &points)
{
    std::vector<uint8_t> &bytes = *profile;
    // 132 bytes are the 128-byte header and the tag count that follows it.
    if (bytes.size() < 132)
        return true;
    // Read before anything is overwritten, because only the chromaticities are replaced and each
    // colorant keeps its own Y.
    profile_primaries primaries{};
    get_profile_primaries(bytes.data(), int32_t(bytes.size()), &primaries);
    const char *const signatures[4] = {"wtpt", "rXYZ", "gXYZ", "bXYZ"};
    const double *xy[4] = {points.white, points.red, points.green, points.blue};
    double *xyz[4] = {primaries.white, primaries.red, primaries.green, primaries.blue};
    const uint32_t count = read_be32(&bytes[128]);
    for (uint32_t i = 0; i < count; i++)
    {
        // An entry is 12 bytes: signature, data offset and size. The bounds test also stops a
        // count larger than the file can hold.
        const size_t entry = 132 + size_t(i) * 12;
        if (bytes.size() < entry + 12)
            return true;
        for (int t = 0; t < 4; t++)
        {
            if (std::memcmp(&bytes[entry], signatures[t], 4) != 0)
                continue;
            const size_t at = read_be32(&bytes[entry + 4]);
            // The data has 8 bytes ahead of three 4-byte numbers, 20 in all.
            if (bytes.size() < at + 20)
                return true;
            // Rebuilds XYZ from x, y and the kept Y: (0.64, 0.33) with Y 0.2126 gives X 0.4123 and
            // Z 0.0193. A y of zero gives X and Z of 0 instead of a division by zero.
            const double y = xyz[t][1], cx = xy[t][0], cy = xy[t][1];
            const double values[3] = {cy == 0 ? 0 : cx * y / cy, y, cy == 0 ? 0 : (1 - cx - cy) * y / cy};
            // The numbers are fixed point with 16 fraction bits, so 0.5 is stored as 32768. Going
            // through int32_t keeps negative values in two's complement.
            for (int k = 0; k < 3; k++)
                write_be32(&bytes[at + 8 + 4 * size_t(k)], uint32_t(int32_t(std::lround(65536 * values[k]))));
        }
    }
    return false;
}

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct primaries_settings
{
    amount_settings amount;
    double wpx, wpy, redx, redy, greenx, greeny, bluex, bluey; // the output points
    int32_t drv1, drv2;                                        // output levels of the Matrix method, 0..255
    int32_t direction;                                         // 0 Input to Output, 1 Output to Input
    int32_t method;                                            // 0 Matrix, 1 Profile
    // Not keys: the input the settings are read against.
    const pixel_buffer *input;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int primaries_direction_id = 101;
constexpr int primaries_method_id = 102;

#define PRIMARIES_FIELD(name) offsetof(primaries_settings, name)
// The eight point keys have no fixed fallback; set_primaries_defaults fills them from the input's
// profile.
constexpr setting_key primaries_point_key(const char16_t *name, size_t offset)
{
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = -1e300, .max = 1e300, .no_default = 1};
}
// Each popup label holds its caption and then the choices in the order of their values, so choice
// 0 comes first. The output levels accept the full integer range here and are clamped by
// parse_primaries_keys.
constexpr setting_key primaries_keys[] = {
    {.name = u"direction",
     .kind = key_kind::choice,
     .offset = PRIMARIES_FIELD(direction),
     .max = 1,
     .fallback = 1,
     .control = key_control::popup,
     .control_id = primaries_direction_id,
     .label = u"Direction:\0Input to Output\0Output to Input\0\u0001"},
    {.name = u"method",
     .kind = key_kind::choice,
     .offset = PRIMARIES_FIELD(method),
     .max = 1,
     .control = key_control::popup,
     .control_id = primaries_method_id,
     .label = u"Method:\0Matrix\0Profile\0\u0001"},
    primaries_point_key(u"wpx", PRIMARIES_FIELD(wpx)),
    primaries_point_key(u"wpy", PRIMARIES_FIELD(wpy)),
    primaries_point_key(u"redx", PRIMARIES_FIELD(redx)),
    primaries_point_key(u"redy", PRIMARIES_FIELD(redy)),
    primaries_point_key(u"greenx", PRIMARIES_FIELD(greenx)),
    primaries_point_key(u"greeny", PRIMARIES_FIELD(greeny)),
    primaries_point_key(u"bluex", PRIMARIES_FIELD(bluex)),
    primaries_point_key(u"bluey", PRIMARIES_FIELD(bluey)),
    {.name = u"drv1", .offset = PRIMARIES_FIELD(drv1), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"drv2", .offset = PRIMARIES_FIELD(drv2), .min = INT32_MIN, .max = INT32_MAX, .fallback = 255},
};
#undef PRIMARIES_FIELD

// The input's white and primaries from its profile, or the defaults for none.
chromaticities read_input_primaries(const pixel_buffer *in)
{
    profile_primaries p{};
    get_profile_primaries(in ? in->profile : nullptr, in ? in->profile_size : 0, &p);
    chromaticities c{};
    const double *xyz[4] = {p.white, p.red, p.green, p.blue};
    double *xy[4] = {c.white, c.red, c.green, c.blue};
    for (int i = 0; i < 4; i++)
    {
        // x and y are X and Y over the sum: 0.9642, 1, 0.8249 adds up to 2.7891 and gives 0.3457,
        // 0.3585. An all-zero colorant becomes (0, 0) instead of an undefined number.
        const double sum = xyz[i][0] + xyz[i][1] + xyz[i][2];
        xy[i][0] = sum == 0 ? 0 : xyz[i][0] / sum;
        xy[i][1] = sum == 0 ? 0 : xyz[i][1] / sum;
    }
    return c;
}

chromaticities output_primaries(const primaries_settings *s)
{
    return {{s->wpx, s->wpy}, {s->redx, s->redy}, {s->greenx, s->greeny}, {s->bluex, s->bluey}};
}

// Keeps only a pointer, which the settings do not own. process_primaries and the window set it
// again when the input changes.
void bind_primaries_input(void *settings, const pixel_buffer *working_input)
{
    static_cast<primaries_settings *>(settings)->input = working_input;
}

// The input has to be bound first, because the points come from its profile. The schema defaults
// run before them and cover the other keys.
void set_primaries_defaults(void *settings)
{
    auto *s = static_cast<primaries_settings *>(settings);
    set_schema_defaults<primaries_keys>(settings);
    const chromaticities c = read_input_primaries(s->input);
    s->wpx = c.white[0], s->wpy = c.white[1], s->redx = c.red[0], s->redy = c.red[1];
    s->greenx = c.green[0], s->greeny = c.green[1], s->bluex = c.blue[0], s->bluey = c.blue[1];
}

bool parse_primaries_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<primaries_settings *>(settings);
    const bool rejected = parse_schema_keys<primaries_keys>(settings, count, tokens);
    // Clamped even when the line is rejected: build_primaries_range stores its results in 8 and 16
    // bits and relies on levels within 0..255.
    s->drv1 = std::clamp(s->drv1, 0, 255);
    s->drv2 = std::clamp(s->drv2, 0, 255);
    return rejected;
}

// ---- preparation -----------------------------------------------------------------------------

struct primaries_state
{
    uint16_t *encode8;  // 256 entries, 0..4096
    uint8_t *linear12;  // 4097 entries
    uint16_t *encode16; // 65536
    uint16_t *linear16; // 65536
    uint8_t range8[256];
    uint16_t range16[65536];
    double matrix[3][3]; // the conversion, kept when new points are singular
    uint8_t has_matrix;
};

// Nulling the pointers lets this run both before each rebuild and at the end of the run without
// freeing a table twice.
void free_primaries_tables(primaries_state *state)
{
    std::free(state->encode8);
    std::free(state->linear12);
    std::free(state->encode16);
    std::free(state->linear16);
    state->encode8 = state->encode16 = state->linear16 = nullptr;
    state->linear12 = nullptr;
}

// The matrix of the direction; singular points keep the previous one, or the identity.
void build_primaries_conversion(const primaries_settings *s, primaries_state *state)
{
    const chromaticities in = read_input_primaries(s->input), out = output_primaries(s);
    double m_in[3][3], m_out[3][3], inverse[3][3], t[3][3];
    // Input to Output is inverse(m_out) * m_in: the input's RGB goes to XYZ and from there to the
    // RGB of the output points. The other direction swaps the two matrices.
    const bool forward = s->direction == 0;
    if (!build_primaries_matrix(in, m_in) && !build_primaries_matrix(out, m_out) &&
        !invert_matrix3(forward ? m_out : m_in, inverse))
    {
        // Computed into t first, so state->matrix changes only after both matrices and the inverse
        // have succeeded.
        multiply_matrix3(inverse, forward ? m_in : m_out, t);
        std::memcpy(state->matrix, t, sizeof t);
        state->has_matrix = 1;
    }
    else if (!state->has_matrix)
    {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                state->matrix[i][j] = i == j ? 1 : 0;
        state->has_matrix = 1;
    }
}

// Maps the full sample range linearly onto drv1..drv2, rounding toward drv1. With levels 51 and
// 204, sample 128 becomes 51 + 153 * 128 / 255 = 127. A drv1 above drv2 gives a falling, inverted
// table.
void build_primaries_range(const primaries_settings *s, primaries_state *state)
{
    const int64_t low = s->drv1, high = s->drv2;
    for (int64_t i = 0; i < 256; i++)
        state->range8[i] = uint8_t(low + (high - low) * i / 255);
    // 257 * 255 is 65535, so both depths share the same end points. The product can reach 65535 *
    // 65535, which does not fit in 32 bits, hence the 64-bit loop variable.
    for (int64_t i = 0; i < 65536; i++)
        state->range16[i] = uint16_t(257 * low + (257 * high - 257 * low) * i / 65535);
}

// The colour transform between the input's profile and its copy with the output points.
struct primaries_transform
{
    cmsHPROFILE input = nullptr, patched = nullptr;
    cmsHTRANSFORM transform = nullptr;
    primaries_transform() = default;
    // A copy would close the same handles twice.
    primaries_transform(const primaries_transform &) = delete;
    primaries_transform &operator=(const primaries_transform &) = delete;
    ~primaries_transform()
    {
        // Each handle is tested because make_primaries_transform can fail with only some of them
        // open.
        if (transform)
            cmsDeleteTransform(transform);
        if (input)
            cmsCloseProfile(input);
        if (patched)
            cmsCloseProfile(patched);
    }
};

// False when the transform was made.
bool make_primaries_transform(const primaries_settings *s, const pixel_buffer *in, primaries_transform *t)
{
    // An input without a profile is treated as sRGB on both sides: the library's own sRGB profile
    // serves as the input, and the built-in sRGB bytes are the ones patched.
    const bool own = in->profile && in->profile_size > 0;
    const profile_bytes srgb = get_builtin_srgb_profile();
    const uint8_t *source = own ? in->profile : srgb.bytes;
    const int32_t size = own ? in->profile_size : srgb.size;
    if (!source || size <= 0)
        return true;
    // Patching a copy leaves the image's own profile unchanged. The vector may go at return, since
    // lcms duplicates a memory block it opens for reading.
    std::vector<uint8_t> copy(source, source + size);
    if (patch_profile_colorants(&copy, output_primaries(s)))
        return true;
    t->input = own ? cmsOpenProfileFromMem(in->profile, cmsUInt32Number(in->profile_size)) : cmsCreate_sRGBProfile();
    t->patched = cmsOpenProfileFromMem(copy.data(), cmsUInt32Number(copy.size()));
    if (!t->input || !t->patched)
        return true;
    // Only 24- and 48-bit images get here, as process_primaries refuses the rest, so anything that
    // is not 24-bit is 16 bits per sample.
    const cmsUInt32Number format = in->type == pixel_type_rgb24 ? TYPE_BGR_8 : TYPE_BGR_16;
    cmsHPROFILE from = s->direction == 0 ? t->input : t->patched, to = s->direction == 0 ? t->patched : t->input;
    // Without the one-pixel cache the transform carries nothing over from call to call, so one
    // handle can serve several rows at once.
    t->transform = cmsCreateTransform(from, format, to, format, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    return t->transform == nullptr;
}

// ---- row kernels -----------------------------------------------------------------------------

struct primaries_matrix_kernel
{
    // process_primaries also uses this mask to refuse other pixel types, whichever method is
    // chosen.
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const primaries_state *state;

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        const double(&m)[3][3] = state->matrix;
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            double v[3]; // R, G, B
            // Samples lie blue first, so in[2 - c] turns them into R, G, B order. Each goes
            // through the output level range and then the encode table, and is brought to 0..1 by
            // that table's top value, 4096 or 65535.
            for (int c = 0; c < 3; c++)
                if constexpr (sizeof(T) == 1)
                    v[c] = state->encode8[state->range8[in[2 - c]]] / 4096.0;
                else
                    v[c] = state->encode16[state->range16[in[2 - c]]] / 65535.0;
            for (int c = 0; c < 3; c++)
            {
                // The clamp keeps the table index valid: 4096 is the last of the 4097 entries in
                // linear12, and 65535 the last in linear16. Colours beyond the new primaries are
                // cut off here.
                const double mixed = std::clamp(m[c][0] * v[0] + m[c][1] * v[1] + m[c][2] * v[2], 0.0, 1.0);
                if constexpr (sizeof(T) == 1)
                    out[2 - c] = state->linear12[round_to_int(4096 * mixed)];
                else
                    out[2 - c] = state->linear16[round_to_int(65535 * mixed)];
            }
        }
    }
};

struct primaries_profile_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    cmsHTRANSFORM transform;

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        // The library counts pixels here, not samples or bytes.
        cmsDoTransform(transform, in, out, cmsUInt32Number(width));
    }
};

// ---- process ---------------------------------------------------------------------------------

// Equal as far as the line writes them (four decimals), so that the line of an untouched window
// replays as a copy too.
bool same_primaries(const primaries_settings *s)
{
    const chromaticities in = read_input_primaries(s->input), out = output_primaries(s);
    const double *a[4] = {in.white, in.red, in.green, in.blue}, *b[4] = {out.white, out.red, out.green, out.blue};
    // A difference of 0.00004 counts as equal and one of 0.0001 does not. The comparison is
    // negated so that an undefined number counts as different.
    for (int i = 0; i < 4; i++)
        for (int c = 0; c < 2; c++)
            if (!(std::fabs(a[i][c] - b[i][c]) < 0.00005))
                return false;
    return true;
}

// Returns 1, so that process_primaries can store the message and fail in one statement.
uint8_t fail_primaries(transformation_run *run, const char16_t *reason)
{
    copy_text_limited(run->img->error_text, reason, image_text_size - 1);
    return 1;
}

uint8_t process_primaries(transformation_run *run)
{
    if (refuse_input_type(run, primaries_matrix_kernel::types))
        return 1;
    auto *s = static_cast<primaries_settings *>(run->settings);
    auto *state = static_cast<primaries_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    // The settings may still point at an earlier input, and the comparison and the conversion
    // below both read the profile through this pointer.
    s->input = in;
    // Unchanged points and a full 0..255 range leave nothing to compute, so the run is marked
    // neutral before any table or transform is made.
    if (same_primaries(s) && s->drv1 == 0 && s->drv2 == 255)
        return process_rows(run, primaries_matrix_kernel{state}, {.neutral = true});
    // Runs for both methods although only the matrix kernel reads the result, so the matrix kept
    // for singular points follows the latest usable ones.
    build_primaries_conversion(s, state);
    // The Profile method does not apply drv1 and drv2; the range tables belong to the matrix
    // kernel alone.
    if (s->method == 1)
    {
        // Lives until process_rows has returned, so the handle stays open for as long as rows use
        // it.
        primaries_transform t;
        if (make_primaries_transform(s, in, &t))
            return fail_primaries(run, u"Problem creating color transform");
        return process_rows(run, primaries_profile_kernel{t.transform}, {.writes_every_sample = true});
    }
    // make_gamma_tables sets all four pointers, so the tables of an earlier run have to be freed
    // first.
    free_primaries_tables(state);
    if (make_gamma_tables(in, &state->encode8, &state->linear12, &state->encode16, &state->linear16))
        return fail_primaries(run, u"Problem creating color transform: the profile's gamma cannot be read");
    build_primaries_range(s, state);
    return process_rows(run, primaries_matrix_kernel{state}, {.writes_every_sample = true});
}

void free_primaries_state(transformation_run *run)
{
    free_primaries_tables(static_cast<primaries_state *>(run->state));
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps primaries_steps = {
    .command = u"primaries",
    .title = u"Primaries",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(primaries_settings),
    .state_size = sizeof(primaries_state),
    .default_display = 2,
    .bind_input = bind_primaries_input,
    .convert_input = promote_to_color,
    .set_defaults = set_primaries_defaults,
    .parse_keys = parse_primaries_keys,
    .process = process_primaries,
    .free_state = free_primaries_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int primaries_range_label_id = 103;
constexpr int primaries_range_slider_id = 104;

// Allocated zeroed by create_primaries_controls, held in w->own and freed on WM_DESTROY. Both
// rectangles are in client coordinates.
struct primaries_window_state
{
    pixel_buffer diagram; // redrawn on the next paint when empty
    RECT table;
    RECT square;
    int32_t drag; // -1 none, 0 white, 1 red, 2 green, 3 blue
    int32_t label_width, number_width;
};

primaries_settings *primaries_settings_of(transformation_window *w)
{
    return static_cast<primaries_settings *>(w->run.settings);
}

// Null until the controls have been created and again after WM_DESTROY, so code that can run at
// those times tests the result.
primaries_window_state *primaries_state_of(transformation_window *w)
{
    return static_cast<primaries_window_state *>(w->own);
}

// The index order of white, red, green, blue is shared with drag, the hit test and the drawing
// loops, so all of them have to change together.
double *primaries_output_point(primaries_settings *s, int i)
{
    double *points[4] = {&s->wpx, &s->redx, &s->greenx, &s->bluex};
    return points[i];
}

// y is flipped because chromaticity grows upward: in a square 400 pixels wide, (0.25, 0.25) lies
// 100 pixels right of the left edge and 100 above the bottom.
POINT chromaticity_to_point(const RECT &square, double x, double y)
{
    return {square.left + round_to_int((square.right - square.left) * x),
            square.bottom + round_to_int((square.top - square.bottom) * y)};
}

void show_primaries_range(transformation_window *w)
{
    const primaries_settings *s = primaries_settings_of(w);
    char16_t text[100];
    // 255 / 2.55 is 100, so a level of 51 shows as 20 percent.
    format_text(text, u"Dynamic Range: %1f%%..%1f%%", s->drv1 / 2.55, s->drv2 / 2.55);
    SetWindowTextW(GetDlgItem(w->window, primaries_range_label_id), text);
}

void draw_primaries_table(transformation_window *w, HDC dc)
{
    const primaries_window_state *ws = primaries_state_of(w);
    primaries_settings *s = primaries_settings_of(w);
    FillRect(dc, &ws->table, (HBRUSH)GetStockObject(LTGRAY_BRUSH));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    HGDIOBJ old = SelectObject(dc, w->font.font);
    const int line = w->font.line_height, sp = w->font.spacing;
    const int x0 = ws->table.left + sp, y0 = ws->table.top + sp / 2;
    const int column = ws->number_width + sp;
    auto text_at = [&](int x, int y, const char16_t *text) { TextOutW(dc, x, y, text, int(get_text_length(text))); };
    const int first = x0 + ws->label_width + sp;
    text_at(first, y0, u"Input");
    text_at(first + 2 * column, y0, u"Output");
    const char16_t *const axes[4] = {u"x", u"y", u"x", u"y"};
    for (int c = 0; c < 4; c++)
        text_at(first + c * column, y0 + line, axes[c]);
    const chromaticities in = read_input_primaries(w->run.working_input);
    const double *inputs[4] = {in.white, in.red, in.green, in.blue};
    const char16_t *const names[4] = {u"White", u"Red", u"Green", u"Blue"};
    for (int r = 0; r < 4; r++)
    {
        const int y = y0 + (r + 2) * line;
        text_at(x0, y, names[r]);
        const double *out = primaries_output_point(s, r);
        const double values[4] = {inputs[r][0], inputs[r][1], out[0], out[1]};
        for (int c = 0; c < 4; c++)
        {
            char16_t number[32];
            format_text(number, u"%2f", values[c]);
            text_at(first + c * column, y, number);
        }
    }
    SelectObject(dc, old);
}

void draw_primaries_diagram(transformation_window *w, HDC dc)
{
    primaries_window_state *ws = primaries_state_of(w);
    primaries_settings *s = primaries_settings_of(w);
    const RECT &sq = ws->square;
    const int side = sq.right - sq.left;
    const chromaticities in = read_input_primaries(w->run.working_input);
    // The background is drawn only when the buffer is empty and is then reused, which keeps
    // dragging cheap because only markers and lines change. Whoever changes the square or the
    // input has to free the buffer, as place_primaries_diagram and refresh_primaries_controls do.
    if (!ws->diagram.rows && side > 1)
        draw_chromaticity_diagram(&ws->diagram, in.white[0], in.white[1], in.red[0], in.red[1], in.green[0],
                                  in.green[1], in.blue[0], in.blue[1], side, side, 192, 192, 192);
    if (ws->diagram.rows)
        draw_rgb24_buffer(dc, &ws->diagram, sq.left, sq.top);
    HPEN pen = CreatePen(PS_SOLID, w->font.line_width, RGB(0, 0, 0));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const double *inputs[4] = {in.white, in.red, in.green, in.blue};
    POINT triangle[3];
    for (int i = 0; i < 4; i++)
    {
        const POINT p = chromaticity_to_point(sq, inputs[i][0], inputs[i][1]);
        // Index 0 is the white point, so the triangle gets only the input's three primaries.
        if (i > 0)
            triangle[i - 1] = p;
        draw_marker(dc, p.x, p.y, 0, &w->font);
        const double *out = primaries_output_point(s, i);
        const POINT q = chromaticity_to_point(sq, out[0], out[1]);
        // A point that has not moved by a whole pixel gets a single marker and no connecting line.
        if (q.x == p.x && q.y == p.y)
            continue;
        draw_marker(dc, q.x, q.y, 0, &w->font);
        MoveToEx(dc, p.x, p.y, nullptr);
        LineTo(dc, q.x, q.y);
    }
    // The null brush selected above leaves the inside unfilled, so the diagram stays visible.
    Polygon(dc, triangle, 3);
    // The old objects go back first, because a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
}

// The square takes the height left below the table, centred when narrower than the window.
void place_primaries_diagram(transformation_window *w, int client_width, int client_height)
{
    primaries_window_state *ws = primaries_state_of(w);
    const int sp = w->font.spacing;
    const int table_width = ws->table.right - ws->table.left, table_height = ws->table.bottom - ws->table.top;
    const int table_left = std::max(sp, (client_width - table_width) / 2);
    ws->table = {table_left, ws->table.top, table_left + table_width, ws->table.top + table_height};
    const int top = ws->table.bottom + sp;
    // With a 500 x 600 client area, spacing 8 and the table ending at 150, top is 158, the side is
    // min(434, 484) = 434 and left is 33. The minimum of 1 matters because the drag code divides
    // by the side.
    const int side = std::max(1, std::min(client_height - top - sp, client_width - 2 * sp));
    const int left = std::max(sp, (client_width - side) / 2);
    ws->square = {left, top, left + side, top + side};
    // The cached picture has the old size; the next paint draws it again.
    free_pixel_buffer(&ws->diagram);
}

void refresh_primaries_controls(transformation_window *w)
{
    primaries_window_state *ws = primaries_state_of(w);
    // A refresh may arrive before the window state exists.
    if (!ws)
        return;
    const primaries_settings *s = primaries_settings_of(w);
    show_schema_controls<primaries_keys>(w);
    set_dynamic_range_slider_values(GetDlgItem(w->window, primaries_range_slider_id), s->drv1, s->drv2, -1, -1, 0);
    show_primaries_range(w);
    // The background depends on the input's points, which may have changed, so it is dropped along
    // with the old values.
    free_pixel_buffer(&ws->diagram);
    InvalidateRect(w->window, nullptr, TRUE);
}

int create_primaries_controls(transformation_window *w, int x, int y, int *width)
{
    // A repeated call reuses the existing state and only lays the controls out again. When memory
    // runs out, the returned height is 0.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(primaries_window_state));
        if (!w->own)
            return 0;
        clear_pixel_buffer(&primaries_state_of(w)->diagram);
    }
    primaries_window_state *ws = primaries_state_of(w);
    ws->drag = -1;
    const int top = y, sp = w->font.spacing;
    *width = w->font.wide_field_width;
    static const char16_t *const widest[] = {u"Dynamic Range: 100.0%..100.0%", nullptr};
    add_label_row(w, x, &y, width, u"Dynamic Range:", widest, primaries_range_label_id);
    create_dynamic_range_slider(x, y, *width, w->window, primaries_range_slider_id);
    y += w->font.control_height + sp;
    y += create_schema_controls<primaries_keys>(w, x, y, width) + sp;
    ws->label_width = 0;
    // The label column fits the widest of the four names that draw_primaries_table writes.
    for (const char16_t *name : {u"White", u"Red", u"Green", u"Blue"})
        ws->label_width = std::max(ws->label_width, get_text_width(name, w->window, &w->font));
    ws->number_width = get_text_width(u"99.99", w->window, &w->font);
    const int table_width = 2 * sp + ws->label_width + 4 * (ws->number_width + sp);
    ws->table = {x, y, x + table_width, y + 6 * w->font.line_height + sp};
    *width = std::max(*width, table_width);
    y = ws->table.bottom + sp;
    // The first layout makes the square as wide as the controls; WM_SIZE later fits it to the
    // window through place_primaries_diagram.
    const int side = *width;
    ws->square = {x, y, x + side, y + side};
    y += side + sp;
    refresh_primaries_controls(w);
    // Returns the height used, without the gap that follows the square.
    return y - top - sp;
}

int primaries_point_at(transformation_window *w, int x, int y)
{
    primaries_window_state *ws = primaries_state_of(w);
    primaries_settings *s = primaries_settings_of(w);
    const POINT p{x, y};
    if (!PtInRect(&ws->square, p))
        return -1;
    const int radius = w->font.half_button_size;
    // The first hit wins, so where markers overlap the white point is picked before red, green and
    // blue.
    for (int i = 0; i < 4; i++)
    {
        const double *out = primaries_output_point(s, i);
        const POINT q = chromaticity_to_point(ws->square, out[0], out[1]);
        if (std::hypot(q.x - x, q.y - y) < radius)
            return i;
    }
    return -1;
}

bool primaries_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    primaries_settings *s = primaries_settings_of(w);
    switch (message)
    {
    case input_replaced_message:
        // The settings hold a bare pointer to the input, so it has to move to the replacement
        // before anything reads the profile through it.
        s->input = w->run.working_input;
        refresh_primaries_controls(w);
        return false;
    case dynamic_range_moved_message:
    case dynamic_range_released_message:
        if (int(wparam) != primaries_range_slider_id)
            return false;
        // Both levels arrive in one value, the lower one in the low 16 bits and the upper one in
        // the next 16.
        s->drv1 = std::clamp(int(lparam & 0xFFFF), 0, 255);
        s->drv2 = std::clamp(int((lparam >> 16) & 0xFFFF), 0, 255);
        show_primaries_range(w);
        // True only on release; while the slider is moving, just the label follows.
        return message == dynamic_range_released_message;
    default: return take_schema_message<primaries_keys>(w, message, wparam, lparam);
    }
}

bool primaries_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    primaries_window_state *ws = primaries_state_of(w);
    if (!ws)
        return false;
    *result = 0;
    // The casts to 16-bit signed keep coordinates negative when a captured mouse is left of or
    // above the window.
    const int x = int(int16_t(LOWORD(lparam))), y = int(int16_t(HIWORD(lparam)));
    switch (message)
    {
    case WM_PAINT:
    {
        if (IsIconic(w->window))
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w->window, &ps);
        draw_primaries_table(w, dc);
        draw_primaries_diagram(w, dc);
        EndPaint(w->window, &ps);
        return true;
    }
    case WM_SIZE:
        if (wparam != SIZE_MINIMIZED)
        {
            // The label and the slider are stretched to the client width less a margin on each
            // side, and keep their height and position.
            const int width = std::max(1, int(LOWORD(lparam)) - 2 * w->font.spacing);
            for (int id : {primaries_range_label_id, primaries_range_slider_id})
            {
                HWND control = GetDlgItem(w->window, id);
                RECT r{};
                if (control && GetWindowRect(control, &r))
                    SetWindowPos(control, nullptr, 0, 0, width, r.bottom - r.top,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            place_primaries_diagram(w, int(LOWORD(lparam)), int(HIWORD(lparam)));
            InvalidateRect(w->window, nullptr, TRUE);
        }
        return false;
    case WM_LBUTTONDOWN:
        ws->drag = primaries_point_at(w, x, y);
        if (ws->drag >= 0)
        {
            // Capture keeps the moves and the button release coming when the mouse leaves the
            // window during a drag.
            SetCapture(w->window);
            SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
        }
        return false;
    case WM_MOUSEMOVE:
        if (ws->drag >= 0)
        {
            // Pinned to the square: chromaticities stay on 0..1.
            const RECT &sq = ws->square;
            // The inverse of chromaticity_to_point, written straight into the settings: 100 pixels
            // from the left and from the top of a 400-pixel square gives x 0.25, y 0.75.
            double *point = primaries_output_point(primaries_settings_of(w), ws->drag);
            point[0] = std::clamp(double(x - sq.left) / double(sq.right - sq.left), 0.0, 1.0);
            point[1] = std::clamp(1 - double(y - sq.top) / double(sq.bottom - sq.top), 0.0, 1.0);
            // Only the table and the square show the point, so only they are redrawn, without
            // erasing, to limit flicker.
            InvalidateRect(w->window, &ws->table, FALSE);
            InvalidateRect(w->window, &ws->square, FALSE);
            SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
        }
        else
            SetCursor(LoadCursorW(nullptr, primaries_point_at(w, x, y) >= 0 ? IDC_SIZEALL : IDC_ARROW));
        return true;
    case WM_LBUTTONUP:
        if (ws->drag >= 0)
        {
            ws->drag = -1;
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            if (GetCapture() == w->window)
                ReleaseCapture();
            InvalidateRect(w->window, nullptr, TRUE);
        }
        // Stands outside the test, so every release of the button in this window starts a preview,
        // with or without a drag.
        preview_transformation(w);
        return true;
    case WM_DESTROY:
        clear_overlay();
        // The diagram's pixels go before the struct that holds them. Clearing w->own makes later
        // messages stop at the null test at the top.
        free_pixel_buffer(&ws->diagram);
        std::free(ws);
        w->own = nullptr;
        return false;
    default: return false;
    }
}

// Adds the window's functions to primaries_steps. Settings are written here from the same
// primaries_keys that parse_primaries_keys reads, so a key added to that list is handled in both
// directions.
const transformation_window_steps primaries_window = {
    .steps = &primaries_steps,
    .class_name = u"primaries",
    .help_topic = 1580,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<primaries_keys>,
    .create_controls = create_primaries_controls,
    .refresh_controls = refresh_primaries_controls,
    .control_message = primaries_control_message,
    .window_message = primaries_window_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(primaries) = describe<primaries_window>(menu_primaries);
