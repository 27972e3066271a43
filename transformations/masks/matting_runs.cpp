#include "transformations/masks/matting_runs.h"

#include <string_view>

#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/transformation_window.h"

const pixel_buffer *get_matting_input(const transformation_run *run, int k)
{
    const pixel_buffer *b = run->img && k < run->img->input_count ? get_input_pixel_buffer(run->img, k) : nullptr;
    return b && b->type != pixel_type_none ? b : nullptr;
}

const char16_t *check_trimap_levels(const pixel_buffer *trimap, bool need_gray)
{
    bool black = false, white = false, gray = false;
    for (int32_t y = 0; y < trimap->height && !(black && white && gray); y++)
        for (int32_t x = 0; x < trimap->width; x++)
        {
            const uint8_t t = get_trimap_level(trimap, x, y);
            black = black || t == 0;
            white = white || t == 255;
            gray = gray || (t != 0 && t != 255);
        }
    if (!white)
        return u"No white mask pixels in trimap";
    if (!black)
        return u"No black mask pixels in trimap";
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
    if (img->failed && !img->error_text[0])
        return false;
    const char16_t *text = img->failed ? img->error_text : u"OK";
    HWND status = GetDlgItem(w->window, matting_status_id);
    char16_t shown[image_text_size];
    GetWindowTextW(status, shown, image_text_size);
    if (std::u16string_view(shown) != text)
        SetWindowTextW(status, text);
    return false;
}
