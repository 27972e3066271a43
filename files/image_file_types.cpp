/*
 * Sorts image files by type and finds the file an image was opened from. Type detection needs two
 * readable bytes, then lets the extension decide ahead of those bytes. The path list functions
 * walk a packed run of NUL-ended texts without storing an index. Tracing an image climbs to its
 * top-level image and, while that has no file of its own, moves on to a single input and climbs
 * again. The trace alone returns true for failure; the yes or no questions return true for yes.
 */
#include "files/image_file_types.h"

#include "foundation/args.h"
#include "foundation/files.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/tree_walk.h"

// The size comes from the header, so a removed entry without a lower raw_extension_count leaves a
// null pointer that is_raw_extension would compare.
const char16_t *const raw_extension_table[raw_extension_count] = {
    u".3fr", u".ari", u".arw", u".bay", u".braw", u".crw", u".cr2", u".cr3", u".cap", u".data", u".dcs",
    u".dcr", u".dng", u".drf", u".eip", u".erf",  u".fff", u".gpr", u".iiq", u".k25", u".kdc",  u".mdc",
    u".mef", u".mos", u".mrw", u".nef", u".nrw",  u".obm", u".orf", u".pef", u".ptx", u".pxn",  u".r3d",
    u".raf", u".raw", u".rwl", u".rw2", u".rwz",  u".sr2", u".srf", u".srw", u".x3f",
};

bool is_raw_extension(const char16_t *extension)
{
    for (const char16_t *entry : raw_extension_table)
        if (is_same_text_nocase(extension, entry))
            return true;
    return false;
}

image_file_type detect_image_file_type(const char16_t *path)
{
    os_file file;
    if (!path || open_file_for_reading(path, &file))
        return image_file_type_unknown;
    uint8_t bytes[2];
    size_t got = 0;
    // One read may bring a single byte, so reading goes on until both are there or nothing more
    // comes.
    while (got < 2)
    {
        size_t n = 2 - got;
        if (read_file(file, &n, bytes + got) != file_read::data || n == 0)
            break;
        got += n;
    }
    close_file(file);
    if (got < 2)
        return image_file_type_unknown;

    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    // Names go before bytes because many camera raw formats are built on TIFF: a .dng starting
    // with "II" would otherwise be reported as TIFF.
    if (is_same_text_nocase(extension, u".HEIC") || is_same_text_nocase(extension, u".HEIF") ||
        is_same_text_nocase(extension, u".AVIF"))
        return image_file_type_heif;
    if (is_same_text_nocase(extension, u".WEBP"))
        return image_file_type_webp;
    if (is_raw_extension(extension))
        return image_file_type_raw;

    // The two TIFF byte orders, little-endian "II" and big-endian "MM".
    if ((bytes[0] == 'I' && bytes[1] == 'I') || (bytes[0] == 'M' && bytes[1] == 'M'))
        return image_file_type_tiff;
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
        return image_file_type_jpeg;
    if (bytes[0] == 'B' && bytes[1] == 'M')
        return image_file_type_bmp;
    if (bytes[0] == 0x89 && bytes[1] == 'P')
        return image_file_type_png;
    if (bytes[0] == 'G' && bytes[1] == 'I')
        return image_file_type_gif;
    return image_file_type_unknown;
}

bool is_script_or_workspace_path(const char16_t *path)
{
    char16_t extension[path_buffer_size];
    get_extension(path, extension);
    return is_same_text_nocase(extension, u".script") || is_same_text_nocase(extension, u".workspace");
}

const char16_t *get_path_list_item(const char16_t *list, int n)
{
    static const char16_t empty[] = u"";
    if (!list)
        return empty;
    // With the list "a", "b", "", index 1 steps over "a" and its NUL to "b"; index 2 stops on the
    // closing empty path.
    const char16_t *p = list;
    for (int i = 0; i < n; i++)
    {
        if (!*p)
            return empty;
        p += get_text_length(p) + 1;
    }
    return p;
}

int count_path_list(const char16_t *list)
{
    // An empty list counts as one to agree with item 0, which is then the empty text.
    if (!list || !*list)
        return 1;
    int count = 0;
    for (const char16_t *p = list; *p; p += get_text_length(p) + 1)
        count++;
    return count;
}

// Weak, so an ordinary definition elsewhere in the program takes its place at link time. The
// selection is written only when true is returned, and its range is left to the caller.
__attribute__((weak)) bool get_copy_selection(const image *img, int32_t *selection)
{
    if (!img || !img->command_line)
        return false;
    arg_list args;
    split_args(&args, img->command_line);
    int value = 0;
    bool found = args.count > 0 && is_same_string(args.tokens[0], u"copy") &&
                 !get_int_arg(args.count, args.tokens, u"selection", &value);
    if (found)
        *selection = value;
    return found;
}

bool get_source_file_path(const image *img, char16_t *path_out, image_file_type *type_out)
{
    // The tree is finite, but a damaged one must not hang the caller.
    for (int steps = 0; img && steps < 100000; steps++)
    {
        while (img && !is_top_level_image(img))
            img = img->parent;
        if (!img)
            break;
        if (img->default_save_as_pathname[0])
        {
            copy_text(img->default_save_as_pathname, path_out, max_path_length);
            *type_out = img->file_type;
            return false;
        }
        int32_t selection = 0;
        if (get_copy_selection(img, &selection))
        {
            // A selection outside the inputs gives null, which ends the search as not found.
            img = selection >= 0 && selection < img->input_count && img->inputs ? img->inputs[selection] : nullptr;
            continue;
        }
        const image *only = nullptr;
        bool several = false;
        for (int32_t i = 0; i < img->input_count && img->inputs; i++)
        {
            if (!img->inputs[i])
                continue;
            // Repeated links to one image count once: inputs A, null, A lead on to A, while A, B
            // are ambiguous and end the search.
            if (only && img->inputs[i] != only)
                several = true;
            only = img->inputs[i];
        }
        img = several ? nullptr : only;
    }
    path_out[0] = 0;
    *type_out = image_file_type_unknown;
    return true;
}
