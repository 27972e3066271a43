/*
 * Turns a side or an area beyond the preferred limit into a warning box with Yes and No, and tells
 * the caller whether to stop. The width, height and larger-side questions share one helper, while
 * the area question squares the same limit itself.
 */
#include "transformations/size_limits.h"

#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/preferences.h"

int image_side_limit()
{
    return preferences.image_size_warning > 0 ? preferences.image_size_warning : 20000;
}

namespace
{

// True means stop, so a caller can return at once on it; an answer other than Yes counts as a
// refusal.
bool ask_to_continue(const char16_t *text)
{
    return show_message_box(frame_window, text, u"Warning", MB_YESNO) != IDYES;
}

// question holds one %d for the limit.
bool size_limit_confirm_side(int side, const char16_t *question)
{
    const int limit = image_side_limit();
    if (side <= limit)
        return false;
    char16_t text[200];
    format_text(text, question, limit);
    return ask_to_continue(text);
}

} // namespace

bool confirm_width_limit(int width)
{
    return size_limit_confirm_side(width, u"Image width exceeds %d\nContinue anyway?");
}

bool confirm_height_limit(int height)
{
    return size_limit_confirm_side(height, u"Image height exceeds %d\nContinue anyway?");
}

bool confirm_size_limit(int side)
{
    return size_limit_confirm_side(side, u"Image width or height exceeds %d\nContinue anyway?");
}

bool confirm_area_limit(double pixel_count)
{
    // The product is taken in double because a side limit of 50000 squares to 2,500,000,000, more
    // than a 32-bit int holds.
    const double limit = double(image_side_limit()) * image_side_limit();
    // Written as a negation so that a NaN count also ends here without a question.
    if (!(pixel_count > limit))
        return false;
    char16_t text[200];
    format_text(text, u"Image area exceeds %0zf\nContinue anyway?", limit);
    return ask_to_continue(text);
}
