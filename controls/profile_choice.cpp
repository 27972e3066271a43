/*
 * Links colour profiles to popup list items by their description text, not by index. Profile bytes
 * are first turned into a text, which is then looked up in the list, and reading the choice gives
 * a text back; profiles with the same description therefore count as the same choice.
 */
#include "controls/profile_choice.h"

#include "color/profile_reader.h"
#include "controls/popup_list.h"
#include "foundation/strings.h"

namespace
{

// The description shown for a profile: "None" without bytes, else what the reader gives
// (its failure texts included, so that an unreadable profile selects nothing).
void choice_text(const uint8_t *bytes, int32_t size, char16_t *text, int n)
{
    if (!bytes || size <= 0)
        copy_text(u"None", text, (size_t)n - 1);
    else
        get_profile_description(bytes, size, text, n);
}

} // namespace

HWND create_profile_popup_list(int x, int y, HWND parent, const char16_t *profile_list, const uint8_t *bytes,
                               int32_t size, int control_id)
{
    HWND popup = create_popup_list(x, y, parent, 1, profile_list, control_id);
    char16_t text[256];
    choice_text(bytes, size, text, 256);
    // The result is ignored, so the popup is returned even when no item has this text.
    select_popup_list_text(popup, text);
    return popup;
}

bool select_profile_choice(HWND popup, const uint8_t *bytes, int32_t size)
{
    char16_t text[261];
    choice_text(size > 0 ? bytes : nullptr, size, text, 261);
    return select_popup_list_text(popup, text);
}

void set_profile_choice(HWND popup, const char16_t *description)
{
    select_popup_list_text(popup, description && description[0] ? description : u"None");
}

void get_profile_choice(HWND popup, char16_t *buffer, int n)
{
    // An n of 0 is let through, so the buffer must hold n + 1 characters.
    if (!buffer || n < 0)
        return;
    if (!popup)
    {
        buffer[0] = 0;
        return;
    }
    get_popup_list_text(popup, buffer, n);
}
