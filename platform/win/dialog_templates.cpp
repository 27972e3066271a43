// The program's dialog templates.  Most dialogs make and place their own controls when they
// start and size themselves to them, so a template mainly gives the caption and the style;
// the size is where the dialog starts before that.
#include <iterator>

#include "platform/win/win_internal.h"

namespace
{
// Every template below carries this style; 2750 adds WS_THICKFRAME so that the user can resize it.
const DWORD modal_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
const DWORD button_style = WS_TABSTOP;
const DWORD default_button_style = WS_TABSTOP | 0x0001; // a default push button

// Each row gives class, text, id, style, x, y, width and height. OK spans 7 to 57 and Cancel
// starts at 63, which leaves a gap of 6.
const dialog_control_template ok_cancel[] = {
    {u"Button", u"OK", IDOK, default_button_style, 7, 7, 50, 14},
    {u"Button", u"Cancel", IDCANCEL, button_style, 63, 7, 50, 14},
};

// A row with controls must give both the array and its count; one without gives nullptr and 0.
// Keep the ids distinct: find_dialog_template returns the first match, so a second row with the
// same id would never be found.
const dialog_template templates[] = {
    {2500, u"About Lumora", modal_style, 0, 200, 120, nullptr, 0},
    {2501, u"Confirm Profile Conversion", modal_style, 0, 240, 80, nullptr, 0},
    {2504, u"Insert Symbol", modal_style, 0, 240, 240, nullptr, 0},
    {2506, u"JPEG Options", modal_style, 0, 240, 160, nullptr, 0},
    {2507, u"JPEG Summary", modal_style, 0, 200, 80, nullptr, 0},
    {2508, u"TIFF Options", modal_style, 0, 240, 160, nullptr, 0},
    {2511, u"", modal_style, 0, 240, 100, ok_cancel, (int)std::size(ok_cancel)},
    {2512, u"File Rename", modal_style, 0, 280, 100, nullptr, 0},
    {2513, u"Pathname Conflict", modal_style, 0, 320, 110, nullptr, 0},
    {2514, u"Overwrite Warning", modal_style, 0, 320, 110, nullptr, 0},
    {2518, u"Paste Over Existing Image", modal_style, 0, 240, 40, nullptr, 0},
    {2519, u"Quick Pick", modal_style, 0, 160, 100, ok_cancel, (int)std::size(ok_cancel)},
    {2520, u"", modal_style, 0, 240, 160, nullptr, 0},
    {2523, u"21-Step Gray Calibration", modal_style, 0, 320, 240, nullptr, 0},
    {2525, u"Default File Save Options", modal_style, 0, 320, 240, nullptr, 0},
    {2526, u"BMP Options", modal_style, 0, 240, 120, nullptr, 0},
    {2527, u"PNG Options", modal_style, 0, 240, 120, nullptr, 0},
    {2528, u"GIF Options", modal_style, 0, 240, 120, nullptr, 0},
    {2529, u"File Export Options", modal_style, 0, 320, 240, nullptr, 0},
    {2531, u"", modal_style, 0, 320, 110, nullptr, 0},
    {2600, u"Create Grid", modal_style, 0, 280, 200, nullptr, 0},
    {2700, u"Panel Size", modal_style, 0, 240, 120, nullptr, 0},
    {2750, u"Copy Card to Folder", modal_style | WS_THICKFRAME, 0, 320, 200, nullptr, 0},
    {3000, u"Geotag Folder", modal_style, 0, 320, 200, nullptr, 0},
    {3050, u"Select Branch", modal_style, 0, 160, 60, nullptr, 0},
    {3100, u"Transformation Canceled", modal_style, 0, 200, 40, nullptr, 0},
    {3150, u"", modal_style, 0, 200, 100, nullptr, 0},
    {3200, u"Mask Description", modal_style, 0, 240, 60, ok_cancel, (int)std::size(ok_cancel)},
    {3351, u"Custom Proportions", modal_style, 0, 200, 120, nullptr, 0},
    {3352, u"Page Layout Details", modal_style, 0, 280, 200, nullptr, 0},
    {3354, u"Edit Search List", modal_style, 0, 320, 200, nullptr, 0},
};
} // namespace

// Hands out the table itself, which lives as long as the program, so the caller must not free it.
// A null count is allowed.
const dialog_template *get_dialog_templates(int *count)
{
    if (count)
        *count = (int)std::size(templates);
    return templates;
}

// Looks a template up by its integer id and gives nullptr when no row has it.
const dialog_template *find_dialog_template(LPCWSTR name)
{
    // IS_INTRESOURCE holds when the value fits in 16 bits, so a pointer to a real string is
    // refused here and name is never dereferenced.
    if (!name || !IS_INTRESOURCE(name))
        return nullptr;
    // The id is the pointer value itself: MAKEINTRESOURCE(2504) becomes 2504 and finds Insert
    // Symbol.
    int id = (int)(uintptr_t)name;
    for (const dialog_template &t : templates)
    {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}
