// Stereo: the left and right images of a stereo pair combined into one 8-bit image: a red-cyan
// anaglyph, the two side by side or one above the other in either order with a band between,
// or one of them alone.  The two may be shifted against each other and turned in opposite
// directions; the output keeps what both still cover.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "color/profile_reader.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/pixel_convert.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"
#include "transformations/geometry/fit_and_level.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct stereo_settings
{
    // Although no amount is applied, owning_image inside this record is read by
    // set_stereo_defaults and parse_stereo_keys to caption the second input, so the field cannot
    // simply be dropped.
    amount_settings amount; // unused: Stereo has no amount
    // Index into the popup entries of stereo_keys and the case labels of stereo_rows: 0 and 1 are
    // the anaglyphs, 2 and 3 side by side, 4 and 5 stacked, 6 and 7 one eye alone.
    int32_t method;
    int32_t right_left; // 1: the input is the right image
    // Fractions keep the shift in proportion at any image size: for 1000 x 750 pixels the diagonal
    // is 1250, so 0.02 becomes 25 pixels.
    double dx, dy;      // offsets as fractions of the diagonal
    // Since the two turn in opposite directions, a value of 1 puts them 2 degrees apart.
    double dtheta;      // degrees; the left image turns by +dtheta, the right by -dtheta
    double spacing;     // band as a fraction of the diagonal
    // Held as R, G, B; process_stereo reverses it into the B, G, R order of the pixel rows.
    int32_t background[3];
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int stereo_swap_check_id = 100;
constexpr int stereo_dx_slider_id = 102;
constexpr int stereo_dy_slider_id = 104;
constexpr int stereo_rotation_slider_id = 106;
constexpr int stereo_spacing_slider_id = 108;
constexpr int stereo_select_id = 110;
constexpr int stereo_method_list_id = 111;
constexpr int stereo_swatch_id = 112;

// Only methods 2 to 5 put two images into one output with a band between them, so the spacing and
// background controls are shown for these alone.
bool stereo_shows_band(const transformation_window *w)
{
    const int32_t m = static_cast<const stereo_settings *>(w->run.settings)->method;
    return m >= 2 && m <= 5;
}

// The slider runs from 0 to 10008 with zero offset in the middle: -0.125 gives 0, 0 gives 5004 and
// 0.125 gives 10008.
int stereo_offset_to_slider(double d)
{
    return round_to_int(d * 4 * 10008 + 5004);
}
// Inverse of stereo_offset_to_slider: position 5004 gives 0.125 - 0.125 = 0, so the middle is
// exactly no offset.
double stereo_offset_from_slider(int v)
{
    return v * 0.25 / 10008 - 0.125;
}
// Spans -10 to 10 degrees: -10 gives 0, 0 gives 5004 and 10 gives 10008.
int stereo_rotation_to_slider(double a)
{
    return round_to_int(a / 20 * 10008 + 5004);
}
double stereo_rotation_from_slider(int v)
{
    return v * 20.0 / 10008 - 10;
}
// One-sided, unlike the offsets: 0 gives position 0 and a fifth of the diagonal gives 10008.
int stereo_spacing_to_slider(double s)
{
    return round_to_int(s * 5 * 10008);
}
double stereo_spacing_from_slider(int v)
{
    return v * 0.2 / 10008;
}
// Used for the label text only; the settings and the slider laws keep working in fractions.
double stereo_percent(double v)
{
    return v * 100;
}

// The real keys take the whole finite range of double rather than the span of their sliders. What
// such a value means for the pixels is checked in process_stereo, against the size of the images.
constexpr double stereo_real_limit = std::numeric_limits<double>::max();

// One table serves the defaults, the parsing and writing of the keys, and the controls. The order
// of the popup's entries is the numbering of method, so reordering them would change what saved
// settings mean and which case stereo_rows takes. right_left has no control here because its check
// box is made by hand in create_stereo_controls.
constexpr setting_key stereo_keys[] = {
    {.name = u"method",
     .kind = key_kind::choice,
     .offset = offsetof(stereo_settings, method),
     .max = 7,
     .control = key_control::popup,
     .control_id = stereo_method_list_id,
     .label = u"Method:\0B&W Anaglyph\0Color Anaglyph\0Left - Right\0Right - Left\0Right over Left\0"
              u"Left over Right\0Left Only\0Right Only\0\u0001",
     .row = 4},
    {.name = u"right_left", .offset = offsetof(stereo_settings, right_left), .max = 1},
    {.name = u"dx",
     .kind = key_kind::real,
     .offset = offsetof(stereo_settings, dx),
     .min = -stereo_real_limit,
     .max = stereo_real_limit,
     .control = key_control::slider,
     .control_id = stereo_dx_slider_id,
     .label = u"Horizontal Offset: %2f%%",
     .widest = u"Horizontal Offset: -12.50%",
     .to_slider = stereo_offset_to_slider,
     .from_slider = stereo_offset_from_slider,
     .label_value = stereo_percent,
     .row = 1},
    {.name = u"dy",
     .kind = key_kind::real,
     .offset = offsetof(stereo_settings, dy),
     .min = -stereo_real_limit,
     .max = stereo_real_limit,
     .control = key_control::slider,
     .control_id = stereo_dy_slider_id,
     .label = u"Vertical Offset: %2f%%",
     .widest = u"Vertical Offset: -12.50%",
     .to_slider = stereo_offset_to_slider,
     .from_slider = stereo_offset_from_slider,
     .label_value = stereo_percent,
     .row = 2},
    {.name = u"dtheta",
     .kind = key_kind::real,
     .offset = offsetof(stereo_settings, dtheta),
     .min = -stereo_real_limit,
     .max = stereo_real_limit,
     .control = key_control::slider,
     .control_id = stereo_rotation_slider_id,
     .label = u"Rotation: %2f\u00b0",
     .widest = u"Rotation: -10.00\u00b0",
     .to_slider = stereo_rotation_to_slider,
     .from_slider = stereo_rotation_from_slider,
     .row = 3},
    {.name = u"spacing",
     .kind = key_kind::real,
     .offset = offsetof(stereo_settings, spacing),
     .min = -stereo_real_limit,
     .max = stereo_real_limit,
     .control = key_control::slider,
     .control_id = stereo_spacing_slider_id,
     .label = u"Image Spacing: %2f%%",
     .widest = u"Image Spacing: 20.00%",
     .to_slider = stereo_spacing_to_slider,
     .from_slider = stereo_spacing_from_slider,
     .shown = stereo_shows_band,
     .label_value = stereo_percent,
     .row = 5},
    {.name = u"bgcolor",
     .kind = key_kind::color,
     .offset = offsetof(stereo_settings, background),
     .fallback = 0xFFFFFF,
     .control = key_control::swatch,
     .control_id = stereo_swatch_id,
     .label = u"Background Color:",
     .title = u"Background Color",
     .shown = stereo_shows_band,
     .row = 6},
};

void set_stereo_defaults(void *settings)
{
    auto *s = static_cast<stereo_settings *>(settings);
    set_key_defaults(s, stereo_keys, std::size(stereo_keys));
    // The caption names the role of the second input, which is the opposite of the main input's.
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, u"Right");
}

bool parse_stereo_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<stereo_settings *>(settings);
    parse_keys(s, stereo_keys, std::size(stereo_keys), count, tokens);
    // This has to follow parse_keys, since the caption depends on the right_left just read: when
    // the main input is the right image, the second one is the left.
    if (image *img = s->amount.owning_image; img && img->input_count > 0)
        set_input_caption(img, 0, s->right_left ? u"Left" : u"Right");
    return false;
}

// ---- state -----------------------------------------------------------------------------------

struct stereo_state
{
    // The left and right pointers of process_stereo may point into these buffers while the rows
    // are being made, so they are released only in free_stereo_state.
    pixel_buffer second_gray, rotated_left, rotated_right;
};

// ---- row kernel ------------------------------------------------------------------------------

struct stereo_job
{
    // The order is that of the output, not of the eyes: methods 3 and 5 put the right image first,
    // the others the left.
    const pixel_buffer *first, *second; // of the method; either may be null for 6 and 7
    int32_t method;
    // Top left corner of the window read from each source. In x and in y at least one of the two
    // is 0, as only one image gives way to a shift.
    int32_t first_x, first_y, second_x, second_y;
    // Size of the window taken from both images, and the thickness of the band in pixels.
    int32_t kw, kh, gap;
    uint8_t background[3]; // B, G, R
    bool gray_output;
};

// n pixels of a row from column x as 8-bit B, G, R (gray spread over three).
void read_stereo_rgb8(const pixel_buffer *b, int32_t x, int32_t y, int32_t n, uint8_t *out)
{
    // The caller provides 3 * n bytes in out and keeps x + n within the row.
    const uint8_t *row = b->rows[y];
    switch (b->type)
    {
    // With the gray level in all three channels, the anaglyph code needs no case of its own for
    // gray images.
    case pixel_type_gray8:
        for (int32_t i = 0; i < n; i++)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = row[x + i];
        break;
    case pixel_type_rgb24: std::memcpy(out, row + 3 * size_t(x), 3 * size_t(n)); break;
    case pixel_type_gray16:
    {
        const uint16_t *r16 = reinterpret_cast<const uint16_t *>(row) + x;
        for (int32_t i = 0; i < n; i++)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = narrow_16_to_8(r16[i]);
        break;
    }
    // This can only be 48-bit colour, because process_stereo turns away types other than the two
    // gray and two colour ones before any row is read.
    default:
    {
        const uint16_t *r16 = reinterpret_cast<const uint16_t *>(row) + 3 * size_t(x);
        for (int32_t i = 0; i < 3 * n; i++)
            out[i] = narrow_16_to_8(r16[i]);
        break;
    }
    }
}

// The result points either into the image itself or to scratch, so it must not be written through,
// and it holds only until scratch is filled again. Two rows needed together must have a scratch
// buffer each.
const uint8_t *stereo_rgb8_row(const pixel_buffer *b, int32_t x, int32_t y, int32_t n, uint8_t *scratch)
{
    if (b->type == pixel_type_rgb24)
        return b->rows[y] + 3 * size_t(x);
    read_stereo_rgb8(b, x, y, n, scratch);
    return scratch;
}

// Writes n pixels of 8-bit B, G, R into the output at column x (gray output: the first byte).
void write_stereo_pixels(uint8_t *row, bool gray, int32_t x, int32_t n, const uint8_t *bgr)
{
    // Gray output occurs only with gray sources, whose three bytes are equal, so taking the first
    // loses nothing.
    if (gray)
        for (int32_t i = 0; i < n; i++)
            row[x + i] = bgr[3 * i];
    else
        std::memcpy(row + 3 * size_t(x), bgr, 3 * size_t(n));
}

// Covers columns x to x + n - 1 and does nothing when n is 0, as with a zero spacing. Gray output
// takes the red component of the background as its level.
void fill_stereo_band(uint8_t *row, const stereo_job &job, int32_t x, int32_t n)
{
    for (int32_t i = x; i < x + n; i++)
        if (job.gray_output)
            row[i] = job.background[2];
        else
            std::memcpy(row + 3 * size_t(i), job.background, 3);
}

#if defined(__x86_64__)
// Byte shuffles of the anaglyph rows, the same in both 128-bit lanes: each lane holds sixteen
// pixels (48 bytes in three vectors).
struct anaglyph_masks
{
    // Gathers one channel of eight pixels into 16-bit lanes. Those pixels span two of the three
    // vectors, so each channel needs a shuffle of both and an OR. An index of -128 makes the
    // shuffle write zero, which keeps the OR exact and clears the upper byte of each lane.
    alignas(32) int8_t channel[3][2][2][32]; // [channel][pixels 0-7, 8-15][first, second vector]: 16-bit lanes
    // Output byte 17, for example, is byte 1 of the second vector; 17 % 3 is 2, so it is red and
    // takes the left luma of pixel 17 / 3 = 5, while the right mask gives zero there.
    alignas(32) int8_t spread[3][2][32];     // [output vector][right, left]: the lumas over B, G, R
    // The set top bit of -1 is what makes the byte blend choose the left image.
    alignas(32) int8_t red[3][32];           // [output vector]: -1 where the byte is red
};

// Built on first use; C++ initialises a local static once even if several threads arrive together,
// and the table is only read afterwards.
const anaglyph_masks &get_anaglyph_masks()
{
    static const anaglyph_masks masks = []
    {
        anaglyph_masks m{};
        for (int lane = 0; lane < 32; lane += 16)
            for (int i = 0; i < 16; i++)
            {
                for (int c = 0; c < 3; c++)
                    for (int half = 0; half < 2; half++)
                        for (int v = 0; v < 2; v++)
                        {
                            // Position of the channel byte within vector half + v. Green of pixel
                            // 5 is byte 16 of the lane's 48: for v = 0 that is 16, outside the
                            // vector, and for v = 1 it is 0, so only the second shuffle supplies
                            // it.
                            const int at = 3 * (8 * half + i / 2) + c - 16 * (half + v);
                            m.channel[c][half][v][lane + i] = i % 2 == 0 && at >= 0 && at < 16 ? int8_t(at) : -128;
                        }
                for (int u = 0; u < 3; u++)
                {
                    // Byte number within the 48 output bytes of a lane: its remainder by 3 is the
                    // channel, its quotient the pixel.
                    const int o = 16 * u + i;
                    m.spread[u][0][lane + i] = o % 3 != 2 ? int8_t(o / 3) : -128;
                    m.spread[u][1][lane + i] = o % 3 == 2 ? int8_t(o / 3) : -128;
                    m.red[u][lane + i] = o % 3 == 2 ? -1 : 0;
                }
            }
        return m;
    }();
    return masks;
}

// This is an aligned load, which faults on an address that is not a multiple of 32; the
// alignas(32) on the mask arrays is what permits it.
__attribute__((target("avx2"))) inline __m256i load_mask(const int8_t *m)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(m));
}

// 32 pixels: 16 from s in the low lanes, the next 16 in the high lanes.
__attribute__((target("avx2"))) inline void load_pixels32(const uint8_t *s, __m256i *v)
{
    // AVX2 byte shuffles do not cross the 128-bit lanes. Placing bytes 0-47 in the low lanes and
    // 48-95 in the high ones gives each lane sixteen whole pixels, so one set of masks serves
    // both.
    for (int i = 0; i < 3; i++)
        v[i] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 48 + 16 * i)), 1);
}

__attribute__((target("avx2"))) inline void store_pixels32(uint8_t *d, const __m256i *v)
{
    // Undoes the lane order of load_pixels32; plain stores of the 256-bit vectors would interleave
    // the two groups of sixteen pixels.
    for (int i = 0; i < 3; i++)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 16 * i), _mm256_castsi256_si128(v[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 48 + 16 * i), _mm256_extracti128_si256(v[i], 1));
    }
}

// The lumas of 32 pixels as bytes, in the order load_pixels32 put them.  306 r + 601 g + 117 b
// is 256 (r + 2 g) + t with t = 50 r + 89 g + 117 b below 2^16, so the luma (that sum >> 10) is
// (r + 2 g + (t >> 8)) >> 2, all in 16-bit lanes.
__attribute__((target("avx2"))) inline __m256i luma32(const __m256i *v, const anaglyph_masks &m)
{
    __m256i half_luma[2];
    for (int half = 0; half < 2; half++)
    {
        __m256i c[3];
        for (int k = 0; k < 3; k++)
            c[k] = _mm256_or_si256(_mm256_shuffle_epi8(v[half], load_mask(m.channel[k][half][0])),
                                   _mm256_shuffle_epi8(v[half + 1], load_mask(m.channel[k][half][1])));
        // The three weights add up to 256, so t is at most 256 * 255 = 65280 and fits an unsigned
        // 16-bit lane.
        const __m256i t = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(c[2], _mm256_set1_epi16(50)),
                                                            _mm256_mullo_epi16(c[1], _mm256_set1_epi16(89))),
                                           _mm256_mullo_epi16(c[0], _mm256_set1_epi16(117)));
        // For r = 200, g = 100, b = 50, t is 24750 and t >> 8 is 96, so u is 200 + 200 + 96 = 496
        // and the luma 124. The full sum, 127150 >> 10, gives 124 as well. Dropping the low bits
        // of t early cannot change a result that is rounded down anyway.
        const __m256i u =
            _mm256_add_epi16(_mm256_add_epi16(c[2], _mm256_add_epi16(c[1], c[1])), _mm256_srli_epi16(t, 8));
        half_luma[half] = _mm256_srli_epi16(u, 2);
    }
    // The pack also works within lanes, putting pixels 0-7 and 8-15 of each group side by side,
    // the order the spread masks expect. White gives u = 1020 and a luma of 255, so nothing is
    // clipped.
    return _mm256_packus_epi16(half_luma[0], half_luma[1]);
}

// Both anaglyphs of n pixels of 8-bit B, G, R, 32 at a time; returns the pixels done.
__attribute__((target("avx2"))) int32_t anaglyph_row_avx2(const uint8_t *p, const uint8_t *q, uint8_t *out,
                                                          int32_t n, bool colour)
{
    const anaglyph_masks &m = get_anaglyph_masks();
    int32_t x = 0;
    // Only whole blocks are done, so no load or store passes the end of a row. For n = 100 it
    // returns 96 and anaglyph_row finishes the last 4; below 32 it returns 0.
    for (; x + 32 <= n; x += 32)
    {
        __m256i a[3], b[3], o[3];
        load_pixels32(p + 3 * x, a);
        load_pixels32(q + 3 * x, b);
        if (colour)
            for (int u = 0; u < 3; u++)
                o[u] = _mm256_blendv_epi8(b[u], a[u], load_mask(m.red[u]));
        else
        {
            const __m256i left = luma32(a, m), right = luma32(b, m);
            for (int u = 0; u < 3; u++)
                o[u] = _mm256_or_si256(_mm256_shuffle_epi8(right, load_mask(m.spread[u][0])),
                                       _mm256_shuffle_epi8(left, load_mask(m.spread[u][1])));
        }
        store_pixels32(out + 3 * x, o);
    }
    return x;
}
#endif

// The anaglyph of a row: the colour one takes red from the left eye (p) and green and blue from
// the right (q); the black and white one the left's luma in red, the right's in green and blue.
void anaglyph_row(const uint8_t *p, const uint8_t *q, uint8_t *row, int32_t n, bool colour)
{
    int32_t x = 0;
#if defined(__x86_64__)
    // The vector functions are compiled for AVX2 whatever the rest of the program targets, so they
    // may be called only after this test; on other processors the loops below do the whole row.
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2)
        x = anaglyph_row_avx2(p, q, row, n, colour);
#endif
    // Both loops go on from x, where the vector code stopped, and must give the same values as it
    // does, or a seam would show within the row.
    if (colour)
        for (; x < n; x++)
            row[3 * x] = q[3 * x], row[3 * x + 1] = q[3 * x + 1], row[3 * x + 2] = p[3 * x + 2];
    else
        for (; x < n; x++)
        {
            // The rows are B, G, R while get_luma8 is given red first, hence the descending
            // indices.
            const uint8_t l = uint8_t(get_luma8(p[3 * x + 2], p[3 * x + 1], p[3 * x]));
            const uint8_t r = uint8_t(get_luma8(q[3 * x + 2], q[3 * x + 1], q[3 * x]));
            row[3 * x] = row[3 * x + 1] = r, row[3 * x + 2] = l;
        }
}

// Makes output rows first to last, both included. Each call has its own scratch rows and otherwise
// only reads the job, so strips do not depend on each other. A nonzero return means failure or a
// stop.
uint8_t stereo_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const stereo_job &job = *static_cast<const stereo_job *>(data);
    const int32_t kw = job.kw;
    // One row of kw pixels for each source. The nothrow form turns a lack of memory into the
    // return value 1 instead of an exception.
    std::unique_ptr<uint8_t[]> a(new (std::nothrow) uint8_t[3 * size_t(kw)]);
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[3 * size_t(kw)]);
    if (!a || !b)
        return 1;
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *row = output->rows[y];
        switch (job.method)
        {
        // With kw = 940 and gap = 20 the first image fills columns 0-939, the band 940-959 and the
        // second image 960-1899, which is the whole width of 2 * kw + gap that process_stereo
        // allocated.
        case 2:
        case 3:
            read_stereo_rgb8(job.first, job.first_x, y + job.first_y, kw, a.get());
            read_stereo_rgb8(job.second, job.second_x, y + job.second_y, kw, b.get());
            write_stereo_pixels(row, job.gray_output, 0, kw, a.get());
            fill_stereo_band(row, job, kw, job.gap);
            write_stereo_pixels(row, job.gray_output, kw + job.gap, kw, b.get());
            break;
        case 4:
        case 5:
            // With kh = 500 and gap = 20, rows 0-499 come from the first image and 500-519 are
            // band; row 520 is row 0 of the second window.
            if (y < job.kh)
            {
                read_stereo_rgb8(job.first, job.first_x, y + job.first_y, kw, a.get());
                write_stereo_pixels(row, job.gray_output, 0, kw, a.get());
            }
            else if (y < job.kh + job.gap)
                fill_stereo_band(row, job, 0, kw);
            else
            {
                read_stereo_rgb8(job.second, job.second_x, y - job.kh - job.gap + job.second_y, kw, b.get());
                write_stereo_pixels(row, job.gray_output, 0, kw, b.get());
            }
            break;
        case 6:
            read_stereo_rgb8(job.first, job.first_x, y + job.first_y, kw, a.get());
            write_stereo_pixels(row, job.gray_output, 0, kw, a.get());
            break;
        case 7:
            read_stereo_rgb8(job.second, job.second_x, y + job.second_y, kw, b.get());
            write_stereo_pixels(row, job.gray_output, 0, kw, b.get());
            break;
        // Methods 0 and 1. Neither swaps the images, so first is the left eye and second the
        // right, as anaglyph_row requires.
        default:
        {
            // 8-bit colour rows are read where they lie; other types are brought to it first.
            const uint8_t *p = stereo_rgb8_row(job.first, job.first_x, y + job.first_y, kw, a.get());
            const uint8_t *q = stereo_rgb8_row(job.second, job.second_x, y + job.second_y, kw, b.get());
            anaglyph_row(p, q, row, kw, job.method == 1);
            break;
        }
        }
        // Passes a nonzero progress result straight back, leaving the remaining rows of the strip
        // unwritten.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// ---- process ---------------------------------------------------------------------------------

bool stereo_fail(transformation_run *run, const char16_t *message)
{
    if (run->img)
        copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return true;
}

// A shift of fraction f of the diagonal d in pixels, within +-limit (beyond it nothing is kept).
bool stereo_pixels(double d, double f, double limit, int32_t *pixels)
{
    const double v = d * f;
    // Written as a negated comparison so that a NaN, for which each comparison is false, is
    // refused too. Testing before the rounding also keeps huge values away from the conversion to
    // an integer.
    if (!(std::fabs(v) <= limit))
        return true;
    *pixels = round_to_int(v);
    return false;
}

// Settles which image is left and which right, checks that they match, rotates them if asked, and
// reduces the settings to a stereo_job of pixel positions that stereo_rows can follow without
// further checks. Returns 0 on success.
uint8_t process_stereo(transformation_run *run)
{
    auto *s = static_cast<stereo_settings *>(run->settings);
    auto *st = static_cast<stereo_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    if (!in || !has_pixels(in))
        return 1;
    const pixel_buffer *extra = run->img && run->img->input_count > 0 ? get_input_pixel_buffer(run->img, 0) : nullptr;
    // Without a second image the input goes through unchanged instead of failing.
    if (!extra || !has_pixels(extra))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // The main input gets this conversion through convert_input in stereo_steps. The second needs
    // it here, or a bilevel pair would fail the comparison of types below.
    const pixel_buffer *other = promote_bilevel_to_gray(extra, &st->second_gray);
    if (!other)
        return 1;
    const pixel_buffer *left = s->right_left ? other : in, *right = s->right_left ? in : other;
    // The rows of both images are read with one window size, and the type of the left one later
    // stands for both, so size and type must agree.
    if (left->width != right->width || left->height != right->height)
        return stereo_fail(run, u"Left and right images must have the same dimensions");
    if (left->type != right->type)
        return stereo_fail(run, u"Left and right images must have the same type");
    if (!is_same_profile(left->profile, left->profile_size, right->profile, right->profile_size))
        return stereo_fail(run, u"Left and right images must have the same profile");
    // Measured before any rotation, so changing the angle does not change the offsets or the band.
    const double diagonal = std::hypot(double(left->width), double(left->height));
    int32_t ox = 0, oy = 0, gap = 0;
    // A negative spacing counts as no band. A NaN is not below 0, so it reaches stereo_pixels and
    // is refused there.
    if (stereo_pixels(diagonal, s->dx, left->width, &ox) || stereo_pixels(diagonal, s->dy, left->height, &oy) ||
        stereo_pixels(diagonal, s->spacing < 0 ? 0 : s->spacing, 2 * diagonal, &gap))
        return stereo_fail(run, u"The offsets leave no part of the images");
    const bool gray = left->type == pixel_type_gray8 || left->type == pixel_type_gray16;
    if (!gray && left->type != pixel_type_rgb24 && left->type != pixel_type_rgb48)
        return stereo_fail(run, u"Illegal input image type");
    // With equal channels the two anaglyphs come out the same. This changes the setting itself,
    // not only the job.
    if (gray && s->method == 1)
        s->method = 0;
    // A number outside 0 to 7 is taken as the black and white anaglyph.
    const int32_t method = s->method >= 0 && s->method <= 7 ? s->method : 0;
    // Skipped for an angle of 0, which leaves the source pixels as they are. A nonzero return from
    // rotate_image ends the run.
    if (s->dtheta != 0)
    {
        if (!std::isfinite(s->dtheta) || rotate_image(left, &st->rotated_left, s->dtheta, level_trim) ||
            rotate_image(right, &st->rotated_right, -s->dtheta, level_trim))
            return 1;
        left = &st->rotated_left, right = &st->rotated_right;
    }
    stereo_job job{};
    job.method = method;
    // Uses the width after rotation. With a width of 1000 and ox = 30, kw is 940: the first image
    // is read from columns 30-969 and the second from 0-939, both inside the image.
    job.kw = left->width - 2 * std::abs(ox);
    job.kh = left->height - 2 * std::abs(oy);
    if (job.kw < 1 || job.kh < 1)
        return stereo_fail(run, u"The offsets leave no part of the images");
    job.gap = gap;
    const bool swapped = method == 3 || method == 5;
    job.first = swapped ? right : left;
    job.second = swapped ? left : right;
    // A positive offset moves the start of the first window and a negative one that of the second,
    // so a start is never below 0.
    job.first_x = ox > 0 ? ox : 0, job.first_y = oy > 0 ? oy : 0;
    job.second_x = ox < 0 ? -ox : 0, job.second_y = oy < 0 ? -oy : 0;
    job.background[0] = uint8_t(s->background[2]), job.background[1] = uint8_t(s->background[1]);
    job.background[2] = uint8_t(s->background[0]);
    // An anaglyph needs separate red and cyan even when its sources are gray, so methods 0 and 1
    // give colour output.
    job.gray_output = gray && method >= 2;
    // Every output pixel is written: the output may take a block freed lately.
    int64_t width = job.kw, height = job.kh;
    // Computed in 64 bits, since two windows and a band can pass the 32-bit range; the check below
    // runs before the values are narrowed.
    if (method == 2 || method == 3)
        width = 2 * int64_t(job.kw) + gap;
    if (method == 4 || method == 5)
        height = 2 * int64_t(job.kh) + gap;
    if (width > std::numeric_limits<int32_t>::max() || height > std::numeric_limits<int32_t>::max() ||
        alloc_output_sized_like(in, int32_t(width), int32_t(height), run->output,
                                job.gray_output ? pixel_type_gray8 : pixel_type_rgb24))
        return 1;
    // The job lives on this function's stack, so the strips must be finished before it returns.
    // The row function takes its sources from the job, not from the input passed here.
    return run_strips(stereo_rows, u"Stereo", in, run->output, &job, 1);
}

void free_stereo_state(transformation_run *run)
{
    auto *st = static_cast<stereo_state *>(run->state);
    free_pixel_buffer(&st->second_gray);
    free_pixel_buffer(&st->rotated_left);
    free_pixel_buffer(&st->rotated_right);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps stereo_steps = {
    .command = u"stereo",
    .title = u"Stereo",
    .settings_size = sizeof(stereo_settings),
    .state_size = sizeof(stereo_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_stereo_defaults,
    .parse_keys = parse_stereo_keys,
    .process = process_stereo,
    .free_state = free_stereo_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int stereo_types = (1 << pixel_type_bilevel) | (1 << pixel_type_gray8) | (1 << pixel_type_rgb24) |
                             (1 << pixel_type_gray16) | (1 << pixel_type_rgb48);

stereo_settings *stereo_settings_of(transformation_window *w)
{
    return static_cast<stereo_settings *>(w->run.settings);
}

// Null both when the image has no input slot and when the slot is empty.
image *stereo_second_image(transformation_window *w)
{
    return w->run.img && w->run.img->input_count > 0 ? w->run.img->inputs[0] : nullptr;
}

// Brings labels, check box and caption into line with right_left. It changes no setting, so it can
// be called after any change.
void show_stereo_roles(transformation_window *w)
{
    const bool swapped = stereo_settings_of(w)->right_left != 0;
    HWND select = GetDlgItem(w->window, stereo_select_id);
    set_image_select_labels(select, swapped ? u"Left Image:" : u"Right Image:", swapped ? u"Left Image" : u"Right Image");
    CheckDlgButton(w->window, stereo_swap_check_id, swapped ? BST_CHECKED : BST_UNCHECKED);
    if (w->run.img && w->run.img->input_count > 0)
        set_input_caption(w->run.img, 0, swapped ? u"Left" : u"Right");
}

int create_stereo_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    // Made with the labels for an unswapped pair; show_stereo_roles at the end corrects them when
    // right_left is set.
    HWND select = create_image_select(x, y, w->window, w->run.img, u"Right Image:", u"Right Image", -1, -1, -1,
                                      stereo_select_id, 2, stereo_types, -1, -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, -1, -1, -1, stereo_second_image(w));
    RECT r{};
    // The selector's real size is known only once it exists, and the check box and the rows below
    // are placed from it.
    GetWindowRect(select, &r);
    const int select_width = r.right - r.left, select_height = r.bottom - r.top;
    // BS_CHECKBOX does not change its own mark when clicked; stereo_control_message flips
    // right_left and show_stereo_roles then sets the mark.
    CreateWindowExW(0, u"BUTTON", u"Swap Images", WS_CHILD | WS_VISIBLE | BS_CHECKBOX, x + select_width + w->font.spacing,
                    y + (select_height - w->font.button_size) / 2, 8 * w->font.button_size, w->font.button_size,
                    w->window, HMENU(intptr_t(stereo_swap_check_id)), nullptr, nullptr);
    y += select_height + w->font.spacing;
    int keys_width = 0;
    y += create_schema_controls<stereo_keys>(w, x, y, &keys_width);
    *width = keys_width > select_width + 9 * w->font.button_size ? keys_width : select_width + 9 * w->font.button_size;
    show_stereo_roles(w);
    return y - top;
}

// Used when settings or inputs change other than through these controls: each one is set again
// from the current state.
void refresh_stereo_controls(transformation_window *w)
{
    show_schema_controls<stereo_keys>(w);
    set_image_select_choice(GetDlgItem(w->window, stereo_select_id), -1, -1, -1, stereo_second_image(w));
    show_stereo_roles(w);
}

bool stereo_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    stereo_settings *s = stereo_settings_of(w);
    if (message == WM_COMMAND && LOWORD(wparam) == stereo_swap_check_id)
    {
        // Swapping only exchanges the roles; inputs[0] and the main input stay where they are.
        s->right_left = !s->right_left;
        show_stereo_roles(w);
        return true;
    }
    if (message == image_select_changed_message && wparam == stereo_select_id)
    {
        int r = -1, g = -1, b = -1;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, stereo_select_id), &r, &g, &b, &chosen);
        if (w->run.img && w->run.img->input_count > 0)
        {
            // Stored before the calls below, which are given the image and have to find the new
            // input in it.
            w->run.img->inputs[0] = chosen;
            show_stereo_roles(w);
            apply_input_change(w->window, w->run.img, 0, chosen != nullptr);
        }
        return true;
    }
    // There is no return here, so the message still reaches take_schema_message after the selector
    // is updated.
    if (message == input_removed_message)
        set_image_select_choice(GetDlgItem(w->window, stereo_select_id), -1, -1, -1, stereo_second_image(w));
    // A new method can bring in or remove the band, so the controls that depend on
    // stereo_shows_band are laid out again.
    if (message == popup_list_changed_message && take_schema_message<stereo_keys>(w, message, wparam, lparam))
    {
        show_schema_controls<stereo_keys>(w);
        return true;
    }
    return take_schema_message<stereo_keys>(w, message, wparam, lparam);
}

// The background's picker goes with the image.
bool stereo_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    if (message == image_deselected_message)
        close_color_swatch_picker(GetDlgItem(w->window, stereo_swatch_id));
    return false;
}

const input_toggle_look stereo_toggle = {
    .bitmaps = {u"L.bmp", u"R.bmp"},
    .tips = {u"Display Left) Image", u"Display Right Image"},
    .named_tip = u"Display Right Image (%s)",
    .preview_shows_main_input = 1,
};

const transformation_window_steps stereo_window = {
    .steps = &stereo_steps,
    .class_name = u"stereo",
    .help_topic = 1430,
    .same_size = 0,
    .extra_input_count = 1,
    .sync_scroll_toggle = 1,
    .has_amount = 0,
    .reset_clears_inputs = 1,
    .write_keys = write_schema_keys<stereo_keys>,
    .create_controls = create_stereo_controls,
    .refresh_controls = refresh_stereo_controls,
    .control_message = stereo_control_message,
    .window_message = stereo_window_message,
    .input_toggle = &stereo_toggle,
};

} // namespace

// The link to the rest of the program: stereo_window points to stereo_steps, and through the two
// tables the functions above are reached.
TRANSFORMATION_DESCRIPTOR(stereo) = describe<stereo_window>(menu_stereo);
