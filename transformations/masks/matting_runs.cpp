/*
 * Checks a trimap and reports how a matting run ended. The check scans rows in bands that gather
 * the levels they meet in one shared set of bits, which is then turned into a refusal text or
 * null. Refused and finished runs write to the same status control, and painting the window later
 * compares that control with the image's stored outcome and brings it into line.
 */
#include "transformations/masks/matting_runs.h"

#include <atomic>
#include <string_view>

#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

const pixel_buffer *get_matting_input(const transformation_run *run, int k)
{
    // An input that exists but holds no pixels gives null as well, so callers need one test.
    const pixel_buffer *b = run->img && k < run->img->input_count ? get_input_pixel_buffer(run->img, k) : nullptr;
    return b && b->type != pixel_type_none ? b : nullptr;
}

namespace
{

// Single bits, so bands can merge their findings with an or; every_level is 1 + 2 + 4.
constexpr uint8_t level_black = 1, level_white = 2, level_gray = 4, every_level = 7;

struct level_scan
{
    const pixel_buffer *trimap;
    std::atomic<uint8_t> seen;
};

template<typename T>
uint8_t scan_trimap_row(const T *row, int32_t width)
{
    uint8_t seen = 0;
    for (int32_t x = 0; x < width; x++)
    {
        // 16-bit samples are brought to 8 bits first, so black and white are judged on the same
        // level get_trimap_level gives. A row of 0, 128, 255 yields 1 | 4 | 2 = 7.
        const uint8_t t = sizeof(T) == 1 ? uint8_t(row[x]) : bit_depth_16_to_8[row[x]];
        seen |= t == 0 ? level_black : t == 255 ? level_white : level_gray;
    }
    return seen;
}

uint8_t scan_trimap_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    auto &scan = *static_cast<level_scan *>(data);
    const pixel_buffer *trimap = scan.trimap;
    uint8_t seen = 0;
    // A band stops once every level has been seen, by it or by another band.
    for (int32_t y = first; y <= last && (seen | scan.seen.load(std::memory_order_relaxed)) != every_level; y++)
    {
        seen |= trimap->type == pixel_type_gray16
                    ? scan_trimap_row(reinterpret_cast<const uint16_t *>(trimap->rows[y]), trimap->width)
                    : scan_trimap_row(trimap->rows[y], trimap->width);
        // Relaxed order is enough: the bits announce no other data, and a band that sees them late
        // just scans a few more rows.
        scan.seen.fetch_or(seen, std::memory_order_relaxed);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

const char16_t *check_trimap_levels(const pixel_buffer *trimap, bool need_gray)
{
    level_scan scan{trimap, {0}};
    // A stopped scan leaves the bits incomplete, so it gets a refusal of its own before they are
    // judged.
    if (run_rows(get_processor_count(), scan_trimap_rows, nullptr, trimap->width, trimap->height, trimap->height,
                 true, false, false, &scan))
        return u"Trimap check stopped";
    const uint8_t seen = scan.seen.load();
    const bool black = seen & level_black, white = seen & level_white, gray = seen & level_gray;
    if (!white)
        return u"No white mask pixels in trimap";
    if (!black)
        return u"No black mask pixels in trimap";
    // A trimap of 0 and 255 alone gives seen = 3 and passes unless need_gray is set.
    if (need_gray && !gray)
        return u"No gray mask pixels in trimap";
    return nullptr;
}

void show_matting_status(const transformation_run *run, const char16_t *text)
{
    if (run->img && run->img->window)
        SetWindowTextW(GetDlgItem(run->img->window, matting_status_id), text);
}

uint8_t stop_matting_run(transformation_run *run, const char16_t *message)
{
    show_matting_status(run, message);
    copy_text_limited(run->img->error_text, message, image_text_size - 1);
    const pixel_buffer *in = run->working_input;
    alloc_pixel_buffer(run->output, pixel_type_gray8, in->width, in->height, in->resolution);
    return 1;
}

uint8_t finish_matting_run(transformation_run *run)
{
    show_matting_status(run, u"OK");
    return 0;
}

int create_matting_status(transformation_window *w, int x, int y, int width)
{
    const int h = w->font.line_height;
    CreateWindowExW(0, u"STATIC", u"OK", WS_CHILD | WS_VISIBLE, x, y, width, h, w->window,
                    (HMENU)(intptr_t)matting_status_id, nullptr, nullptr);
    return h;
}

bool take_matting_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    if (message != WM_PAINT || !w->run.img)
        return false;
    const image *img = w->run.img;
    // A failed image without a text has nothing to show, so the status keeps what it has.
    if (img->failed && !img->error_text[0])
        return false;
    const char16_t *text = img->failed ? img->error_text : u"OK";
    HWND status = GetDlgItem(w->window, matting_status_id);
    char16_t shown[image_text_size];
    GetWindowTextW(status, shown, image_text_size);
    // The text is compared first so that repeated paints do not keep setting it. The function
    // returns false even after an update, so it does not claim the paint message.
    if (std::u16string_view(shown) != text)
        SetWindowTextW(status, text);
    return false;
}
