/*
 * Turns a curve file into three 256-entry tables, maps 8-bit RGB pixels through them, and lists
 * the curve files of their folder. Loading puts the identity into the tables first and replaces it
 * only after a successful read, which lets apply_printer_curves go on to the mapping whatever the
 * load returned. The mapping runs on the strip runner, where the row function reads the shared
 * tables and writes only the rows it was given. A ".cc" file is read through the global
 * printer_curve_readers, which must be filled in before such a file is loaded.
 */
#include "print/printer_curves.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "controls/curve_record.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"

printer_curve_hooks printer_curve_readers{};

namespace
{

// The listing's order: letters a-z as capitals, a dot before any other character and the end of
// a name before everything, so "A.curve" comes before "A b.curve".
int printer_curve_sort_key(char16_t c)
{
    if (c == u'.')
        return -1;
    if (c >= u'a' && c <= u'z')
        return c - u'a' + u'A';
    return c;
}

// Names that differ only in the case of a-z count as equal, so std::sort may leave them in either
// order. Letters outside a-z are not folded.
bool printer_curve_name_less(const std::u16string &a, const std::u16string &b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++)
    {
        const int ka = printer_curve_sort_key(a[i]), kb = printer_curve_sort_key(b[i]);
        if (ka != kb)
            return ka < kb;
    }
    return a.size() < b.size();
}

void set_printer_curve_identity(uint8_t tables[3][256])
{
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++)
            tables[c][i] = uint8_t(i);
}

struct printer_curve_job
{
    // Borrowed, not copied: the caller's tables must stay alive until run_strips returns.
    const uint8_t (*tables)[256];
};

uint8_t printer_curve_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                           int32_t last, void *data)
{
    const printer_curve_job *job = static_cast<const printer_curve_job *>(data);
    // Pixels are stored blue first but the tables run red first, so byte 0 goes through tables[2]
    // and byte 2 through tables[0].
    const uint8_t *blue = job->tables[2], *green = job->tables[1], *red = job->tables[0];
    const int32_t width = input->width;
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = input->rows[y];
        uint8_t *out = output->rows[y];
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            out[0] = blue[in[0]];
            out[1] = green[in[1]];
            out[2] = red[in[2]];
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

// True means success here, the reverse of the list, load and apply functions below.
bool get_printer_curves_folder(std::u16string *folder)
{
    char16_t path[path_buffer_size];
    if (join_path(path, settings_folder, u"Printer Curves"))
        return false;
    std::error_code error;
    const std::filesystem::path native(utf16_to_utf8(path));
    // The result of the creation is not looked at, since the folder may already exist;
    // is_directory alone decides.
    std::filesystem::create_directories(native, error);
    if (!std::filesystem::is_directory(native, error))
        return false;
    *folder = path;
    return true;
}

bool list_printer_curves(std::vector<std::u16string> *names)
{
    // Set before anything can fail, so each early return leaves a list with just this entry.
    names->assign(1, u"None");
    std::u16string folder;
    if (!get_printer_curves_folder(&folder))
        return true;
    std::vector<std::u16string> found;
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(utf16_to_utf8(folder.c_str())), error), end;
    // increment(error) reports a failed step through the error code, where ++ would throw.
    for (; !error && it != end; it.increment(error))
    {
        if (!it->is_regular_file(error))
            continue;
        const std::u16string name = utf8_to_utf16(it->path().filename().string().c_str());
        char16_t extension[path_buffer_size];
        get_extension(name.c_str(), extension);
        // Names stay whole, however long: a cut name would name no file.
        if (is_same_text_nocase(extension, u".curve") || is_same_text_nocase(extension, u".cc"))
            found.push_back(name);
    }
    // A listing that broke off is dropped whole; the names found so far are not added.
    if (error)
        return true;
    std::sort(found.begin(), found.end(), printer_curve_name_less);
    names->insert(names->end(), found.begin(), found.end());
    return false;
}

std::u16string format_printer_curve_items(const std::vector<std::u16string> &names)
{
    // "None" and "A.curve" give NUL, None, NUL, A.curve, NUL, U+0001. The text holds NULs, so its
    // length must come from size().
    std::u16string items(1, u'\0');
    for (const std::u16string &name : names)
    {
        items += name;
        items += u'\0';
    }
    items += u'\x0001';
    return items;
}

bool load_printer_curve_tables(const char16_t *path, uint8_t tables[3][256])
{
    set_printer_curve_identity(tables);
    if (!path || !does_file_exist(path))
    {
        report_error(u"Cannot open printer curves");
        return true;
    }
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    if (is_same_text_nocase(extension, u".curve"))
    {
        curve_record curve{};
        if (load_curve_file(path, &curve))
        {
            report_error(u"Error loading printer curves: %s", path);
            return true;
        }
        compute_curve_lut8(&curve, tables[0]);
        std::memcpy(tables[1], tables[0], 256);
        std::memcpy(tables[2], tables[0], 256);
        return false;
    }
    if (is_same_text_nocase(extension, u".cc"))
    {
        // Read into a local copy so that a reader failing midway, or curves in another color
        // space, cannot disturb the identity already in tables.
        uint8_t loaded[3][256];
        int32_t colorspace = -1;
        if (!printer_curve_readers.load_color_curves ||
            printer_curve_readers.load_color_curves(path, &colorspace, loaded))
        {
            report_error(u"Error loading printer curves");
            return true;
        }
        if (colorspace != 2)
        {
            report_error(u"Printer curves must be in RGB color space");
            return true;
        }
        std::memcpy(tables, loaded, sizeof loaded);
        return false;
    }
    report_error(u"Unrecognized printer curves extension - must be .curve or .cc");
    return true;
}

bool apply_printer_curve_tables(const uint8_t tables[3][256], const pixel_buffer *input, pixel_buffer *output)
{
    // Returns true before the output is touched.
    if (!has_pixels(input) || input->type != pixel_type_rgb24)
        return true;
    if (alloc_pixel_buffer_for_overwrite(output, pixel_type_rgb24, input->width, input->height, input->resolution))
        return true;
    // Spare row bytes are written too, as the allocation asks.
    for (int32_t y = 0; y < output->height; y++)
        std::memset(output->rows[y] + 3 * output->width, 0, size_t(output->row_bytes - 3 * output->width));
    printer_curve_job job{tables};
    // A stopped or failed run frees the output, so the caller does not get a partly mapped image.
    if (run_strips(printer_curve_rows, u"Printer Curves", input, output, &job, 1))
    {
        free_pixel_buffer(output);
        return true;
    }
    return false;
}

bool apply_printer_curves(const char16_t *path, const pixel_buffer *input, pixel_buffer *output)
{
    uint8_t tables[3][256];
    load_printer_curve_tables(path, tables);
    return apply_printer_curve_tables(tables, input, output);
}
