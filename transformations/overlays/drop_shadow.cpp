// Drop Shadow: a soft shadow cast by the object its mask marks, moved by an offset in a
// direction, blurred, cut away under the object, and blended in a colour by a transparency.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "controls/color_swatch.h"
#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/drop_shadow.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/malloc_block.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/blur_engine.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/row_vector_limit.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct drop_shadow_transform_settings
{
    amount_settings shadow_mask; // only its mask is used
    double offset;               // pixels
    double angle;                // degrees: 0 up, 90 right, 180 down
    double transparency;         // percent
    int32_t radius;              // blur radius, pixels
    int32_t red, green, blue;
};

// The settings block is the struct itself, with settings_size in drop_shadow_steps giving its
// size, so the cast needs no offset.
drop_shadow_transform_settings *shadow_settings_of(void *settings)
{
    return static_cast<drop_shadow_transform_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

double shadow_angle_from_slider(int position)
{
    // The full range of positions is one turn, so a quarter of slider_scale is 90 degrees.
    return position * 360.0 / slider_scale;
}
int shadow_radius_to_slider(double radius)
{
    // Position slider_scale stands for 100 pixels, the max of the radius row; a change of that max
    // has to be made here and in the reverse function too.
    return int(radius * slider_scale / 100);
}
double shadow_radius_from_slider(int position)
{
    // The division is done in integers before the conversion to double, so the slider yields whole
    // pixels, rounded down.
    return double(position * 100 / slider_scale);
}

// Read and written by hand (their order is the line's); the rows make the sliders.
constexpr setting_key shadow_slider_keys[] = {
    {.name = u"offset", .kind = key_kind::real, .offset = offsetof(drop_shadow_transform_settings, offset),
     .min = 0, .max = 200, .fallback = 10, .control = key_control::slider, .control_id = 102,
     .label = u"Offset: %2f pixels", .widest = u"Offset: 200.00 pixels"},
    {.name = u"transparency", .kind = key_kind::real,
     .offset = offsetof(drop_shadow_transform_settings, transparency), .min = 0, .max = 100, .fallback = 50,
     .control = key_control::slider, .control_id = 106, .label = u"Transparency: %2f%%",
     .widest = u"Transparency: 100.00%"},
    {.name = u"radius", .offset = offsetof(drop_shadow_transform_settings, radius), .min = 0, .max = 100,
     .fallback = 6, .control = key_control::slider, .control_id = 104, .label = u"Blur Radius: %d pixels",
     .widest = u"Blur Radius: 100 pixels", .to_slider = shadow_radius_to_slider,
     .from_slider = shadow_radius_from_slider},
};

// Offset, transparency and radius repeat the fallback values in shadow_slider_keys, so the two
// places should be changed together. The angle and the colour are not in that table.
void set_drop_shadow_defaults(void *settings)
{
    drop_shadow_transform_settings *s = shadow_settings_of(settings);
    s->offset = 10;
    s->angle = 135;
    s->transparency = 50;
    s->radius = 6;
    s->red = s->green = s->blue = 0;
}

// Missing or bad keys keep their values; nothing is held to a range here.
bool parse_drop_shadow_keys(void *settings, int count, const char16_t *const *tokens)
{
    drop_shadow_transform_settings *s = shadow_settings_of(settings);
    parse_amount_settings(count, tokens, u"shadow_mask", &s->shadow_mask);
    get_color_arg(count, tokens, u"color", &s->red, &s->green, &s->blue);
    get_double_arg(count, tokens, u"angle", &s->angle);
    get_double_arg(count, tokens, u"offset", &s->offset);
    get_double_arg(count, tokens, u"transparency", &s->transparency);
    // A negative radius is accepted here and refused later by process_drop_shadow, while one above
    // blur_max_radius is limited when the shadow is made.
    get_int_arg(count, tokens, u"radius", &s->radius);
    return false;
}

// Writes the keys that parse_drop_shadow_keys reads, followed by the run's display, sync_scroll
// and auto_preview values.
int write_drop_shadow_line(const transformation_window *w, char16_t *out, size_t size)
{
    drop_shadow_transform_settings *s = shadow_settings_of(w->run.settings);
    begin_c_number_format();
    char16_t mask[amount_settings_text_size];
    // The mask settings are first turned into text of their own, inside the same C number format
    // section, and then inserted as one piece.
    format_amount_settings(mask, &s->shadow_mask);
    // The colour is packed with red in the low byte, so 255, 128, 0 is written as 80ff.
    const int n = format_text_c(out, size,
                                u"drop_shadow 0 shadow_mask %s offset %4f angle %4f transparency %4f radius %d "
                                u"color %x display %d sync_scroll %d auto_preview %d",
                                mask, s->offset, s->angle, s->transparency, s->radius,
                                (s->red & 255) | (s->green & 255) << 8 | (s->blue & 255) << 16, w->run.display,
                                w->run.sync_scroll, w->run.auto_preview);
    end_c_number_format();
    return n;
}

// ---- preparation -----------------------------------------------------------------------------

// The shadow strength 0..255 of every pixel, kept while the offset, angle, radius and mask stay.
struct drop_shadow_state
{
    // Colour and transparency are not among the kept keys because they enter only in the final
    // blend, so changing them reuses this image. When it has no pixels the other fields mean
    // nothing.
    pixel_buffer shadow_image;
    double offset, angle;
    int32_t radius;
    // Stands for the mask's pixels, so a mask edited in place is noticed as well as another mask
    // being chosen.
    uint64_t mask_hash;
};

// Four interleaved chains over the row's words, so that no chain waits on one multiply after
// another; the value is only compared with the next run's.
uint64_t hash_shadow_mask(const pixel_buffer *mask)
{
    constexpr uint64_t prime = 1099511628211ull;
    // Width and height go into the seed, so the same bytes arranged as 10 by 20 and as 20 by 10
    // start from different values.
    uint64_t h[4] = {14695981039346656037ull ^ uint64_t(mask->width) << 32 ^ uint64_t(mask->height), 1, 2, 3};
    // Counts only the bytes that hold pixels; anything beyond them in a row is not hashed and
    // cannot force a new shadow.
    const size_t bytes = size_t(mask->width) * (mask->type == pixel_type_gray16 ? 2 : 1);
    for (int32_t y = 0; y < mask->height; y++)
    {
        const uint8_t *row = mask->rows[y];
        size_t i = 0;
        // Each step takes 32 bytes, 8 for each chain. A row of 100 bytes takes three steps and
        // leaves 4 bytes for the loop below.
        for (; i + 32 <= bytes; i += 32)
            for (int j = 0; j < 4; j++)
            {
                uint64_t v;
                // Copying the word out avoids both an unaligned read and a read through a pointer
                // of the wrong type.
                std::memcpy(&v, row + i + 8 * j, 8);
                h[j] = (h[j] ^ v) * prime;
            }
        for (; i < bytes; i++)
            h[0] = (h[0] ^ row[i]) * prime;
    }
    // The chains are folded one after another with a multiply between them, so swapping the
    // contents of two chains changes the result.
    return ((h[0] * prime ^ h[1]) * prime ^ h[2]) * prime ^ h[3];
}

// Releases the pixels only; the state block itself is not freed here. A run without state is
// passed over.
void free_drop_shadow_state(transformation_run *run)
{
    if (auto *st = static_cast<drop_shadow_state *>(run->state))
        free_pixel_buffer(&st->shadow_image);
}

// The mask as 8-bit values: a 16-bit mask converted into bytes, an 8-bit one used as it is.
bool get_mask_bytes(const pixel_buffer *mask, pixel_buffer *bytes, const pixel_buffer **m8)
{
    *m8 = mask;
    // Nothing is allocated in this case and m8 points at the caller's mask. The caller must
    // therefore free bytes and not m8.
    if (mask->type == pixel_type_gray8)
        return false;
    // On failure m8 still points at the 16-bit mask, so it must not be used as bytes after a true
    // result.
    if (alloc_pixel_buffer_for_overwrite(bytes, pixel_type_gray8, mask->width, mask->height, 0))
        return true;
    for (int32_t y = 0; y < mask->height; y++)
    {
        const auto *in = reinterpret_cast<const uint16_t *>(mask->rows[y]);
        for (int32_t x = 0; x < mask->width; x++)
            bytes->rows[y][x] = bit_depth_16_to_8[in[x]];
    }
    *m8 = bytes;
    return false;
}

// The mask moved by dx columns and dy rows into every pixel of moved, zero where nothing lands;
// moved may be a reused block, so each row is written whole.
void shift_mask_rows(const pixel_buffer *mask, pixel_buffer *moved, int dx, int dy)
{
    const int32_t width = mask->width, height = mask->height;
    // first to last is the part of a row that receives mask pixels. For width 100, dx 7 gives 7 to
    // 100 and dx -7 gives 0 to 93; dx 150 gives 100 to 100, which is empty.
    const int32_t first = std::clamp(dx, 0, width), last = std::clamp(width + dx, 0, width);
    for (int32_t y = 0; y < height; y++)
    {
        uint8_t *out = moved->rows[y];
        const int32_t from = y - dy;
        // Covers rows whose source lies outside the mask and shifts as wide as the mask or wider.
        // Leaving early also avoids forming a source pointer outside the row.
        if (from < 0 || from >= height || first >= last)
        {
            std::memset(out, 0, size_t(width));
            continue;
        }
        // The three pieces together cover exactly the width: zeroes, copied pixels, zeroes. With
        // dx 7 and width 100 they are 7, 93 and 0 bytes.
        std::memset(out, 0, size_t(first));
        std::memcpy(out + first, mask->rows[from] + (first - dx), size_t(last - first));
        std::memset(out + last, 0, size_t(width - last));
    }
}

// shadow * (255 - object) / 255 rounded down, in 16-bit steps: the floor of n / 255 is
// (n + 1 + ((n + 1 + (n >> 8)) >> 8)) >> 8 for every n up to 255 * 255.
PIXEL_LOOP_CLONES void knock_out_object(uint8_t *__restrict shadow, const uint8_t *__restrict object, int32_t n)
{
    for (int32_t x = 0; x < n; x++)
    {
        // The product is at most 65025, and adding 1 and its high byte still stays within 16 bits.
        // Shadow 200 under object 128 gives 200 * 127 = 25400, then t = 25500 and the result 99,
        // the floor of 99.6.
        const uint16_t v = uint16_t(shadow[x] * (255 - object[x]));
        const uint16_t t = uint16_t(v + 1 + (v >> 8));
        shadow[x] = uint8_t(uint16_t(v + 1 + (t >> 8)) >> 8);
    }
}

// The shadow is changed in place, while the object is the mask before it was moved.
struct knock_out_job
{
    pixel_buffer *shadow;
    const pixel_buffer *object;
};

// Each call changes just the rows first to last, both included, so calls with separate ranges do
// not touch each other's pixels.
uint8_t knock_out_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const knock_out_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        knock_out_object(job->shadow->rows[y], job->object->rows[y], job->shadow->width);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Moves the mask, blurs it and knocks the object out.  True on failure.
bool make_shadow_image(const drop_shadow_transform_settings *s, const pixel_buffer *mask, pixel_buffer *shadow)
{
    // The old shadow goes first. After a failure the image is then empty, and process_drop_shadow
    // builds it again on the next run instead of reusing an outdated one.
    free_pixel_buffer(shadow);
    const double a = s->angle * std::numbers::pi / 180;
    // Angle 0 moves toward higher row numbers and 90 toward higher columns. The defaults, 135
    // degrees and 10 pixels, give 7.07 and -7.07, so dx is 7 and dy is -7.
    const int dx = round_to_int(std::sin(a) * s->offset), dy = round_to_int(std::cos(a) * s->offset);
    pixel_buffer converted{}, moved{};
    // Frees both temporary buffers on each way out of the function. The converted one stays empty
    // when the mask already has 8 bits.
    struct holder
    {
        pixel_buffer *a, *b;
        ~holder()
        {
            free_pixel_buffer(a);
            free_pixel_buffer(b);
        }
    } owned{&converted, &moved};
    const pixel_buffer *m8 = nullptr;
    // The order matters: m8 is set by the first call, and the second reads its size only if the
    // first succeeded.
    if (get_mask_bytes(mask, &converted, &m8) ||
        alloc_pixel_buffer_for_overwrite(&moved, pixel_type_gray8, m8->width, m8->height, 0))
        return true;
    shift_mask_rows(m8, &moved, dx, dy);
    // The blur comes after the move and before the cut, so the shadow is soft on the outside while
    // its edge at the object follows the mask unblurred.
    if (blur_two_pass(&moved, shadow, std::clamp(s->radius, 0, blur_max_radius), blur_all_channels, false, false))
        return true;
    // Cuts with m8, the mask in its original place, and not with the moved copy.
    knock_out_job job{shadow, m8};
    if (run_rows(get_processor_count(), knock_out_rows, nullptr, m8->width, m8->height, m8->height, true, false,
                 false, &job))
    {
        // A stopped or failed run may have cut only some of the rows. Dropping the image keeps it
        // from being taken for a finished shadow later.
        free_pixel_buffer(shadow);
        return true;
    }
    return false;
}

// ---- row kernel ------------------------------------------------------------------------------

struct shadow_blend_job
{
    // Borrowed from the run's state, one byte per pixel and the same size as the image. It must
    // not be rebuilt while the strips run.
    const pixel_buffer *shadow;
    int w;         // opacity 0..255
    int color[3];  // B, G, R at the output's depth
};

// Both blends move a sample toward the colour by the same sign, so each output is the sample plus
// or minus its distance d to the colour scaled twice: by the shadow s, then by the opacity w.
// 8-bit rows round each product as mix8_table does, (x + 1 + (x >> 8)) >> 8 of x = d * s + 127,
// which stays below 65536 and so fits 16-bit lanes.  16-bit rows truncate as mix8 does, with
// the floor(n / 255) below, exact for every n up to 65535 * 255 (it first fails at 2^24 - 1).
inline uint32_t shadow_floor_255(uint32_t n)
{
    // A division by 255 made of additions and shifts: 509 gives 1 and 510 gives 2.
    return (n + 1 + ((n + 1 + (n >> 8)) >> 8)) >> 8;
}

// in, out, s and k each hold n entries, one per sample and not per pixel. The caller spreads the
// shadow and repeats the colour beforehand, so this loop needs no notion of channels.
PIXEL_LOOP_CLONES void blend_shadow_samples8(const uint8_t *__restrict in, uint8_t *__restrict out,
                                             const uint8_t *__restrict s, const uint8_t *__restrict k, int32_t n,
                                             uint16_t w)
{
    for (int32_t i = 0; i < n; i++)
    {
        const uint8_t v = in[i], c = k[i];
        // The distance is taken without a sign, which keeps the arithmetic unsigned; the last line
        // puts the direction back.
        const uint16_t d = uint16_t(v > c ? v - c : c - v);
        // Worked through with v 200, c 0, s 255 and w 128: x is 51127 and p is 200, then y is
        // 25727 and q is 100, so the output is 100.
        const uint16_t x = uint16_t(d * s[i] + 127);
        const uint16_t p = uint16_t(uint16_t(x + 1 + (x >> 8)) >> 8);
        const uint16_t y = uint16_t(p * w + 127);
        const uint8_t q = uint8_t(uint16_t(y + 1 + (y >> 8)) >> 8);
        // s and w are at most 255, so q cannot exceed d. The result lies between the sample and
        // the colour and cannot wrap around.
        out[i] = uint8_t(v > c ? v - q : v + q);
    }
}

// The 16-bit form of the same blend, with the same demands on its arrays.
PIXEL_LOOP_CLONES void blend_shadow_samples16(const uint16_t *__restrict in, uint16_t *__restrict out,
                                              const uint8_t *__restrict s, const uint16_t *__restrict k, int32_t n,
                                              uint32_t w)
{
    for (int32_t i = 0; i < n; i++)
    {
        const uint32_t v = in[i], c = k[i];
        const uint32_t d = v > c ? v - c : c - v;
        // Each product is at most 65535 * 255, which fits 32 bits and the exact range of
        // shadow_floor_255. With v 40000, c 0, s 255 and w 128 the inner step gives 40000 and q is
        // 20078, so the output is 19922.
        const uint32_t q = shadow_floor_255(shadow_floor_255(d * s[i]) * w);
        out[i] = uint16_t(v > c ? v - q : v + q);
    }
}

// Spreads each of n values over three neighbouring entries.
template<typename T>
void spread_samples(const T *__restrict in, T *__restrict out, int32_t n)
{
    for (int32_t x = 0; x < n; x++)
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
}

#if defined(__x86_64__)
// Sixteen bytes into forty-eight a step, three byte shuffles of one load; returns the bytes done.
__attribute__((target("ssse3"))) int32_t spread_bytes_ssse3(const uint8_t *__restrict in, uint8_t *__restrict out,
                                                             int32_t n)
{
    // Output byte i comes from input byte i / 3. The three rows serve output bytes 0 to 15, 16 to
    // 31 and 32 to 47, so the second begins with 16 / 3 = 5. The alignment is needed by the
    // aligned loads below.
    alignas(16) static constexpr uint8_t order[3][16] = {
        {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5},
        {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
        {10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15},
    };
    const __m128i o0 = _mm_load_si128(reinterpret_cast<const __m128i *>(order[0]));
    const __m128i o1 = _mm_load_si128(reinterpret_cast<const __m128i *>(order[1]));
    const __m128i o2 = _mm_load_si128(reinterpret_cast<const __m128i *>(order[2]));
    int32_t x = 0;
    // Runs only while 16 input bytes remain, so it neither reads past n nor writes past 3 * n. For
    // n 100 it returns 96 and leaves four bytes to the caller.
    for (; x + 16 <= n; x += 16)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x), _mm_shuffle_epi8(v, o0));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x + 16), _mm_shuffle_epi8(v, o1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x + 32), _mm_shuffle_epi8(v, o2));
    }
    return x;
}
#endif

// Gives the same result as spread_samples; the vector version only takes over the part of the row
// it can do in whole steps.
void spread_bytes(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t n)
{
    int32_t done = 0;
#if defined(__x86_64__)
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool has_ssse3 = __builtin_cpu_supports("ssse3");
    if (has_ssse3 && row_vectors_allowed(256))
        done = spread_bytes_ssse3(in, out, n);
#endif
    // Finishes the remainder, or does the whole row when the vector version was not used and done
    // is still 0.
    spread_samples(in + done, out + 3 * done, n - done);
}

// One scratch block per band: the colour of every sample of a row, and for three-channel output
// the shadow spread over the samples and a gray input spread likewise.
template<typename T, int in_channels, int out_channels>
uint8_t blend_shadow_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                          int32_t last, const shadow_blend_job &job)
{
    const int32_t width = in->width;
    // For three-channel output this is three per pixel, and it is the length passed to the blend
    // loops.
    const size_t samples = size_t(width) * out_channels;
    // Room for two arrays of T and one of bytes, each with one entry per sample, plus 64 bytes. A
    // row of 1000 RGB pixels at 16 bits needs 3000 * 5 + 64 = 15064 bytes.
    std::unique_ptr<uint8_t, free_deleter> block(static_cast<uint8_t *>(
        std::malloc(samples * (2 * sizeof(T) + 1) + 64)));
    if (!block)
        return 1;
    // The T arrays come first and the byte array last, so the 16-bit entries stay aligned whatever
    // the row length.
    T *colour = reinterpret_cast<T *>(block.get());
    T *gray_spread = colour + samples;
    uint8_t *shadow_spread = reinterpret_cast<uint8_t *>(gray_spread + samples);
    // The colour is the same for each row, so it is laid out once per call. A gray output uses a
    // single entry, which is enough because gray is kept only for a colour with equal parts.
    for (size_t i = 0; i < samples; i++)
        colour[i] = T(out_channels == 1 ? job.color[2] : job.color[i % 3]);
    for (int32_t y = first; y <= last; y++)
    {
        const T *samples_in = reinterpret_cast<const T *>(in->rows[y]);
        const uint8_t *shadow = job.shadow->rows[y];
        // Of the combinations used, only gray input with colour output differs here. samples_in is
        // pointed at the spread copy, and the input row itself is not changed.
        if constexpr (in_channels != out_channels)
        {
            spread_samples(samples_in, gray_spread, width);
            samples_in = gray_spread;
        }
        // The shadow has one byte per pixel while the blend wants one per sample, so each byte is
        // repeated for B, G and R.
        if constexpr (out_channels == 3)
        {
            spread_bytes(shadow, shadow_spread, width);
            shadow = shadow_spread;
        }
        T *samples_out = reinterpret_cast<T *>(out->rows[y]);
        // The sample type picks the kernel at compile time; both get the row as one flat run of
        // samples.
        if constexpr (sizeof(T) == 1)
            blend_shadow_samples8(samples_in, samples_out, shadow, colour, int32_t(samples), uint16_t(job.w));
        else
            blend_shadow_samples16(samples_in, samples_out, shadow, colour, int32_t(samples), uint32_t(job.w));
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Turns the runtime pixel types into template arguments. RGB input with gray output has no branch
// of its own, because process_drop_shadow chooses gray only for gray input.
uint8_t blend_shadow_strip(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                           int32_t last, void *data)
{
    const shadow_blend_job &job = *static_cast<const shadow_blend_job *>(data);
    const bool gray_in = in->type == pixel_type_gray8 || in->type == pixel_type_gray16;
    const bool gray_out = out->type == pixel_type_gray8 || out->type == pixel_type_gray16;
    // The input's depth alone decides T, since the output is allocated at the same depth.
    if (in->type == pixel_type_gray8 || in->type == pixel_type_rgb24)
    {
        if (gray_out)
            return blend_shadow_rows<uint8_t, 1, 1>(progress, in, out, first, last, job);
        return gray_in ? blend_shadow_rows<uint8_t, 1, 3>(progress, in, out, first, last, job)
                       : blend_shadow_rows<uint8_t, 3, 3>(progress, in, out, first, last, job);
    }
    if (gray_out)
        return blend_shadow_rows<uint16_t, 1, 1>(progress, in, out, first, last, job);
    return gray_in ? blend_shadow_rows<uint16_t, 1, 3>(progress, in, out, first, last, job)
                   : blend_shadow_rows<uint16_t, 3, 3>(progress, in, out, first, last, job);
}

// ---- process ---------------------------------------------------------------------------------

void set_shadow_error(transformation_run *run, const char16_t *text)
{
    // A run may have no image record, and then the reason is dropped while the caller still
    // returns failure.
    if (run->img)
        copy_text_limited(run->img->error_text, text, image_text_size - 1);
}

// Validates the input, leaves early when there is nothing to draw, renews the kept shadow image if
// needed, and then blends it into a new output. A nonzero result means failure.
uint8_t process_drop_shadow(transformation_run *run)
{
    const drop_shadow_transform_settings *s = shadow_settings_of(run->settings);
    auto *st = static_cast<drop_shadow_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        set_shadow_error(run, u"Illegal input image type");
        return 1;
    }
    const pixel_buffer *mask = get_amount_mask_image(&s->shadow_mask);
    // A mask without pixels is treated like no mask at all, which leads to the plain copy below.
    if (mask && !has_pixels(mask))
        mask = nullptr;
    // In hundredths of 255 so that 50% is exactly 127.5.
    const int w = 255 - clamp_u8(round_to_int(s->transparency * 255 / 100));
    // Copies the input when there is no mask, when the shadow is fully transparent, or when it is
    // neither moved nor blurred. A transparency of 100 or more is limited to 255 and makes w 0; 20
    // gives 255 - 51 = 204. A gray input stays gray here even with a coloured shadow.
    if (!mask || w == 0 || (s->offset == 0 && s->radius == 0))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // The later loops use one width and height for mask and image together, so a differing size
    // has to be refused before any of them runs.
    if (mask->width != in->width || mask->height != in->height ||
        (mask->type != pixel_type_gray8 && mask->type != pixel_type_gray16))
    {
        set_shadow_error(run, u"The shadow mask does not fit the image");
        return 1;
    }
    // Has to be tested before the shadow is made, because make_shadow_image would silently raise a
    // negative radius to 0.
    if (s->radius < 0)
    {
        set_shadow_error(run, u"Illegal blur radius");
        return 1;
    }
    const uint64_t hash = hash_shadow_mask(mask);
    // The pixel test stands first, as the other fields are set only along with a finished image. A
    // difference in any one of them rebuilds the shadow.
    if (!has_pixels(&st->shadow_image) || st->offset != s->offset || st->angle != s->angle ||
        st->radius != s->radius || st->mask_hash != hash)
    {
        if (make_shadow_image(s, mask, &st->shadow_image))
            return 1;
        // Recorded only after success, so the keys describe the image that is actually kept.
        st->offset = s->offset, st->angle = s->angle, st->radius = s->radius, st->mask_hash = hash;
    }
    const bool gray_color = s->red == s->green && s->green == s->blue;
    const bool wide = in->type == pixel_type_gray16 || in->type == pixel_type_rgb48;
    const bool gray_in = in->type == pixel_type_gray8 || in->type == pixel_type_gray16;
    // A gray input stays gray only with a gray colour; otherwise it becomes RGB at its own depth.
    // Red on an 8-bit gray image gives rgb24, and on a 16-bit one rgb48.
    const uint32_t type = gray_in && gray_color ? in->type : wide ? pixel_type_rgb48 : pixel_type_rgb24;
    // Every sample of every row is a blend of the input's.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, type, in->width, in->height, in->resolution,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    // The settings hold R, G, B while the samples are B, G, R, so the order is turned round here.
    shadow_blend_job job{&st->shadow_image, w, {s->blue, s->green, s->red}};
    // Brings the colour from 8 bits to the 16-bit range of the samples: 128 becomes 32896 and 255
    // becomes 65535. The opacity w stays at 0 to 255 for both depths.
    if (wide)
        for (int &c : job.color)
            c = (c * 65535 + 127) / 255;
    return run_strips(blend_shadow_strip, u"Drop Shadow", in, run->output, &job, 1) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps drop_shadow_steps = {
    .command = u"drop_shadow",
    .title = u"Drop Shadow",
    .amount_label = u"Mask: ",
    .settings_size = sizeof(drop_shadow_transform_settings),
    .state_size = sizeof(drop_shadow_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_drop_shadow_defaults,
    .parse_keys = parse_drop_shadow_keys,
    .process = process_drop_shadow,
    .free_state = free_drop_shadow_state,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int shadow_compass_id = 107;
constexpr int shadow_swatch_id = 108;
// These ids share one window with the slider rows, whose ids lie between 101 and 106, so they have
// to stay clear of that range.
constexpr int shadow_angle_label_id = 110;

// Lays the controls out from top to bottom: the angle label, the compass, the slider rows and the
// colour swatch. Returns the height used and widens *width where a control needs more.
int create_drop_shadow_controls(transformation_window *w, int x, int y, int *width)
{
    drop_shadow_transform_settings *s = shadow_settings_of(w->run.settings);
    const int top = y;
    const char16_t *const angle_label[] = {u"Angle:", nullptr};
    add_label_row(w, x, &y, width, u"Angle:", angle_label, shadow_angle_label_id);
    const int side = 5 * w->font.button_size;
    HWND compass = create_compass_control(x, y, side, side, w->window, shadow_compass_id);
    // Turns degrees into a compass position. The remainder makes 360 degrees the same as 0, since
    // a full turn would otherwise give slider_scale itself.
    set_compass_angle(compass, round_to_int(s->angle * slider_scale / 360) % slider_scale);
    y += side + w->font.spacing;
    *width = std::max(*width, side);
    // One row per table entry, so a new entry in shadow_slider_keys gets its slider here and its
    // messages through take_schema_message.
    for (const setting_key &key : shadow_slider_keys)
        add_key_row(w, x, &y, width, key);
    HWND swatch = create_color_swatch(x, y, w->window, u"Shadow Color:", u"Shadow Color", s->red, s->green, s->blue,
                                      shadow_swatch_id, 1, 0);
    RECT r{};
    // The swatch's height is measured after creation. The rectangle is in screen coordinates, but
    // only the difference of its edges is used.
    GetWindowRect(swatch, &r);
    y += (r.bottom - r.top) + w->font.spacing;
    *width = std::max(*width, get_control_right(w->window, swatch) - x);
    // The slider rows take their values from the settings here, once they all exist.
    show_schema_controls<shadow_slider_keys>(w);
    return y - top;
}

// Brings the controls in line with settings changed elsewhere. The compass and the swatch are
// looked up by id, because this window keeps no handles of its own.
void show_drop_shadow_controls(transformation_window *w)
{
    const drop_shadow_transform_settings *s = shadow_settings_of(w->run.settings);
    set_compass_angle(GetDlgItem(w->window, shadow_compass_id),
                      round_to_int(s->angle * slider_scale / 360) % slider_scale);
    set_color_swatch_rgb(GetDlgItem(w->window, shadow_swatch_id), s->red, s->green, s->blue);
    show_schema_controls<shadow_slider_keys>(w);
}

// Handles the compass and the swatch by hand and passes other messages to the slider table. A
// compass or swatch message with an unknown id returns false and changes nothing.
bool drop_shadow_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    drop_shadow_transform_settings *s = shadow_settings_of(w->run.settings);
    switch (message)
    {
    case compass_changed_message:
        if (wparam != shadow_compass_id)
            return false;
        s->angle = shadow_angle_from_slider(int(lparam));
        return true;
    case color_changed_message:
        if (wparam != shadow_swatch_id)
            return false;
        // The colour arrives with red in the low byte, the same order in which
        // write_drop_shadow_line packs it.
        s->red = int(lparam & 255), s->green = int((lparam >> 8) & 255), s->blue = int((lparam >> 16) & 255);
        return true;
    default: return take_schema_message<shadow_slider_keys>(w, message, wparam, lparam);
    }
}

// The rows that follow the window's width.
constexpr int32_t drop_shadow_wide_controls[] = {101, 102, 103, 104, 105, 106, shadow_angle_label_id, 0};

// Connects the processing steps to this window's callbacks. There is no window_message callback,
// as the code keeps no timer or block that would have to be released.
const transformation_window_steps drop_shadow_window = {
    .steps = &drop_shadow_steps,
    .class_name = u"drop shadow",
    .help_topic = 930,
    .mask_count = 1,
    .fixed_height = 1,
    .create_controls = create_drop_shadow_controls,
    .wide_controls = drop_shadow_wide_controls,
    .refresh_controls = show_drop_shadow_controls,
    .control_message = drop_shadow_control_message,
    .write_line = write_drop_shadow_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(drop_shadow) = describe<drop_shadow_window>(menu_drop_shadow);
