#include "transformations/tone/zone_window.h"

#include "controls/button_row.h"
#include "foundation/args.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "image/tree_messages.h"
#include "platform/win/win_messages.h"
#include "transformations/tone/zone_engine.h"
#include "transformations/transformation_window.h"

int zone_change_to_slider(double value)
{
    return (int(value) * 10008 + 2552040) / 510;
}

double zone_change_from_slider(int position)
{
    return round_to_int((position - 5004) * 255 / 5004.0);
}

int zone_amount_to_slider(double value)
{
    return int(value) * 10008 / 255;
}

double zone_amount_from_slider(int position)
{
    return round_to_int(position * 255 / 10008.0);
}

int zone_blur_to_slider(double value)
{
    return int(value) * 10008 / 200;
}

double zone_blur_from_slider(int position)
{
    return position * 200 / 10008;
}

double zone_percent(double value)
{
    return value * 100 / 255;
}

void read_old_transition_key(int count, const char16_t *const *tokens, const char16_t *key, const char16_t *old_key,
                             int32_t *field)
{
    int index = 0;
    if (!find_arg(count, tokens, key, &index))
        return;
    int old = *field;
    get_int_arg(count, tokens, old_key, &old);
    *field = 255 - old;
}

void free_zone_run(transformation_run *run)
{
    if (run->state)
        discard_zone_buffers(static_cast<zone_state *>(run->state));
}

bool take_zone_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM, LRESULT *)
{
    if (message == input_changed_message || message == input_replaced_message)
        free_zone_run(&w->run);
    else if (((message == WM_COMMAND && LOWORD(wparam) == button_cancel) || message == WM_CLOSE) && w->run.img &&
             w->run.img->editing && w->run.state && w->run.output)
    {
        // An unchanged edit keeps what the image holds: make that the kept output first.
        w->run.final = 1;
        w->run.img->failed = w->run.steps->process(&w->run);
        w->run.final = 0;
    }
    return false;
}
