// Styled text blocks: coverage at the final size from a four-times drawing, laid on the box,
// the shadow beside the letters, then the whole block turned.
#include "transformations/overlays/styled_text.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "controls/drop_shadow.h"
#include "controls/text_settings.h"
#include "files/text_macros.h"
#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "platform/win/win_text_bits.h"
#include "transformations/geometry/fit_and_level.h"
#include "transformations/overlays/text_raster.h"

namespace
{

// Multiplies two values of 0..255 as fractions of 255, rounded to the nearest, so the result stays
// in 0..255: 255 with 255 gives 255, and 128 with 128 gives 16511 / 255 = 64.
inline int styled_product(int a, int b)
{
    return (a * b + 127) / 255;
}

// What the rows of the block are made of: the box, the letters over it, the shadow beside them.
struct styled_block_job
{
    // The rows share this one job: each writes its own row of block and opacity and reads the
    // rest. letters and the two box rows are borrowed from the settings and from vectors in
    // render_styled_text, so those must outlive the run.
    pixel_buffer *block, *opacity;
    const pixel_buffer *ink, *shade; // at (M, M); either may be empty
    int M, band;
    const uint8_t *edge_row, *middle_row; // the box's rows: within the band, and between
    const int *letters;
    int dark[3];
    int bg_opacity, text_opacity, shadow_opacity;
};

// c holds red, green, blue while the pixel bytes are stored blue first, hence the reversed
// indices. to is exclusive, so an empty range writes nothing.
void fill_styled_box_row(uint8_t *row, int from, int to, const int *c)
{
    for (int x = from; x < to; x++)
        row[3 * x] = uint8_t(c[2]), row[3 * x + 1] = uint8_t(c[1]), row[3 * x + 2] = uint8_t(c[0]);
}

// Builds the rows first to last, both included, in layers: the box, the letters mixed into it,
// then the shadow mixed into both. The order matters because each layer mixes with the bytes the
// one before it left.
uint8_t styled_block_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const styled_block_job &job = *static_cast<const styled_block_job *>(data);
    const int BW = job.block->width, BH = job.block->height, band = job.band, M = job.M;
    const int *letters = job.letters, *dark = job.dark;
    const int bg_opacity = job.bg_opacity, text_opacity = job.text_opacity, shadow_opacity = job.shadow_opacity;
    for (int y = first; y <= last; y++)
    {
        uint8_t *row = job.block->rows[y], *alpha = job.opacity->rows[y];
        // With BH 100 and a band of 2, rows 0, 1, 98 and 99 take the edge row. The source rows are
        // row_bytes long, so the padding is copied along.
        std::memcpy(row, y < band || y > BH - band - 1 ? job.edge_row : job.middle_row, size_t(job.block->row_bytes));
        std::memset(alpha, bg_opacity, size_t(BW));
        std::fill(alpha + BW, alpha + job.opacity->row_bytes, uint8_t(0));
        // The ink and the shade begin M rows up and M pixels in, so block row y shows their row y
        // - M; the margin rows fall outside 0..height - 1 and keep the plain box.
        const int i = y - M;
        if (has_pixels(job.ink) && i >= 0 && i < job.ink->height)
        {
            const uint8_t *v = job.ink->rows[i];
            uint8_t *pixels = row + 3 * M, *a = alpha + M;
            for (int j = 0; j < job.ink->width; j++)
            {
                if (!v[j])
                    continue;
                // The weight of a letter is its coverage scaled by the text's opacity: coverage
                // 128 at opacity 128 weighs 64. Uncovered pixels were skipped above and keep the
                // box's colour and opacity.
                const int w = styled_product(v[j], text_opacity);
                pixels[3 * j] = uint8_t(mix8_table(pixels[3 * j], letters[2], w));
                pixels[3 * j + 1] = uint8_t(mix8_table(pixels[3 * j + 1], letters[1], w));
                pixels[3 * j + 2] = uint8_t(mix8_table(pixels[3 * j + 2], letters[0], w));
                a[j] = uint8_t(mix8_table(bg_opacity, text_opacity, w));
            }
        }
        if (has_pixels(job.shade) && i >= 0 && i < job.shade->height)
        {
            const uint8_t *d = job.shade->rows[i];
            uint8_t *pixels = row + 3 * M, *a = alpha + M;
            for (int j = 0; j < job.shade->width; j++)
            {
                if (!d[j])
                    continue;
                // The shadow fades with the letters as well as by its own opacity: mask 255, text
                // opacity 128 and shadow opacity 204 give 128 and then 102.
                const int w = styled_product(styled_product(d[j], text_opacity), shadow_opacity);
                pixels[3 * j] = uint8_t(mix8_table(pixels[3 * j], dark[2], w));
                pixels[3 * j + 1] = uint8_t(mix8_table(pixels[3 * j + 1], dark[1], w));
                pixels[3 * j + 2] = uint8_t(mix8_table(pixels[3 * j + 2], dark[0], w));
                // The shadow's opacity is mixed like a letter's and scaled by the shadow opacity
                // once more. Taking the larger value keeps a faint shadow from lowering the
                // opacity the box or a letter already gave this pixel.
                const int o = styled_product(mix8_table(bg_opacity, text_opacity, w), shadow_opacity);
                a[j] = uint8_t(std::max<int>(a[j], o));
            }
        }
        // A stop is looked for after each finished row; a value other than 0 ends this range early
        // and is passed up to the runner.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

bool rasterize_styled_text(const text_settings *settings, bool expand_always, pixel_buffer *bilevel, int *x0, int *y0,
                           int *x1, int *y1, const char16_t **why)
{
    size_t length = 0;
    while (settings->text[length])
        length++;
    // The 2000 extra characters are room for expanded macros. The zero fill also ends the text
    // when it is copied unexpanded, as the copy leaves out the terminator.
    std::vector<char16_t> text(length + 2000, 0);
    if (settings->macro_image || expand_always)
        expand_text_macros(settings->macro_image, settings->text, text.data(), text.size());
    else
        std::copy(settings->text, settings->text + length, text.begin());
    LOGFONTW font{};
    // Four times the wanted size, matching the factor 4 by which render_styled_text reduces the
    // drawing to coverage; the two must change together.
    font.lfHeight = 4 * settings->size;
    font.lfWeight = settings->bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = settings->italic ? 1 : 0;
    font.lfCharSet = DEFAULT_CHARSET;
    // Stops one short of LF_FACESIZE, so a longer name is cut and the zeroed last character still
    // ends it.
    for (int i = 0; i < LF_FACESIZE - 1 && settings->font[i]; i++)
        font.lfFaceName[i] = settings->font[i];
    // Lines left, right or centred map to the rasteriser's left, centred, right.
    static const int alignments[3] = {0, 2, 1};
    // Settings value 1 (right) becomes 2 and 2 (centred) becomes 1; a value outside 0..2 is drawn
    // centred. A line spacing of 4 gives the factor 0.5 + 0.125 * 4 = 1.
    const int a = settings->multiline_alignment;
    return rasterize_text(text.data(), a >= 0 && a <= 2 ? alignments[a] : 1, bilevel, &font,
                          0.5 + 0.125 * settings->line_spacing, x0, y0, x1, y1, why);
}

bool render_styled_text(pixel_buffer *out, pixel_buffer *out_opacity, const text_settings *settings, int *x0, int *y0,
                        int *x1, int *y1, int *x2, int *y2, int *x3, int *y3, const char16_t **why)
{
    const char16_t *ignored;
    // Lets the code below set a reason without testing for a caller that wants none.
    if (!why)
        why = &ignored;
    *why = nullptr;
    // Drawn at four times the size: the one-bit drawing's limit is a quarter as many points.
    if ((long)settings->size > text_bits_height_limit / 4)
    {
        *why = u"the font size is above 4000";
        return true;
    }
    const int M = std::max(0, settings->margins);
    // The outline stays at least one pixel short of the margin, so it cannot reach the text:
    // margins 2 with an outline of 5 give a band of 1, and margins 0 give none.
    const int band = std::max(0, std::min(settings->outline_width, M - 1));
    int S = 0;
    bool shadow = settings->shadow_on && get_drop_shadow_extent(&settings->shadow, 2.0 * settings->size, &S);
    if (!shadow)
        S = 0;
    // Transparency is in percent: 20 gives 255 - 51 = 204, and 100 gives 0.
    const int shadow_opacity = 255 - round_to_int(settings->shadow.transparency * 2.55);

    pixel_buffer_holder coverage;
    {
        pixel_buffer_holder bilevel;
        int bx0, by0, bx1, by1;
        if (rasterize_styled_text(settings, false, &bilevel.b, &bx0, &by0, &bx1, &by1, why))
            return true;
        // Without memory for the coverage the block is the box alone.
        downsample_bilevel_coverage(&bilevel.b, &coverage.b, 4, bx0, by0, bx1, by1);
    }
    const int cw = coverage.b.width, ch = coverage.b.height;

    pixel_buffer_holder padded, shade;
    const pixel_buffer *ink = &coverage.b;
    // The shadow needs S more pixels on each side of the letters. If the padding fails, S goes
    // back to 0 and the unpadded coverage is used; if just the mask fails, the letters keep their
    // padding and the block is drawn without a shadow.
    if (shadow && has_pixels(&coverage.b) && !pad_gray8_buffer(&coverage.b, &padded.b, S))
    {
        ink = &padded.b;
        if (make_drop_shadow_mask(&padded.b, &shade.b, &settings->shadow, 2.0 * settings->size))
            free_pixel_buffer(&shade.b);
    }
    else
        S = 0;
    // Coverage 200 wide with S 10 and M 8 gives iw 220 and BW 236.
    const int iw = cw + 2 * S, ih = ch + 2 * S;
    const int BW = iw + 2 * M, BH = ih + 2 * M;

    pixel_buffer_holder block, opacity;
    if (alloc_pixel_buffer_for_overwrite(&block.b, pixel_type_rgb24, BW, BH, 100.0) ||
        alloc_pixel_buffer_for_overwrite(&opacity.b, pixel_type_gray8, BW, BH, 100.0))
    {
        *why = u"out of memory";
        return true;
    }
    // A pixel in the band along the box's edge takes the outline colour, any other the background.
    std::vector<uint8_t> edge_row((size_t)block.b.row_bytes, 0), middle_row((size_t)block.b.row_bytes, 0);
    // With BW 236 and a band of 2, columns 0, 1, 234 and 235 are outline and 2..233 background.
    // The clamps keep the three ranges in order and inside the row.
    const int inner = std::min(band, BW), outer = std::max(inner, BW - band);
    fill_styled_box_row(edge_row.data(), 0, BW, settings->outline_color);
    fill_styled_box_row(middle_row.data(), 0, inner, settings->outline_color);
    fill_styled_box_row(middle_row.data(), inner, outer, settings->background_color);
    fill_styled_box_row(middle_row.data(), outer, BW, settings->outline_color);
    styled_block_job job{};
    job.block = &block.b, job.opacity = &opacity.b, job.ink = ink, job.shade = &shade.b;
    job.M = M, job.band = band, job.edge_row = edge_row.data(), job.middle_row = middle_row.data();
    job.letters = settings->text_color;
    job.dark[0] = settings->shadow.r, job.dark[1] = settings->shadow.g, job.dark[2] = settings->shadow.b;
    job.bg_opacity = settings->background_opacity, job.text_opacity = settings->text_opacity;
    job.shadow_opacity = shadow_opacity;
    // Each row holds its own box, letters and shadow: rows go to the processors as they come.
    if (run_rows(get_processor_count(), styled_block_rows, nullptr, BW, BH, BH, true, false, false, &job))
    {
        *why = u"stopped";
        return true;
    }

    // The text area leaves out the margin and the shadow's room. R and T lie one past its last
    // pixel: L 18 and cw 200 give R 218.
    const int L = M + S, R = L + cw, T = L + ch;
    int corners[8] = {L, L, R, L, R, T, L, T};
    if (settings->angle == 0)
    {
        // The block is the result: handed over rather than copied.
        std::swap(*out, block.b);
        if (out_opacity)
            std::swap(*out_opacity, opacity.b);
    }
    else
    {
        // The colours and the opacity must be turned by the same angle in the same mode, or they
        // would no longer cover each other. rotate_point_in_box below takes the same negated
        // angle.
        if (rotate_image(&block.b, out, -settings->angle, 2) ||
            (out_opacity && rotate_image(&opacity.b, out_opacity, -settings->angle, 2)))
        {
            *why = u"the block could not be turned (out of memory, or stopped)";
            return true;
        }
        // The turned image has its own size, so the corners are first moved to where the block
        // would lie centred in it and then turned: BW 100 in a width of 140 shifts them by 20.
        // This has to follow the rotation, which sets that size.
        const int dx = (out->width - BW) / 2, dy = (out->height - BH) / 2;
        for (int k = 0; k < 8; k += 2)
            rotate_point_in_box(corners[k] + dx, corners[k + 1] + dy, out->width, out->height, -settings->angle,
                                &corners[k], &corners[k + 1]);
    }
    *x0 = corners[0], *y0 = corners[1], *x1 = corners[2], *y1 = corners[3];
    *x2 = corners[4], *y2 = corners[5], *x3 = corners[6], *y3 = corners[7];
    return false;
}
