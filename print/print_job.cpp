#include "print/print_job.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "color/color_draw.h"
#include "color/color_settings.h"
#include "color/profile_store.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "image/rect_copy.h"
#include "platform/print/print_dialog.h"
#include "platform/win/win.h"
#include "platform/win/win_print.h"
#include "print/print_bands.h"
#include "print/printer_curves.h"

print_setup printer_setup;

namespace
{

// Printer pages are made at this resolution: the PDF a job becomes keeps the detail of a
// photographic print.
constexpr int print_job_dpi = 300;

void free_printer_dc()
{
    if (printer_setup.dc)
        DeleteDC(printer_setup.dc);
    printer_setup.dc = nullptr;
    printer_setup.document_open = false;
}

struct print_profile_bytes
{
    uint8_t *bytes = nullptr;
    int32_t size = 0;
    ~print_profile_bytes() { std::free(bytes); }
};

// A profile of another colour space cannot describe the RGB copy being printed.
bool is_rgb_profile(const uint8_t *profile, int32_t size)
{
    return profile && size >= 20 && std::memcmp(profile + 16, "RGB ", 4) == 0;
}

bool draw_print_region(HDC dc, const pixel_buffer *buffer, int64_t x, int64_t y, int64_t width, int64_t height,
                       bool one_to_one, const uint8_t *profile, int32_t profile_size, const print_state *state,
                       const print_profile_bytes *printer_profile)
{
    if (!color_settings.enabled)
        return draw_rgb24_bands(dc, buffer, int(x), int(y), int(width), int(height), one_to_one);
    if (!printer_profile->bytes)
        return draw_print_image(dc, buffer, int32_t(x), int32_t(y), int32_t(width), int32_t(height), one_to_one,
                                profile, profile_size, nullptr, 0, state->settings.intent, print_colors_by_device);
    return draw_print_image(dc, buffer, int32_t(x), int32_t(y), int32_t(width), int32_t(height), one_to_one, profile,
                            profile_size, printer_profile->bytes, printer_profile->size, state->settings.intent,
                            print_colors_by_program);
}

// The named printer profile's bytes; none for colour management off or no name.  True when a
// name was given that cannot be found or read: printing without it would be wrong colours.
bool read_printer_profile(const print_state *state, print_profile_bytes *profile)
{
    const char16_t *name = state->settings.profilename;
    if (!color_settings.enabled || !name[0] || is_same_text(name, u"None"))
        return false;
    char16_t path[path_buffer_size] = {};
    if (load_profile_by_description(name, path) || read_profile_file(path, &profile->bytes, &profile->size))
    {
        report_error(u"Cannot read printer profile: %s", name);
        return true;
    }
    return false;
}

bool draw_print_caption(HDC dc, const char16_t *caption, int x, int y)
{
    const int length = int(std::char_traits<char16_t>::length(caption));
    return length > 0 && !TextOutW(dc, x, y, caption, length);
}

// Steps before any document: 24-bit copy, the rectangle, curves, mirror, turn.
bool prepare_print_pixels(print_state *state, pixel_buffer_holder *work, const pixel_buffer **printed,
                          const uint8_t **profile, int32_t *profile_size)
{
    const pixel_buffer *in = state->input;
    pixel_buffer_holder a, b;
    const pixel_buffer *current = in;
    bool failed = false;
    switch (in->type)
    {
    case pixel_type_rgb24: break;
    case pixel_type_bilevel: failed = convert_bilevel_to_rgb24(in, &a.b); break;
    case pixel_type_gray8: failed = convert_gray8_to_rgb24(in, &a.b); break;
    case pixel_type_gray16: failed = convert_gray16_to_rgb24(in, &a.b); break;
    case pixel_type_rgb48: failed = convert_rgb48_to_rgb24(in, &a.b); break;
    default: failed = true; break;
    }
    if (failed)
        return true;
    if (in->type != pixel_type_rgb24)
        current = &a.b;
    *profile = is_rgb_profile(in->profile, in->profile_size) ? in->profile : nullptr;
    *profile_size = *profile ? in->profile_size : 0;
    const auto take = [&](pixel_buffer_holder &made) {
        free_pixel_buffer(&work->b);
        work->b = made.b;
        made.b = pixel_buffer{};
        current = &work->b;
    };
    const int32_t x0 = std::min(state->x0, state->x1), x1 = std::max(state->x0, state->x1);
    const int32_t y0 = std::min(state->y0, state->y1), y1 = std::max(state->y0, state->y1);
    if (x0 != 0 || y0 != 0 || x1 != in->width - 1 || y1 != in->height - 1)
    {
        if (extract_rect(current, x0, y0, x1, y1, &b.b))
            return true;
        take(b);
    }
    if (state->settings.trc > 0 && size_t(state->settings.trc) < state->curves.size())
    {
        std::u16string folder;
        get_printer_curves_folder(&folder);
        char16_t path[path_buffer_size];
        join_path(path, folder.c_str(), state->curves[size_t(state->settings.trc)].c_str());
        if (apply_printer_curves(path, current, &b.b))
            return true;
        take(b);
        *profile = nullptr;
        *profile_size = 0;
    }
    if (state->settings.mirror == 1)
    {
        if (mirror_pixel_buffer(current, &b.b))
            return true;
        take(b);
    }
    if (state->rotated == 1)
    {
        if (rotate_pixel_buffer_90_ccw(current, &b.b))
            return true;
        take(b);
    }
    if (current == &a.b)
        take(a);
    *printed = current;
    return false;
}

} // namespace

outcome setup_printer(print_state *state)
{
    static print_dialog dialog{};
    static print_dialog_request request;
    const bool keep = batch_running && !printer_setup.setup_pending && printer_setup.dc;
    if (!keep)
    {
        request = print_dialog_request{};
        request.owner = frame_window;
        request.document = u"Print Output";
        const print_dialog_result result = run_print_dialog(&request, &dialog);
        if (result == print_dialog_cancelled)
            return outcome::cancelled;
        free_printer_dc();
        // The job makes the copies, so the DC makes one of each page.
        print_dialog single = dialog;
        single.copies = 1;
        printer_setup.dc = result == print_dialog_accepted ? create_print_dialog_dc(&single, print_job_dpi) : nullptr;
        if (!printer_setup.dc)
        {
            report_error(u"Error setting up printer");
            return outcome::failed;
        }
        printer_setup.copies = dialog.copies;
        printer_setup.setup_pending = false;
    }
    get_printer_metrics(state, printer_setup.dc);
    if (state->metrics.paper_width <= 0 || state->metrics.paper_height <= 0)
    {
        report_error(u"Paper size error");
        return outcome::failed;
    }
    list_printer_curves(&state->curves);
    update_print_rotation(state);
    return outcome::ok;
}

bool draw_print_page(HDC dc, const pixel_buffer *image, const uint8_t *profile, int32_t profile_size,
                     const char16_t *caption, int32_t column, int32_t row, print_state *state)
{
    print_placement p;
    if (place_print_image(state, image->width, image->height, image->resolution, &p))
    {
        report_error(u"Not enough room to print image -- try reducing margins");
        return true;
    }
    print_profile_bytes printer_profile;
    if (read_printer_profile(state, &printer_profile))
        return true;
    const print_settings &s = state->settings;
    if (s.htile == 1 && s.vtile == 1)
    {
        if (StartPage(dc) <= 0)
            return true;
        bool failed =
            draw_print_region(dc, image, p.px, p.py, p.pw, p.ph, p.one_to_one, profile, profile_size, state,
                              &printer_profile);
        if (caption[0] && !state->rotated)
            failed = draw_print_caption(dc, caption, 0, 0) || failed;
        else if (caption[0])
        {
            SIZE extent{};
            GetTextExtentPoint32W(dc, caption, int(std::char_traits<char16_t>::length(caption)), &extent);
            failed = draw_print_caption(dc, caption, state->metrics.horzres - int(extent.cy) - 1, int(p.ah) - 1) ||
                     failed;
        }
        return EndPage(dc) <= 0 || failed;
    }
    print_sheet_part part;
    const bool shows = find_print_sheet_part(state, &p, image->width, image->height, column, row, &part);
    const bool captioned = caption[0] && column == 0 && row == 0;
    if (!shows && !captioned)
        return false;
    pixel_buffer_holder piece;
    if (shows && extract_rect(image, part.left, part.bottom, part.right, part.top, &piece.b))
        return true;
    if (StartPage(dc) <= 0)
        return true;
    bool failed = false;
    if (shows)
        failed = draw_print_region(dc, &piece.b, part.x, part.y, part.width, part.height, false, profile,
                                   profile_size, state, &printer_profile);
    if (captioned)
        failed = draw_print_caption(dc, caption, 0, 0) || failed;
    return EndPage(dc) <= 0 || failed;
}

bool print_image(print_state *state)
{
    HDC dc = printer_setup.dc;
    if (!dc || !has_pixels(state->input))
        return true;
    // Margins inside the unprintable border would place the image off the printable area.
    clamp_print_margins(state);
    pixel_buffer_holder work;
    const pixel_buffer *printed = nullptr;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    if (prepare_print_pixels(state, &work, &printed, &profile, &profile_size))
        return true;
    // A printer profile that cannot be had fails the job before any page.
    {
        print_profile_bytes check;
        if (read_printer_profile(state, &check))
            return true;
    }
    if (!(batch_running && printer_setup.document_open))
    {
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = u"Print Output";
        if (StartDocW(dc, &info) < 1)
        {
            report_error(u"Printer Error");
            return true;
        }
        printer_setup.document_open = true;
    }
    const print_settings &s = state->settings;
    LOGFONTW font_spec{};
    font_spec.lfHeight = round_to_int(state->metrics.dpi_y / 6);
    font_spec.lfWeight = FW_NORMAL;
    font_spec.lfCharSet = DEFAULT_CHARSET;
    copy_text(u"Arial", font_spec.lfFaceName, 31);
    if (state->rotated && s.htile == 1 && s.vtile == 1)
        font_spec.lfEscapement = font_spec.lfOrientation = 900;
    HFONT font = CreateFontIndirectW(&font_spec);
    HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
    bool failed = false;
    for (int32_t copy = 0; copy < printer_setup.copies && !failed; copy++)
    {
        int32_t sheet = 0;
        for (int32_t row = 0; row < s.vtile && !failed; row++)
            for (int32_t column = 0; column < s.htile && !failed; column++)
            {
                sheet++;
                if (sheet >= state->first_page && sheet <= state->last_page)
                    failed = draw_print_page(dc, printed, profile, profile_size, s.caption, column, row, state);
            }
    }
    if (font)
    {
        SelectObject(dc, old_font);
        DeleteObject(font);
    }
    if (failed)
    {
        AbortDoc(dc);
        free_printer_dc();
        // The next print of a batch asks for a printer again.
        printer_setup.setup_pending = true;
        return true;
    }
    if (batch_running)
        return false;
    const bool delivered = EndDoc(dc) > 0;
    free_printer_dc();
    if (!delivered)
        report_error(u"Printer Error");
    return !delivered;
}

uint8_t process_print(print_state *state, pixel_buffer *output)
{
    if (copy_pixel_buffer(state->input, output))
        return 1;
    if (batch_running && print_image(state))
        printer_setup.batch_failures++;
    return 0;
}

uint8_t run_print(image *input, image *output, int count, char16_t **args)
{
    if (!output)
        return 1;
    image *source = input ? get_effective_image(input) : nullptr;
    if (!source || !has_pixels(&source->output))
    {
        copy_text(u"Bad input image", output->error_text, image_text_size - 1);
        output->failed = 1;
        return 1;
    }
    auto state = std::make_unique<print_state>();
    state->input = &source->output;
    // Outside a batch nothing is printed here, so no printer is asked for: the output is the
    // input's copy whatever a set-up would answer.
    if (batch_running)
    {
        set_print_defaults(state.get());
        const outcome setup = setup_printer(state.get());
        if (setup == outcome::failed)
            printer_setup.batch_failures++;
        if (setup != outcome::ok)
        {
            output->failed = copy_pixel_buffer(&source->output, &output->output) ? 1 : 0;
            return output->failed;
        }
    }
    load_print_settings(state.get(), count, args);
    update_print_rotation(state.get());
    state->first_page = 1;
    state->last_page = state->settings.htile * state->settings.vtile;
    if (batch_running)
        update_print_layout_values(state.get());
    output->failed = process_print(state.get(), &output->output);
    return output->failed;
}

void reset_print_job()
{
    printer_setup.setup_pending = true;
    printer_setup.document_open = false;
    printer_setup.batch_failures = 0;
}

void end_print_job()
{
    if (printer_setup.document_open && printer_setup.dc)
    {
        if (EndDoc(printer_setup.dc) <= 0)
            printer_setup.batch_failures++;
        free_printer_dc();
    }
    printer_setup.document_open = false;
    printer_setup.setup_pending = false;
    if (printer_setup.batch_failures > 0)
        report_error(u"Images not printed in the batch: %d", printer_setup.batch_failures);
    printer_setup.batch_failures = 0;
}
