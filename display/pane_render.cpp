/*
 * Turns an image's output pixels into the 8-bit bitmap that a pane shows at its zoom and scroll
 * position. A full render works out the view geometry, copies or resamples the visible area, and
 * records in the display state which image columns and rows the bitmap's edges stand for.
 * Scrolling at zoom 1 and changes to part of an image reuse that bitmap by shifting it or
 * resampling one rectangle, so they depend on the recorded edges being current. Bitmap and image
 * rows count from the bottom while scroll positions and window rows count from the top, which is
 * why rows are flipped in several places. Row work goes through run_image_rows with a job struct
 * that the row callbacks only read.
 */
#include "display/pane_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "color/image_color.h"
#include "display/pane_hooks.h"
#include "display/pane_zoom.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/pixel_read8.h"
#include "image/resample.h"
#include "image/row_jobs.h"
#include "platform/win/win_controls.h"
#include "platform/win/win_window.h"

// Running total of bitmap pixels requested, added before the rows are run, so a render that then
// fails is counted too. The products are widened to 64 bits before they are multiplied.
int64_t display_pixels_rendered = 0;

namespace
{

// The bitmap has 8 bits per sample whatever the image depth. Types outside the list give
// pixel_type_none, which lets callers detect a bitmap that does not suit its source by comparing
// types.
uint32_t display_type_of(uint32_t type)
{
    switch (type)
    {
    case pixel_type_bilevel:
    case pixel_type_gray8:
    case pixel_type_gray16: return pixel_type_gray8;
    case pixel_type_rgb24:
    case pixel_type_rgb48: return pixel_type_rgb24;
    default: return pixel_type_none;
    }
}

// count pixels of a row from column x as 8-bit samples; columns outside repeat the edge, so a
// bitmap wider than a one-pixel image never reads past it.
template<uint32_t type>
void read_span8(const uint8_t *row, int32_t width, int32_t x, int32_t count, uint8_t *out)
{
    // Samples per pixel, used both to step through the source row and to space the output.
    constexpr int c = samples8_of<type>;
    // The fast paths need the whole span inside the row. The sum is made in 64 bits so that a
    // large x cannot wrap and pass the test. With width 10, x = 8 and count = 4 the sum is 12, so
    // the loop at the end runs instead and reads columns 8, 9, 9, 9.
    if (x >= 0 && int64_t(x) + count <= width)
    {
        if constexpr (type == pixel_type_gray8 || type == pixel_type_rgb24)
            std::memcpy(out, row + size_t(c) * x, size_t(c) * count);
        else if constexpr (type == pixel_type_bilevel)
            for (int32_t i = 0; i < count; i++)
                out[i] = get_bit(row, x + i) ? 255 : 0;
        else
        {
            // The offset is counted in 16-bit samples here, not bytes, because the pointer is cast
            // first. Each sample indexes the conversion table directly.
            const uint16_t *s = reinterpret_cast<const uint16_t *>(row) + size_t(c) * x;
            for (int32_t i = 0; i < c * count; i++)
                out[i] = bit_depth_16_to_8[s[i]];
        }
        return;
    }
    // The column is clamped pixel by pixel, which is slower but also handles a span lying wholly
    // outside the row: it yields the edge pixel count times.
    for (int32_t i = 0; i < count; i++)
        read_pixel8<type>(row, std::clamp(x + i, 0, width - 1), out + c * i);
}

// ---- Whole-area rendering --------------------------------------------------------------------

enum class area_method
{
    copy,
    nearest,
    filter,
};

// Describes one copy for the row callbacks. It owns nothing, so both buffers must outlive the
// run_image_rows call that uses it.
struct area_job
{
    const pixel_buffer *source;
    pixel_buffer *output;
    int32_t x, y;   // source column and row of output pixel (0, 0)
    int32_t sw, sh; // source extent, inside the image (copy: output size, edge repeated)
    area_method method;
};

// Fills output rows first to last, both included, from source rows starting at j.y. It writes only
// those rows and reads the job without changing it, so bands do not depend on each other.
template<uint32_t type>
uint8_t copy_area_rows(int32_t first, int32_t last, void *data)
{
    const area_job &j = *static_cast<const area_job *>(data);
    const pixel_buffer *s = j.source;
    for (int32_t r = first; r <= last; r++)
    {
        // Rows above or below the image repeat the nearest edge row, matching what read_span8 does
        // for columns.
        const int32_t sy = std::clamp(j.y + r, 0, s->height - 1);
        read_span8<type>(s->rows[sy], s->width, j.x, j.output->width, j.output->rows[r]);
    }
    return 0;
}

// Only copying has a row callback of its own. The nearest and filter methods are carried out by
// resample_image in render_area, so they give null here.
template<uint32_t type>
image_rows_callback pick_area_rows(area_method method)
{
    switch (method)
    {
    case area_method::copy: return copy_area_rows<type>;
    default: return nullptr;
    }
}

// Turns the pixel type known at run time into the matching template instance, so the type is
// tested once per job rather than per pixel. Null means the type cannot be displayed.
image_rows_callback get_area_rows(uint32_t type, area_method method)
{
    switch (type)
    {
    case pixel_type_bilevel: return pick_area_rows<pixel_type_bilevel>(method);
    case pixel_type_gray8: return pick_area_rows<pixel_type_gray8>(method);
    case pixel_type_rgb24: return pick_area_rows<pixel_type_rgb24>(method);
    case pixel_type_gray16: return pick_area_rows<pixel_type_gray16>(method);
    case pixel_type_rgb48: return pick_area_rows<pixel_type_rgb48>(method);
    default: return nullptr;
    }
}

// Copies the source area of width x height from (x, y) into a new output, the edge repeated
// where it reaches past the image.  True on failure.
bool copy_area(const pixel_buffer *source, pixel_buffer *output, uint32_t output_type, const uint8_t *profile,
               int32_t profile_size, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Looked up before anything is allocated, so an unsupported type costs nothing but still
    // empties the output rather than leaving an older picture in it.
    image_rows_callback rows = get_area_rows(source->type, area_method::copy);
    if (!rows)
    {
        free_pixel_buffer(output);
        report_error(u"Internal error: missing input image");
        return true;
    }
    // The copy rows write each pixel of the new buffer, so it needs no initial contents.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, output_type, width, height, source->resolution, profile,
                                                      profile_size, nullptr))
        return true;
    // For a copy the source extent equals the output size; parts of it that reach past the image
    // are filled by the clamping in copy_area_rows and read_span8.
    area_job job{source, output, x, y, width, height, area_method::copy};
    return run_image_rows(height, rows, &job) != 0;
}

// Renders the source area into a new output of width x height: copied at 1:1, otherwise the
// sw x sh source pixels are extracted and scaled by the resampling engine.  True on failure.
bool render_area(const pixel_buffer *source, pixel_buffer *output, uint32_t output_type, const uint8_t *profile,
                 int32_t profile_size, area_method method, int32_t x, int32_t y, int32_t sw, int32_t sh, int32_t width,
                 int32_t height)
{
    display_pixels_rendered += int64_t(width) * height;
    // Equal extents need no scaling even when the method asks for it, as happens when a zoom close
    // to 1 rounds to the same size on a small area.
    if (method == area_method::copy || (sw == width && sh == height))
        return copy_area(source, output, output_type, profile, profile_size, x, y, width, height);
    const int resample_method = method == area_method::nearest ? resample_nearest : resample_bilinear;
    // Holds the intermediate image where one is needed: the unpacked gray area for bilevel
    // sources, or the scaled 16-bit result for deep ones. It stays empty when the source is
    // already of the output type.
    pixel_buffer part{};
    bool failed;
    if (source->type == pixel_type_bilevel)
    {
        // Bits are unpacked to gray before they are scaled.
        failed = copy_area(source, &part, output_type, profile, profile_size, x, y, sw, sh) ||
                 resample_image(&part, output, width, height, source->resolution, resample_method, 1.0, false);
    }
    else
    {
        // The scaler reads the area's rows where they are; 16-bit results become 8-bit at the
        // bitmap's size.
        std::vector<uint8_t *> rows;
        // Keeps an allocation failure within the true-on-failure convention instead of letting the
        // exception leave the function.
        try
        {
            rows.resize(size_t(sh));
        }
        catch (const std::bad_alloc &)
        {
            return true;
        }
        // Column x becomes a byte offset, which works only for pixels of whole bytes; bilevel rows
        // pack several pixels in a byte and therefore take the other branch.
        const size_t offset = size_t(get_pixel_size(source->type)) * size_t(x);
        for (int32_t r = 0; r < sh; r++)
            rows[size_t(r)] = source->rows[y + r] + offset;
        // A borrowed window on the source: the pixels belong to source and the row array to the
        // vector. It must never go to free_pixel_buffer, and rows must live until resampling ends.
        // row_bytes stays that of the source because the spacing of the rows in memory has not
        // changed.
        pixel_buffer view{};
        view.type = source->type;
        view.width = sw;
        view.height = sh;
        view.row_bytes = source->row_bytes;
        view.resolution = source->resolution;
        view.rows = rows.data();
        view.profile = const_cast<uint8_t *>(profile);
        view.profile_size = profile_size;
        // Deep images are scaled first and converted afterwards, so the conversion touches fewer
        // pixels when reducing. An area of 4000 x 3000 shown at 1000 x 750 converts 750,000 pixels
        // instead of 12,000,000.
        if (source->type == output_type)
            failed = resample_image(&view, output, width, height, source->resolution, resample_method, 1.0, false);
        else
            failed = resample_image(&view, &part, width, height, source->resolution, resample_method, 1.0, false) ||
                     copy_area(&part, output, output_type, profile, profile_size, 0, 0, width, height);
    }
    free_pixel_buffer(&part);
    // A failed render leaves no half-written bitmap behind; later has_pixels tests then see that
    // there is nothing to reuse.
    if (failed)
        free_pixel_buffer(output);
    return failed;
}

// ---- Changed-rectangle rendering -------------------------------------------------------------

struct rect_job
{
    // Both buffers are borrowed from the caller for the length of the run.
    const pixel_buffer *source;
    pixel_buffer *output;
    // x0 and x1 are the source columns under the first and last bitmap columns, and y0 is the
    // source row under the first bitmap row. sx and sy are source pixels per bitmap pixel, so 0.5
    // at zoom 2.
    double x0, y0, x1, sx, sy;
    // The rectangle's first column and row in the bitmap, and its number of columns.
    int32_t dx0, dy0, n;
    bool nearest;
};

// Resamples rows first to last of the rectangle, counted from dy0 and not from the bitmap's own
// row 0. Each row is a level line through the source, read either by picking the nearest pixels or
// by the line samplers.
template<uint32_t type>
uint8_t rect_rows(int32_t first, int32_t last, void *data)
{
    const rect_job &j = *static_cast<const rect_job *>(data);
    constexpr int c = samples8_of<type>;
    constexpr bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    const pixel_buffer *s = j.source;
    // Deep line samplers deliver 16-bit values, which cannot go straight into the bitmap. The
    // buffer is local to the call so that bands never share it, and it has size zero when it is
    // not needed.
    std::vector<uint16_t> scratch(wide && !j.nearest ? size_t(j.n) * c : 0);
    for (int32_t r = first; r <= last; r++)
    {
        // From the first row, not by adding steps, so that bands agree whatever their split.
        const double y = j.y0 + r * j.sy;
        uint8_t *out = j.output->rows[j.dy0 + r] + size_t(c) * j.dx0;
        if (j.nearest)
        {
            // Rounding can step past the last row or column, hence the clamps. With x0 = 10 and sx
            // = 0.25, k = 1 gives 10.25 and reads column 10, while k = 3 gives 10.75 and reads
            // column 11.
            const uint8_t *row = s->rows[std::clamp(round_to_int(y), 0, s->height - 1)];
            for (int32_t k = 0; k < j.n; k++)
                read_pixel8<type>(row, std::clamp(round_to_int(j.x0 + k * j.sx), 0, s->width - 1), out + c * k);
            continue;
        }
        int first_in, last_in;
        // Both ends of the line have the same y, so only the column varies along it. The 8-bit
        // types are sampled straight into the bitmap.
        if constexpr (type == pixel_type_gray8)
            sample_line_gray8(s, j.x0, y, j.x1, y, out, j.n, 0, &first_in, &last_in);
        else if constexpr (type == pixel_type_rgb24)
            sample_line_rgb24(s, j.x0, y, j.x1, y, out, j.n, 0, 0, 0, &first_in, &last_in);
        else
        {
            // Interpolation happens at full depth and the table reduces the result afterwards, so
            // rounding to 8 bits comes last.
            if constexpr (type == pixel_type_gray16)
                sample_line_gray16(s, j.x0, y, j.x1, y, scratch.data(), j.n, 0, &first_in, &last_in);
            else
                sample_line_rgb48(s, j.x0, y, j.x1, y, scratch.data(), j.n, 0, 0, 0, &first_in, &last_in);
            for (int32_t i = 0; i < c * j.n; i++)
                out[i] = bit_depth_16_to_8[scratch[size_t(i)]];
        }
    }
    return 0;
}

// Corners are inclusive, so x1 may equal width - 1 but not width. has_pixels comes first because
// the later tests read the buffer's size.
bool is_rect_inside(const pixel_buffer *b, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return has_pixels(b) && x0 >= 0 && y0 >= 0 && x0 <= x1 && y0 <= y1 && x1 < b->width && y1 < b->height;
}

// Checks the buffers, derives the steps and runs the rows over an inclusive bitmap rectangle. The
// caller must pass a non-null destination and must already have ruled out dx0 == dx1 and dy0 ==
// dy1, because the steps divide by those differences. Nonzero means failure.
uint8_t run_rect(image_rows_callback rows, const pixel_buffer *source, pixel_buffer *destination, double x0, double y0,
                 double x1, double y1, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1)
{
    if (!has_pixels(source) || display_type_of(source->type) != destination->type ||
        !is_rect_inside(destination, dx0, dy0, dx1, dy1))
        return 1;
    // The caller keeps the corners inside the source; a stray one is held to its edge.
    const double w = source->width - 1, h = source->height - 1;
    // The corners are held before the steps are computed, so the steps span the held corners and
    // the samples stay inside the source.
    x0 = std::clamp(x0, 0.0, w), x1 = std::clamp(x1, 0.0, w);
    y0 = std::clamp(y0, 0.0, h), y1 = std::clamp(y1, 0.0, h);
    rect_job job{};
    job.source = source;
    job.output = destination;
    job.x0 = x0;
    job.y0 = y0;
    job.x1 = x1;
    // The divisor is the number of gaps, one less than the number of pixels, so that both ends
    // land exactly on the corners. Bitmap columns 10 to 19 over source 5.0 to 9.5 give 4.5 / 9 =
    // 0.5, and the tenth column reads 5 + 9 * 0.5 = 9.5.
    job.sx = (x1 - x0) / (dx1 - dx0);
    job.sy = (y1 - y0) / (dy1 - dy0);
    job.dx0 = dx0;
    job.dy0 = dy0;
    job.n = dx1 - dx0 + 1;
    // The vertical step alone decides: a zoom of 2 or more takes the nearest sample.
    job.nearest = job.sy <= 0.5;
    display_pixels_rendered += int64_t(job.n) * (dy1 - dy0 + 1);
    return run_image_rows(dy1 - dy0 + 1, rows, &job);
}

// Gives the geometry code a zoom it can divide by. Only an exact zero is reported as an error; the
// other unusable values are replaced silently.
double zoom_or_one(double zoom)
{
    if (zoom == 0)
    {
        report_error(u"Internal error: zoom factor = 0");
        return 1;
    }
    // Not fitted yet (negative) or not a number: drawn at 1 rather than at a nonsense size.
    return zoom > 0 ? zoom : 1;
}

// Caps the value at the largest 32-bit integer before conversion. A width of 100,000 at zoom
// 32,000 would be 3,200,000,000, which does not fit in int32_t.
int32_t round_size(double v)
{
    return round_to_int(std::min(v, 2147483647.0));
}

// A range of zero or less means there is nothing to scroll and hides the bar. A null bar is
// accepted because render_pane_view passes none for an input pane whose scrolling is synchronized.
void set_bar_range(HWND bar, int32_t range)
{
    if (!bar)
        return;
    if (range <= 0)
    {
        SetScrollRange(bar, SB_CTL, 0, 0, FALSE);
        ShowScrollBar(bar, SB_CTL, FALSE);
        return;
    }
    SetScrollRange(bar, SB_CTL, 0, range, TRUE);
    ShowScrollBar(bar, SB_CTL, TRUE);
}

// The position is expected to lie within the bar's range, so callers set the range first and pass
// a clamped value.
void set_bar_position(HWND bar, int32_t position)
{
    if (bar)
        SetScrollPos(bar, SB_CTL, position, TRUE);
}

// Where the view of an image shows in a pane: the sizes and scroll position that
// render_display_view sets.
struct view_geometry
{
    double zoom;
    // True when the zoomed image fits on both axes. The ranges and the position then stay 0.
    bool whole;
    int32_t zw, zh;     // the zoomed image
    int32_t vw, vh;     // the visible display pixels
    // Counted in image pixels, not display pixels, so one step of a bar moves the view by one
    // image pixel at any zoom.
    int32_t rx, ry;     // ranges
    int32_t x, ybottom; // image column and row at the bitmap's bottom-left pixel
};

// Works out sizes and ranges without touching the view or the bars; the position is left for
// place_view. The zoom must be positive. For a 1000 x 800 image at zoom 2 with 600 x 500
// available, the zoomed size is 2000 x 1600, the bitmap is 600 x 500, it covers 300 x 250 image
// pixels, and the ranges are 700 and 550.
view_geometry get_view_geometry(const image *img, const RECT *pane, double zoom)
{
    view_geometry g{};
    g.zoom = zoom;
    const int32_t w = img->output.width, h = img->output.height;
    g.zw = round_size(w * zoom);
    g.zh = round_size(h * zoom);
    int32_t aw, ah;
    get_pane_available_size(pane, &aw, &ah);
    // Both axes must fit. An image that is too large on one axis only is treated as scrolled, with
    // a range of 0 on the other.
    g.whole = g.zw <= aw && g.zh <= ah;
    if (g.whole)
    {
        g.vw = g.zw;
        g.vh = g.zh;
        return g;
    }
    // The minimum of 2 is the same as in render_visible_area. If the two differed, the size test
    // in scroll_display_view would not match the bitmap really made.
    g.vw = std::max(2, std::min(g.zw, aw));
    g.vh = std::max(2, std::min(g.zh, ah));
    const int32_t ew = round_size(g.vw / zoom), eh = round_size(g.vh / zoom);
    // The extent is limited to the image because rounding the division can exceed it, and a range
    // must not become negative: place_view uses it as the upper bound of a clamp.
    g.rx = g.zw > aw ? w - std::min(w, ew) : 0;
    g.ry = g.zh > ah ? h - std::min(h, eh) : 0;
    return g;
}

// Turns scroll positions into the image pixel at the bitmap's bottom-left. Scroll 0 is the top of
// the image while row 0 is its bottom, so y is flipped: with ry = 550, scroll 0 gives row 550 and
// scroll 550 gives row 0.
void place_view(const image *img, view_geometry *g, int32_t scroll_x, int32_t scroll_y)
{
    g->x = std::clamp(scroll_x, 0, g->rx);
    const int32_t sy = std::clamp(scroll_y, 0, g->ry);
    g->ybottom = std::min(img->output.height - 1, std::max(0, g->ry - sy));
}

} // namespace

uint8_t resample_display_gray8(const pixel_buffer *source, pixel_buffer *destination, double x0, double y0, double x1,
                               double y1, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1)
{
    // One column or one row leaves no gap to divide by in run_rect. Such a rectangle is left
    // undrawn and counts as success.
    if (dx0 == dx1 || dy0 == dy1)
        return 0;
    if (!source || source->type != pixel_type_gray8)
        return 1;
    return run_rect(rect_rows<pixel_type_gray8>, source, destination, x0, y0, x1, y1, dx0, dy0, dx1, dy1);
}

// Resamples one rectangle of the bitmap and, when a mask is given, the same rectangle of the
// overlay. The mask is read at the same source corners, so it must share the image's coordinates.
// Zero means success.
uint8_t zoom_resample_rect(const pixel_buffer *source, pixel_buffer *destination, const pixel_buffer *mask_source,
                           pixel_buffer *mask_destination, double x0, double y0, double x1, double y1, int32_t dx0,
                           int32_t dy0, int32_t dx1, int32_t dy1)
{
    if (dx0 == dx1 || dy0 == dy1)
        return 0;
    if (!source || !destination)
        return 1;
    // The row callback is chosen from the source type; run_rect then checks that the destination
    // has the matching display type.
    image_rows_callback rows;
    switch (source->type)
    {
    case pixel_type_bilevel: report_error(u"Internal Error: Binary Image in zoom_resample_rect"); return 1;
    case pixel_type_gray8: rows = rect_rows<pixel_type_gray8>; break;
    case pixel_type_rgb24: rows = rect_rows<pixel_type_rgb24>; break;
    case pixel_type_gray16: rows = rect_rows<pixel_type_gray16>; break;
    case pixel_type_rgb48: rows = rect_rows<pixel_type_rgb48>; break;
    default: return 1; // float pixels are not displayed
    }
    // A failure here returns before the mask is touched, so the overlay is not changed ahead of
    // the picture.
    if (run_rect(rows, source, destination, x0, y0, x1, y1, dx0, dy0, dx1, dy1))
        return 1;
    if (has_pixels(mask_source) && mask_destination)
        return resample_display_gray8(mask_source, mask_destination, x0, y0, x1, y1, dx0, dy0, dx1, dy1);
    return 0;
}

// Renders the part of source that starts at column x and row y into a new bitmap of width x
// height, plus a matching mask overlay if there is one. x1 and y1 receive the last image column
// and row the bitmap stands for, which callers record for mapping and scrolling.
uint8_t render_visible_area(const pixel_buffer *source, const pixel_buffer *mask_source, pixel_buffer *zoomed,
                            pixel_buffer *mask_zoomed, double zoom, int32_t x, int32_t y, int32_t width, int32_t height,
                            double *x1, double *y1)
{
    width = std::max(width, 2);
    height = std::max(height, 2);
    // Without a mask the old overlay is dropped, so one left from an earlier render cannot be
    // shown over the new bitmap.
    const bool with_mask = has_pixels(mask_source) && mask_zoomed;
    if (!with_mask && mask_zoomed)
        free_pixel_buffer(mask_zoomed);
    // The edges are still written on this path, so callers that store them do not read values left
    // from before.
    if (!has_pixels(source))
    {
        free_pixel_buffer(zoomed);
        *x1 = x + width - 1;
        *y1 = y + height - 1;
        report_error(u"Internal error: missing input image");
        return 1;
    }
    const uint32_t type = display_type_of(source->type);
    area_method method;
    int32_t sw, sh;
    // Exactly 1 takes the copy path, where each bitmap pixel is one image pixel. The recorded edge
    // may lie past the image here: a one-pixel-wide image has its width raised to 2 and gets x1 =
    // 1, with the edge pixel repeated.
    if (zoom == 1)
    {
        *x1 = x + width - 1;
        *y1 = y + height - 1;
        method = area_method::copy;
        sw = width;
        sh = height;
    }
    else
    {
        // Last column and row are inclusive and cut at the image edge. Width 600 at zoom 2 from x
        // = 100 gives ew = 300, last_x = 399 and sw = 300.
        const int32_t ew = round_size(width / zoom), eh = round_size(height / zoom);
        const int32_t last_x = std::max(0, std::min(source->width - 1, x + ew - 1));
        const int32_t last_y = std::max(0, std::min(source->height - 1, y + eh - 1));
        *x1 = last_x;
        *y1 = last_y;
        // Clamping to the last column and row, rather than to the image size, keeps sw and sh at 1
        // or more, even for a start beyond the image.
        x = std::clamp(x, 0, last_x);
        y = std::clamp(y, 0, last_y);
        sw = last_x - x + 1;
        sh = last_y - y + 1;
        // Enlarged pixels keep hard edges, while reductions are interpolated.
        method = zoom >= 1 ? area_method::nearest : area_method::filter;
    }
    if (render_area(source, zoomed, type, source->profile, source->profile_size, method, x, y, sw, sh, width, height))
        return 1;
    // The mask uses the same area, size and method as the picture, so the two line up pixel for
    // pixel. It is plain gray and carries no color profile.
    if (with_mask &&
        render_area(mask_source, mask_zoomed, pixel_type_gray8, nullptr, 0, method, x, y, sw, sh, width, height))
        return 1;
    return 0;
}

// Room for a scroll bar is taken off on both axes whether or not the bars are showing, so showing
// or hiding them cannot change the answer. A pane 800 wide with a border of 4 and a bar of 17
// leaves 800 - 8 - 17 = 775. A very small pane can give a negative size.
void get_pane_available_size(const RECT *pane, int32_t *width, int32_t *height)
{
    int sw, sh;
    get_scroll_bar_size(&sw, &sh);
    const int32_t b = preferences.border_width;
    *width = pane->right - pane->left - 2 * b - sw;
    *height = pane->bottom - pane->top - 2 * b - sh;
}

// Tells whether the image shows whole at its current zoom and at what size. Written as !(zoom >
// 0), the test also turns away a zoom that is not a number.
bool get_whole_view_size(const image *img, const RECT *pane, const view_state *view, int32_t *width, int32_t *height)
{
    if (!img || !pane || !view || !(view->zoom > 0) || !has_pixels(&img->output))
        return false;
    const view_geometry g = get_view_geometry(img, pane, view->zoom);
    *width = g.zw;
    *height = g.zh;
    // Sizes below 2 are refused because render_visible_area would raise them, and the bitmap would
    // no longer have the size returned here.
    return g.whole && g.zw >= 2 && g.zh >= 2;
}

// Fills the display bitmap from another buffer, scaled to the size the output itself would have in
// the pane. It works only when the image shows whole, so no scroll position is involved. False
// means the caller still has to render the normal way.
bool render_display_stand_in(image *img, const RECT *pane, const view_state *view, display_state *display,
                             const pixel_buffer *stand_in)
{
    int32_t zw, zh;
    if (!display || !has_pixels(stand_in) || !get_whole_view_size(img, pane, view, &zw, &zh))
        return false;
    note_display_caches(display);
    // The call must have somewhere to write these, but they count pixels of stand_in. The edges
    // recorded below come from the output's size instead.
    double x1 = 0, y1 = 0;
    // The scale comes from the widths: a view 500 wide from a buffer 250 wide gives 2. A result
    // within 1e-9 of 1 is passed as exactly 1, because render_visible_area tests for equality to
    // choose the copy path.
    const double zoom = double(zw) / stand_in->width;
    if (render_visible_area(stand_in, nullptr, &display->display_bitmap, nullptr, std::abs(zoom - 1) < 1e-9 ? 1 : zoom,
                            0, 0, zw, zh, &x1, &y1))
        return false;
    // The bitmap maps onto the whole output, as render_display_view leaves it.
    display->first_x = 0;
    display->low_y = 0;
    display->last_x = img->output.width - 1;
    display->high_y = img->output.height - 1;
    // The drawn copy was made from the previous bitmap, so it is dropped with it.
    free_pixel_buffer(&display->monitor_copy);
    return true;
}

// The hook is optional: it starts out null and is tested before each call.
output_render_hooks output_render{};

// Renders the whole visible part anew and sets the scroll fields, the bars and the recorded edges
// to match. fx and fy place the view as fractions of the scroll ranges, from 0 at the left or top
// to 1 at the right or bottom; the pair -1, -1 keeps the present relative position.
void render_display_view(image *img, const RECT *pane, view_state *view, display_state *display,
                         const pixel_buffer *mask, HWND horizontal_bar, HWND vertical_bar, double fx, double fy)
{
    if (!img || !view || !display || !pane)
        return;
    // Runs before the output is looked at, since both the has_pixels test and the geometry read
    // its current state.
    if (output_render.bring_output_up_to_date)
        output_render.bring_output_up_to_date(img);
    note_display_caches(display);
    if (!has_pixels(&img->output))
    {
        free_pixel_buffer(&display->display_bitmap);
        free_pixel_buffer(&display->monitor_copy);
        free_pixel_buffer(&display->mask_overlay);
        return;
    }
    view_geometry g = get_view_geometry(img, pane, zoom_or_one(view->zoom));
    double x1 = 0, y1 = 0;
    if (g.whole)
    {
        view->scroll_x = view->scroll_y = view->scroll_range_x = view->scroll_range_y = 0;
        set_bar_range(horizontal_bar, 0);
        set_bar_range(vertical_bar, 0);
        render_visible_area(&img->output, mask, &display->display_bitmap, &display->mask_overlay, g.zoom, 0, 0, g.zw,
                            g.zh, &x1, &y1);
    }
    else
    {
        // The fractions must be taken before the ranges are replaced below. Scroll 350 of 700
        // gives 0.5, which becomes 100 when the new range is 200. An axis that had no range is
        // centered, as when zooming in from a view that showed the whole image.
        if (fx == -1 && fy == -1)
        {
            fx = view->scroll_range_x ? double(view->scroll_x) / view->scroll_range_x : 0.5;
            fy = view->scroll_range_y ? double(view->scroll_y) / view->scroll_range_y : 0.5;
        }
        view->scroll_range_x = g.rx;
        view->scroll_range_y = g.ry;
        // Ranges go to the bars before positions, so that each position is valid when it is set.
        set_bar_range(horizontal_bar, g.rx);
        set_bar_range(vertical_bar, g.ry);
        view->scroll_x = std::clamp(round_to_int(g.rx * fx), 0, g.rx);
        view->scroll_y = std::clamp(round_to_int(g.ry * fy), 0, g.ry);
        set_bar_position(horizontal_bar, view->scroll_x);
        set_bar_position(vertical_bar, view->scroll_y);
        // Uses the clamped positions just stored, so the bitmap and the bars agree.
        place_view(img, &g, view->scroll_x, view->scroll_y);
        render_visible_area(&img->output, mask, &display->display_bitmap, &display->mask_overlay, g.zoom, g.x,
                            g.ybottom, g.vw, g.vh, &x1, &y1);
    }
    // These edges tie the bitmap to the image; scroll_display_view later measures its shift from
    // them.
    display->first_x = g.whole ? 0 : g.x;
    display->low_y = g.whole ? 0 : g.ybottom;
    display->last_x = x1;
    display->high_y = y1;
    free_pixel_buffer(&display->monitor_copy);
}

namespace
{

// Moves the pixels of a bitmap so that pixel (x + dx, y + dy) lands on (x, y); what comes
// from outside is left for the caller to render.
void shift_bitmap(pixel_buffer *b, int32_t dx, int32_t dy)
{
    const int size = get_pixel_size(b->type);
    const int32_t w = b->width, h = b->height;
    // Only destination columns whose source column exists are moved. For w = 100, dx = 30 gives
    // columns 0 to 69, and dx = -30 gives 30 to 99.
    const int32_t from = std::max(0, -dx), to = std::min(w, w - dx); // destination columns
    if (from >= to)
        return;
    auto move_row = [&](int32_t y)
    {
        const int32_t sy = y + dy;
        if (sy < 0 || sy >= h)
            return;
        // Source and destination overlap within a row when dy is 0, which memcpy does not allow.
        std::memmove(b->rows[y] + size_t(size) * from, b->rows[sy] + size_t(size) * (from + dx),
                     size_t(size) * (to - from));
    };
    // The order ensures that a row is read before it is overwritten. With dy positive the data
    // comes from higher rows, so the loop goes upward; with dy negative it comes from lower rows,
    // so it goes downward.
    if (dy >= 0)
        for (int32_t y = 0; y < h; y++)
            move_row(y);
    else
        for (int32_t y = h - 1; y >= 0; y--)
            move_row(y);
}

// Copies the image pixels under an inclusive bitmap rectangle. It adds the rectangle to
// display->first_x and low_y, so those must already hold the new position, and it is valid only at
// zoom 1, where bitmap and image pixels match one to one.
void render_strip(image *img, display_state *display, bool with_drawn, int32_t bx0, int32_t by0, int32_t bx1,
                  int32_t by1)
{
    if (bx0 > bx1 || by0 > by1)
        return;
    note_display_caches(display);
    const pixel_buffer *s = &img->output;
    pixel_buffer *z = &display->display_bitmap;
    area_job job{
        s, z, int32_t(display->first_x) + bx0, int32_t(display->low_y) + by0, bx1 - bx0 + 1, 0, area_method::copy};
    // The copy rows write a whole output row; a strip is written through a view of its rows.
    std::vector<uint8_t *> rows(size_t(by1 - by0 + 1));
    const int size = get_pixel_size(z->type);
    for (int32_t y = by0; y <= by1; y++)
        rows[size_t(y - by0)] = z->rows[y] + size_t(size) * bx0;
    // The struct copy shares the bitmap's pixels and replaces only the size and the row pointers.
    // It owns nothing and must not be freed.
    pixel_buffer strip = *z;
    strip.width = bx1 - bx0 + 1;
    strip.height = by1 - by0 + 1;
    strip.rows = rows.data();
    // The callback takes its width and row 0 from job.output, so pointing it at the strip confines
    // the copy to the rectangle.
    job.output = &strip;
    display_pixels_rendered += int64_t(strip.width) * strip.height;
    run_image_rows(strip.height, get_area_rows(s->type, area_method::copy), &job);
    // Comes after the copy because the drawn version is updated from the strip's new pixels.
    if (with_drawn)
        render_display_rect(img, 0, display, bx0, by0, bx1, by1);
}

} // namespace

// Moves the view to a scroll position, rendering only what the move uncovers when the existing
// bitmap can be shifted, and otherwise falling back to render_display_view.
void scroll_display_view(image *img, const RECT *pane, view_state *view, display_state *display,
                         const pixel_buffer *mask, HWND horizontal_bar, HWND vertical_bar, int32_t scroll_x,
                         int32_t scroll_y)
{
    if (!img || !view || !display || !pane)
        return;
    if (output_render.bring_output_up_to_date)
        output_render.bring_output_up_to_date(img);
    note_display_caches(display);
    const pixel_buffer *z = &display->display_bitmap;
    // At zoom 1 a move by whole image pixels is a move by whole bitmap pixels, so shifted content
    // stays exact. A mask rules this out because the overlay is not shifted here.
    bool reuse = view->zoom == 1 && !has_pixels(mask) && has_pixels(&img->output) && has_pixels(z) &&
                 z->type == display_type_of(img->output.type);
    view_geometry g{};
    if (reuse)
    {
        g = get_view_geometry(img, pane, 1.0);
        // A resized pane or image shows up as a different bitmap size or range, and then the old
        // pixels cannot be relied on to line up.
        reuse = !g.whole && g.vw == z->width && g.vh == z->height && g.rx == view->scroll_range_x &&
                g.ry == view->scroll_range_y;
    }
    if (!reuse)
    {
        // The target is stored first because -1, -1 makes the full render derive its fractions
        // from these fields. With a range of 400, a target of 100 becomes 0.25 and comes back as
        // 100 if the range has not changed.
        view->scroll_x = scroll_x;
        view->scroll_y = scroll_y;
        render_display_view(img, pane, view, display, mask, horizontal_bar, vertical_bar, -1, -1);
        return;
    }
    place_view(img, &g, scroll_x, scroll_y);
    view->scroll_x = std::clamp(scroll_x, 0, g.rx);
    view->scroll_y = std::clamp(scroll_y, 0, g.ry);
    set_bar_position(horizontal_bar, view->scroll_x);
    set_bar_position(vertical_bar, view->scroll_y);
    // Measured from the old edges, so this has to come before they are overwritten below.
    // Scrolling down by 40 lowers ybottom by 40 and gives dy = -40.
    const int32_t dx = g.x - int32_t(display->first_x), dy = g.ybottom - int32_t(display->low_y);
    if (dx == 0 && dy == 0)
        return;
    pixel_buffer *drawn = &display->monitor_copy;
    // The drawn copy can be shifted along only if it matches the bitmap pixel for pixel. Otherwise
    // it is dropped, and the bitmap alone is kept up to date.
    const bool with_drawn = has_pixels(drawn) && drawn->width == z->width && drawn->height == z->height;
    if (!with_drawn)
        free_pixel_buffer(drawn);
    // The new edges are stored before any strip is rendered, because render_strip reads its source
    // position from them.
    display->first_x = g.x;
    display->low_y = g.ybottom;
    display->last_x = g.x + g.vw - 1;
    display->high_y = g.ybottom + g.vh - 1;
    // A move of a full view or more leaves no pixel to keep, so the strip is the entire bitmap.
    if (std::abs(dx) >= g.vw || std::abs(dy) >= g.vh)
    {
        render_strip(img, display, with_drawn, 0, 0, g.vw - 1, g.vh - 1);
        return;
    }
    shift_bitmap(&display->display_bitmap, dx, dy);
    if (with_drawn)
        shift_bitmap(drawn, dx, dy);
    // The uncovered columns over every row, then the uncovered rows over the other columns.
    const int32_t cx0 = dx > 0 ? g.vw - dx : 0, cx1 = dx > 0 ? g.vw - 1 : -dx - 1;
    // With vw = 600, dx = 50 uncovers columns 550 to 599 and dx = -50 uncovers columns 0 to 49.
    if (dx != 0)
        render_strip(img, display, with_drawn, cx0, 0, cx1, g.vh - 1);
    const int32_t ry0 = dy > 0 ? g.vh - dy : 0, ry1 = dy > 0 ? g.vh - 1 : -dy - 1;
    // Leaves out the columns already rendered, so the corner of a diagonal move is not drawn
    // twice. With vw = 600 and dx = 50 the rows are filled over columns 0 to 549.
    const int32_t kx0 = dx > 0 ? 0 : -dx, kx1 = dx > 0 ? g.vw - dx - 1 : g.vw - 1;
    if (dy != 0)
        render_strip(img, display, with_drawn, kx0, ry0, kx1, ry1);
}

// Gives the size of the visible part in image pixels, without rounding: 775 display pixels at zoom
// 2 are 387.5 columns. An unusable zoom counts as 1 with no error reported. The pointers must not
// be null.
void get_visible_image_extent(const image *img, const RECT *pane, const view_state *view, double *width, double *height)
{
    const double zoom = view->zoom > 0 ? view->zoom : 1;
    const int32_t w = img->output.width, h = img->output.height;
    const int32_t zw = round_size(w * zoom), zh = round_size(h * zoom);
    int32_t aw, ah;
    get_pane_available_size(pane, &aw, &ah);
    // A fully visible image returns its exact size, free of the rounding in zw and zh.
    if (zw <= aw && zh <= ah)
    {
        *width = w;
        *height = h;
        return;
    }
    *width = std::min(zw, aw) / zoom;
    *height = std::min(zh, ah) / zoom;
}

namespace
{

// Finds the window position of the bitmap's top-left corner, centered in the pane less the scroll
// bar. Both mapping directions below use it, so they round alike: an 800-wide pane at 0 with a bar
// of 17 and a bitmap of 500 puts it at 283 / 2 = 141.
POINT get_bitmap_origin(const display_state *display, const RECT *pane)
{
    int sw, sh;
    get_scroll_bar_size(&sw, &sh);
    const int32_t w = display->display_bitmap.width, h = display->display_bitmap.height;
    return POINT{pane->left + (pane->right - pane->left - sw - w) / 2,
                 pane->top + (pane->bottom - pane->top - sh - h) / 2};
}

// The bitmap rectangle over an image rectangle shown with the records in the pane; true when
// none of it is visible.
bool get_bitmap_rect(const image *img, const view_state *view, const display_state *display, const RECT *pane,
                     double x0, double y0, double x1, double y1, int32_t *bx0, int32_t *by0, int32_t *bx1, int32_t *by1)
{
    const pixel_buffer *z = &display->display_bitmap;
    // No bitmap counts as nothing visible. The four results are written only when the function
    // returns false.
    if (!has_pixels(z))
        return true;
    const POINT origin = get_bitmap_origin(display, pane);
    int wx0, wy0, wx1, wy1;
    map_pane_image_to_window(img, view, display, pane, x0, y0, &wx0, &wy0);
    map_pane_image_to_window(img, view, display, pane, x1, y1, &wx1, &wy1);
    int32_t c0 = wx0 - origin.x, c1 = wx1 - origin.x;
    // Window rows grow downward and bitmap rows upward, so the row is counted back from the
    // bitmap's last one.
    int32_t r0 = z->height - 1 - (wy0 - origin.y), r1 = z->height - 1 - (wy1 - origin.y);
    // Ordered with min and max because the flip swaps the corners, then widened by one pixel on
    // each side to cover rounding in the mapping. Columns 10 to 20 become 9 to 21.
    int32_t left = std::min(c0, c1) - 1, right = std::max(c0, c1) + 1;
    int32_t bottom = std::min(r0, r1) - 1, top = std::max(r0, r1) + 1;
    // Tested before clipping, because clipping would turn a rectangle wholly outside into a strip
    // along the edge.
    if (right < 0 || left > z->width - 1 || top < 0 || bottom > z->height - 1)
        return true;
    *bx0 = std::max(left, 0);
    *bx1 = std::min(right, z->width - 1);
    *by0 = std::max(bottom, 0);
    *by1 = std::min(top, z->height - 1);
    return false;
}

void invalidate_window_rect(int x0, int y0, int x1, int y1, int grow)
{
    if (!frame_window)
        return;
    // The right and bottom of a RECT are exclusive, hence the extra 1. Corners 10 and 20 with grow
    // = 2 give 8 to 23. FALSE leaves the background unerased.
    RECT r{std::min(x0, x1) - grow, std::min(y0, y1) - grow, std::max(x0, x1) + 1 + grow, std::max(y0, y1) + 1 + grow};
    InvalidateRect(frame_window, &r, FALSE);
}

} // namespace

void map_display_pixel_to_image(const image *img, const view_state *view, const display_state *display,
                                const RECT *pane, int32_t column, int32_t row, double *x, double *y)
{
    const POINT origin = get_bitmap_origin(display, pane);
    map_pane_window_to_image(img, view, display, pane, origin.x + column,
                             origin.y + display->display_bitmap.height - row - 1, x, y, false);
}

// Finds which part of the output pane's bitmap shows an image rectangle, and the image coordinates
// under that part's corners, stored as x0, y0, x1, y1. True means there is nothing to update, and
// the results must then not be used.
bool get_changed_display_rect(image *img, double x0, double y0, double x1, double y1, int32_t *bx0, int32_t *by0,
                              int32_t *bx1, int32_t *by1, double corners[4])
{
    image *shown;
    view_state *view;
    display_state *display;
    get_pane_image_view(img, -1, &shown, &view, &display, nullptr);
    if (!shown || !view || !display)
        return true;
    const RECT pane = get_output_side_pane();
    if (get_bitmap_rect(shown, view, display, &pane, x0, y0, x1, y1, bx0, by0, bx1, by1))
        return true;
    // Mapped back from the bitmap rectangle because widening and clipping have moved it away from
    // the rectangle asked for.
    map_display_pixel_to_image(shown, view, display, &pane, *bx0, *by0, &corners[0], &corners[1]);
    map_display_pixel_to_image(shown, view, display, &pane, *bx1, *by1, &corners[2], &corners[3]);
    return false;
}

// The input pane's counterpart. It takes the view from the caller and leaves the corner mapping to
// it.
bool get_changed_mask_rect(image *img, const view_state *view, const display_state *display, double x0, double y0,
                           double x1, double y1, int32_t *bx0, int32_t *by0, int32_t *bx1, int32_t *by1)
{
    if (!img || !view || !display)
        return true;
    const RECT pane = get_input_side_pane();
    return get_bitmap_rect(img, view, display, &pane, x0, y0, x1, y1, bx0, by0, bx1, by1);
}

// Shows a change to part of an image's output: the bitmap rectangle is resampled, then the drawn
// version is refreshed, and last the window area is marked for repainting. Each step uses the
// result of the one before. An empty rectangle is ignored.
void update_display_rect(image *img, int index, double x0, double y0, double x1, double y1)
{
    if (!img || x0 >= x1 || y0 >= y1)
        return;
    image *shown;
    view_state *view;
    display_state *display;
    get_pane_image_view(img, index, &shown, &view, &display, nullptr);
    if (shown && output_render.bring_output_up_to_date)
        output_render.bring_output_up_to_date(shown);
    if (!shown || !view || !display || !has_pixels(&shown->output))
        return;
    const pixel_buffer *s = &shown->output;
    // A change covering the whole image is rendered in full, which also rebuilds the bitmap if the
    // size or type of the output has changed. The -1, -1 keeps the scroll position.
    if (x0 <= 0 && y0 <= 0 && x1 >= s->width - 1 && y1 >= s->height - 1)
    {
        const RECT pane = get_output_side_pane();
        HWND hbar, vbar;
        get_pane_scroll_bars(is_side_by_side_display() ? 2 : 0, &hbar, &vbar);
        render_display_view(shown, &pane, view, display, nullptr, hbar, vbar, -1, -1);
        return;
    }
    // Limits the change to valid pixel coordinates; the last column is width - 1.
    x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
    x1 = std::min(x1, double(s->width - 1)), y1 = std::min(y1, double(s->height - 1));
    int32_t bx0, by0, bx1, by1;
    double c[4];
    if (get_changed_display_rect(img, x0, y0, x1, y1, &bx0, &by0, &bx1, &by1, c))
        return;
    // A bitmap made for other pixels (a type change) is rendered whole at the next paint.
    if (display->display_bitmap.type != display_type_of(s->type))
        return;
    // The corners in c belong to exactly this bitmap rectangle, so the patch keeps the scale of
    // its surroundings.
    zoom_resample_rect(s, &display->display_bitmap, nullptr, nullptr, c[0], c[1], c[2], c[3], bx0, by0, bx1, by1);
    render_display_rect(shown, 0, display, bx0, by0, bx1, by1);
    const RECT pane = get_output_side_pane();
    int wx0, wy0, wx1, wy1;
    map_pane_image_to_window(shown, view, display, &pane, x0, y0, &wx0, &wy0);
    map_pane_image_to_window(shown, view, display, &pane, x1, y1, &wx1, &wy1);
    invalidate_window_rect(wx0, wy0, wx1, wy1, get_frame_line_width());
}

// The mask counterpart of update_display_rect, for the input pane. It refreshes part of an overlay
// that already exists and does not create one.
void update_mask_display_rect(image *img, int index, double x0, double y0, double x1, double y1)
{
    image *shown;
    view_state *view;
    display_state *display;
    pixel_buffer *mask;
    get_pane_input_view(img, index, &shown, &view, &display, &mask);
    if (!shown || !view || !display || !has_pixels(mask) || !has_pixels(&display->mask_overlay))
        return;
    int32_t bx0, by0, bx1, by1;
    if (get_changed_mask_rect(shown, view, display, x0, y0, x1, y1, &bx0, &by0, &bx1, &by1))
        return;
    // The source corners are those of the clipped bitmap rectangle, so that a change reaching
    // outside the view is not squeezed into its visible part.
    const RECT pane = get_input_side_pane();
    double c[4];
    map_display_pixel_to_image(shown, view, display, &pane, bx0, by0, &c[0], &c[1]);
    map_display_pixel_to_image(shown, view, display, &pane, bx1, by1, &c[2], &c[3]);
    // Stays empty unless the mask is 16-bit, and is freed on either path. m points to whichever
    // buffer is to be read and owns nothing.
    pixel_buffer converted{};
    const pixel_buffer *m = mask;
    // resample_display_gray8 accepts only 8-bit gray, so a deep mask is converted first, in full
    // and not just in the changed rectangle.
    if (mask->type == pixel_type_gray16)
    {
        if (convert_gray16_to_gray8(mask, &converted))
            return;
        m = &converted;
    }
    resample_display_gray8(m, &display->mask_overlay, c[0], c[1], c[2], c[3], bx0, by0, bx1, by1);
    free_pixel_buffer(&converted);
    render_display_rect(shown, 0, display, bx0, by0, bx1, by1);
    int wx0, wy0, wx1, wy1;
    map_pane_image_to_window(shown, view, display, &pane, x0, y0, &wx0, &wy0);
    map_pane_image_to_window(shown, view, display, &pane, x1, y1, &wx1, &wy1);
    invalidate_window_rect(wx0, wy0, wx1, wy1, 0);
}

// Draws a view into a given pane: it finds the bars and mask that go with it, fits the view if it
// has no zoom yet, and then scrolls or renders in full. fx and fy mean the same as in
// render_display_view.
void render_pane_view(image *img, view_state *view, display_state *display, const RECT *pane, double fx, double fy)
{
    if (!img || !view || !display || !pane)
        return;
    const RECT input = get_pane_rect(1);
    // The pane is recognized by comparing its rectangle with that of pane 1, since the caller
    // passes only a rectangle.
    const bool input_pane = is_side_by_side_display() && pane->left == input.left && pane->top == input.top &&
                            pane->right == input.right && pane->bottom == input.bottom;
    HWND hbar = nullptr, vbar = nullptr;
    // With synchronized scrolling the input pane gets no bars. They stay null, which the bar
    // helpers accept.
    if (!input_pane || !is_sync_scroll_display())
        get_pane_scroll_bars(input_pane ? 1 : 2, &hbar, &vbar);
    // The mask drawn over these records, when the current image shows one on them.
    pixel_buffer *mask = nullptr;
    display_state *d = nullptr;
    pixel_buffer *m = nullptr;
    get_pane_image_view(current_image, shown_input, nullptr, nullptr, &d, &m);
    // A mask is taken only if the lookup leads to the very display state being drawn, so another
    // view's mask is not put over this one.
    if (d == display)
        mask = m;
    get_pane_input_view(current_image, shown_input, nullptr, nullptr, &d, &m);
    // The extra test of m keeps a mask found by the first lookup when this one yields none.
    if (d == display && m)
        mask = m;
    // A view not fitted yet is fitted to the pane before it is drawn.
    if (!(view->zoom > 0))
    {
        int32_t fw, fh;
        fit_view_to_pane(img, view, display, hbar, vbar, pane, &fw, &fh, preferences.on_zoom_to_fit == 1);
        // A bitmap made before the fit does not belong to the new zoom. Freeing it also sends the
        // code below to the full render instead of the scroll.
        free_pixel_buffer(&display->display_bitmap);
    }
    // With a bitmap already there the frame has moved the view: only what was uncovered is
    // rendered when the zoom allows it.
    if (fx == -1 && fy == -1 && has_pixels(&display->display_bitmap))
        scroll_display_view(img, pane, view, display, mask, hbar, vbar, view->scroll_x, view->scroll_y);
    else
        render_display_view(img, pane, view, display, mask, hbar, vbar, fx, fy);
}

namespace
{

// The ranges of a view at its zoom, with the bars; false when the whole image is visible (then
// scroll and ranges are 0 and the bars hidden).  ew, eh receive the visible image extent.
bool set_view_ranges(const image *img, const RECT *pane, view_state *view, HWND horizontal_bar, HWND vertical_bar,
                     int32_t *ew, int32_t *eh)
{
    // The same arithmetic as get_view_geometry, but the results go into the view and the bars. It
    // replaces the old ranges, so callers that need the old relative position must read it first.
    // ew and eh are not written when the result is false.
    const double zoom = zoom_or_one(view->zoom);
    const int32_t w = img->output.width, h = img->output.height;
    const int32_t zw = round_size(w * zoom), zh = round_size(h * zoom);
    int32_t aw, ah;
    get_pane_available_size(pane, &aw, &ah);
    if (zw <= aw && zh <= ah)
    {
        view->scroll_x = view->scroll_y = view->scroll_range_x = view->scroll_range_y = 0;
        set_bar_range(horizontal_bar, 0);
        set_bar_range(vertical_bar, 0);
        return false;
    }
    *ew = round_size(std::min(zw, aw) / zoom);
    *eh = round_size(std::min(zh, ah) / zoom);
    view->scroll_range_x = zw > aw ? w - std::min(w, *ew) : 0;
    view->scroll_range_y = zh > ah ? h - std::min(h, *eh) : 0;
    set_bar_range(horizontal_bar, view->scroll_range_x);
    set_bar_range(vertical_bar, view->scroll_range_y);
    return true;
}

// Stores and shows a scroll position held to the current ranges, so set_view_ranges must have run
// first. The max with 0 is needed because std::clamp requires its lower bound not to exceed the
// upper.
void set_view_scroll(view_state *view, HWND horizontal_bar, HWND vertical_bar, int32_t x, int32_t y)
{
    view->scroll_x = std::clamp(x, 0, std::max(0, view->scroll_range_x));
    view->scroll_y = std::clamp(y, 0, std::max(0, view->scroll_range_y));
    set_bar_position(horizontal_bar, view->scroll_x);
    set_bar_position(vertical_bar, view->scroll_y);
}

} // namespace

// Recomputes ranges and bars after a change of zoom or pane size while keeping the relative
// position. It renders nothing.
void set_scroll_from_view(image *img, const RECT *pane, view_state *view, display_state *, const pixel_buffer *,
                          HWND horizontal_bar, HWND vertical_bar)
{
    if (!img || !view || !pane || !has_pixels(&img->output))
        return;
    // Taken before set_view_ranges replaces the ranges. Scroll 90 of 300 is 0.3, which becomes 210
    // in a range of 700.
    const double fx = view->scroll_range_x ? double(view->scroll_x) / view->scroll_range_x : 0.5;
    const double fy = view->scroll_range_y ? double(view->scroll_y) / view->scroll_range_y : 0.5;
    int32_t ew, eh;
    if (!set_view_ranges(img, pane, view, horizontal_bar, vertical_bar, &ew, &eh))
        return;
    set_view_scroll(view, horizontal_bar, vertical_bar, round_to_int(view->scroll_range_x * fx),
                    round_to_int(view->scroll_range_y * fy));
}

// Scrolls so that image point (x, y) lies at the middle of the view, as far as the ranges allow.
// It updates only the scroll fields and the bars, and y counts from the bottom row.
void set_scroll_centered_at(image *img, const RECT *pane, view_state *view, display_state *, const pixel_buffer *,
                            HWND horizontal_bar, HWND vertical_bar, double x, double y)
{
    if (!img || !view || !pane || !has_pixels(&img->output))
        return;
    int32_t ew, eh;
    if (!set_view_ranges(img, pane, view, horizontal_bar, vertical_bar, &ew, &eh))
        return;
    // Rounding can make the extent larger than the image, which would shift the center.
    ew = std::min(ew, img->output.width);
    eh = std::min(eh, img->output.height);
    // Half the extent is taken off to get from the center to the left and top edges, with y
    // flipped to count from the top. For a 1000 x 800 image with 300 x 250 visible, point (500,
    // 300) gives 500 - 150 = 350 and 799 - 300 - 125 = 374.
    set_view_scroll(view, horizontal_bar, vertical_bar, round_to_int(x - ew / 2),
                    round_to_int(img->output.height - 1 - y - eh / 2));
}
