/*
 * Asks for a file name until one passes the extension check or the dialog is cancelled, then
 * writes the curve set.
 */
#include "transformations/color/curve_saving.h"

#include "files/file_dialogs.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"

bool settle_color_curves_name(char16_t *path)
{
    if (!check_extension(path, u".cc"))
        return false;
    report_error(u"Color curves files must have an extension of .cc");
    return true;
}

outcome save_color_curves_with_dialog(const color_curve_set *set)
{
    // Declared outside the loop, so a refused name is still in the buffer at the next dialog call.
    char16_t path[path_buffer_size] = u"";
    for (;;)
    {
        if (save_file_dialog(path, u"Color Curves Files", u"*.cc", u"Color Curves", u"Save Color Curves File", true))
            return outcome::cancelled;
        if (!settle_color_curves_name(path))
            break;
    }
    // The writer's true means failure.
    return save_color_curves_file(path, set) ? outcome::failed : outcome::ok;
}
