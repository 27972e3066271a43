#include <filesystem>
#include <system_error>

#include "controls/interface_bitmaps.h"
#include "files/bmp.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/resample.h"
#include "platform/unicode.h"

bool find_ui_bitmap_path(const char16_t *folder, const char16_t *name, char16_t *path)
{
    if (join_path(path, folder, name))
        return true;
    if (does_file_exist(path))
        return false;
    // The names come from several places and differ in case ("left.bmp", "Left.bmp").
    std::error_code error;
    std::filesystem::directory_iterator it(utf16_to_utf8(folder), error), end;
    for (; !error && it != end; it.increment(error))
    {
        const std::u16string entry = utf8_to_utf16(it->path().filename().string());
        if (is_same_text_nocase(entry.c_str(), name) && it->is_regular_file(error))
            return join_path(path, folder, entry.c_str());
    }
    join_path(path, folder, name);
    return true;
}

void load_ui_bitmap(pixel_buffer *destination, const char16_t *name, int width, int height)
{
    char16_t folder[path_buffer_size];
    char16_t path[path_buffer_size];
    if (join_path(folder, settings_folder, u"Bitmaps"))
        return;
    const bool missing = find_ui_bitmap_path(folder, name, path);
    pixel_buffer source;
    clear_pixel_buffer(&source);
    // The user's own file wins; the program's own art is drawn when there is none, so that
    // nothing which can be made again is written before the frame shows.
    const bool drawn = missing && !draw_interface_bitmap(name, interface_bitmap_side, &source);
    if (!drawn && read_bmp_file(path, &source, false))
    {
        report_error(u"Error loading bitmap file: %s", path);
        return;
    }
    pixel_buffer scaled;
    clear_pixel_buffer(&scaled);
    if (!resample_image(&source, &scaled, width, height, 100.0, resample_bilinear, -1.0, false))
    {
        free_pixel_buffer(destination);
        *destination = scaled;
    }
    free_pixel_buffer(&source);
}
