/*
 * Saves images as TIFF or JPEG copies in a folder named after a script or workspace file, and
 * builds the command line that opens each copy. make_image_copy_folder prepares the folder, then
 * save_image_copy picks a format, finds a free name, writes the pixels, adds the metadata and
 * composes the command. The format number 1 to 8 drives extension, compression and quality alike.
 * The modal dialog is asked only when neither the preference nor a remembered choice settles the
 * format; script_state carries that choice from one image to the next.
 */
#include "scripts/image_copies.h"

#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/exiftool.h"
#include "files/image_file_types.h"
#include "files/wic_writers.h"
#include "foundation/args.h"
#include "foundation/directories.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "image/image_record.h"
#include "platform/win/win.h"
#include "scripts/batch/file_list.h"
#include "scripts/script_state.h"
#include "scripts/script_writer.h"

namespace
{

// Entry i names format i + 1; the order must match the numbers that copy_extension and write_copy
// test.
const char16_t *const copy_format_names[copy_format_count] = {
    u"TIFF uncompressed", u"TIFF LZW", u"TIFF ZIP", u"JPEG 95%", u"JPEG 90%", u"JPEG 85%", u"JPEG 80%", u"JPEG 75%"};

const char16_t *copy_extension(int format)
{
    return format <= 3 ? u".tif" : u".jpg";
}

// The preference wins when it is 1 to 8, so any other value means "ask". Next comes the remembered
// choice, and last the dialog.
int choose_copy_format(const image *img)
{
    if (preferences.script_images >= 1 && preferences.script_images <= copy_format_count)
        return preferences.script_images;
    // first_copy makes the dialog appear once even when the box is already ticked, so a choice
    // left from earlier is not reused unseen. The range check rejects a remembered value that
    // names no format.
    if (script_state.same_choice_for_all && !script_state.first_copy && script_state.remembered_copy_choice >= 1 &&
        script_state.remembered_copy_choice <= copy_format_count)
        return script_state.remembered_copy_choice;
    const int format = show_save_images_as_dialog(img->caption);
    script_state.remembered_copy_choice = format;
    script_state.first_copy = false;
    return format;
}

// True on failure for both branches: the TIFF writer's result is passed on, the JPEG writer's
// outcome is turned into that sense.
bool write_copy(const char16_t *path, const pixel_buffer *pixels, int format)
{
    if (format <= 3)
    {
        // Formats 1, 2 and 3 index this array as 0, 1 and 2.
        const int compression[] = {tiff_compression_none, tiff_compression_lzw, tiff_compression_zip};
        return write_tiff_file(path, pixels, false, compression[format - 1]);
    }
    // Five points less per step: format 4 gives 95, format 6 gives 95 - 5 * 2 = 85, format 8 gives
    // 75.
    const double quality = 95 - 5 * (format - 4);
    return write_jpeg_file(path, pixels, false, quality, jpeg_chroma_420) != outcome::ok;
}

// Save Images As: OK, the labelled format list, the check box.
constexpr int copy_format_list_id = 100;
constexpr int same_choice_box_id = 101;

// Lives on the stack of show_save_images_as_dialog for the whole modal run; the window reaches it
// through DWLP_USER. format is one-based, the list's selection zero-based.
struct save_images_as_dialog
{
    ui_font font{};
    std::vector<HWND> controls;
    int format = 1;
};

HWND add_dialog_control(save_images_as_dialog *d, HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int id,
                        int x, int y, int w, int h)
{
    return add_code_dialog_control(dialog, &d->controls, &d->font, cls, text, style, id, x, y, w, h);
}

// Runs at start and again after a DPI change, so it takes the selection from d->format and the
// tick from script_state, and no choice is lost in a rebuild.
void build_save_images_as(save_images_as_dialog *d, HWND dialog)
{
    init_ui_font(dialog, &d->font);
    const int s = d->font.spacing, b = d->font.button_size;
    const int ok_width = get_text_width(u"OK", dialog, &d->font) + 2 * s;
    add_dialog_control(d, dialog, u"button", u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, s, s, ok_width, b);
    int y = 2 * s + b;
    // The list takes one string: the label, then each format name, each closed by a zero
    // character.
    std::u16string items = u"Save Images As:";
    items.push_back(0);
    for (const char16_t *name : copy_format_names)
        items += name, items.push_back(0);
    // Zero characters only separate the entries, so an entry holding U+0001 marks the end.
    items += u"\u0001";
    HWND list = create_popup_list(s, y, dialog, d->format - 1, items.c_str(), copy_format_list_id);
    d->controls.push_back(list);
    // The list's size is read back from the window once it exists; the rows below and the dialog's
    // width depend on it.
    RECT list_rect{};
    GetWindowRect(list, &list_rect);
    const int list_width = list_rect.right - list_rect.left;
    y += list_rect.bottom - list_rect.top + s;
    const char16_t *check = u"Use same setting for remaining files in script";
    const int check_width = get_text_width(check, dialog, &d->font) + 2 * b;
    HWND box = add_dialog_control(d, dialog, u"button", check, BS_CHECKBOX | WS_TABSTOP, same_choice_box_id, s, y,
                                  check_width, b);
    SendMessageW(box, BM_SETCHECK, script_state.same_choice_for_all ? BST_CHECKED : BST_UNCHECKED, 0);
    y += b + s;
    // The client width is that of the wider of list and check box, plus a margin on both sides.
    int width = 2 * s + list_width;
    if (check_width + 2 * s > width)
        width = check_width + 2 * s;
    RECT r{0, 0, width, y};
    // r is the client area; this grows it by the caption and borders at the dialog's own DPI
    // before it is used as the window size.
    AdjustWindowRectExForDpi(&r, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR save_images_as_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG stores the pointer, and messages can arrive before that, hence the
    // tests of d below.
    auto *d = (save_images_as_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    // The gray face of the program's dialogs, on which the list draws its label.
    if (INT_PTR gray = 0; gray_dialog_message(dialog, message, wparam, &gray))
        return gray;
    switch (message)
    {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        build_save_images_as((save_images_as_dialog *)lparam, dialog);
        center_window_on_frame(dialog);
        return TRUE;
    case WM_COMMAND:
        if (!d)
            return FALSE;
        if (LOWORD(wparam) == same_choice_box_id)
        {
            // BS_CHECKBOX does not toggle itself, so the flag is flipped here and the tick set
            // from it. The change holds at once, whichever way the dialog is then closed.
            script_state.same_choice_for_all = !script_state.same_choice_for_all;
            CheckDlgButton(dialog, same_choice_box_id, script_state.same_choice_for_all ? BST_CHECKED : BST_UNCHECKED);
        }
        else if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, d->format);
        return TRUE;
    case popup_list_changed_message:
        // lparam is the zero-based row: row 3 becomes format 4, JPEG 95%. A row outside the list
        // leaves the format as it was.
        if (d && wparam == copy_format_list_id && lparam >= 0 && lparam < copy_format_count)
            d->format = int(lparam) + 1;
        return TRUE;
    // Closing ends with the current format just as OK and Cancel do, so the caller gets a format
    // in every case and there is no "cancelled" result.
    case WM_CLOSE:
        if (d)
            EndDialog(dialog, d->format);
        return TRUE;
    case WM_DPICHANGED:
        if (d)
            rebuild_code_dialog(dialog, lparam, &d->controls, &d->font, [&] { build_save_images_as(d, dialog); });
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Works in the caller's folder buffer: "a/job.txt" becomes "a/job.images". The buffer must hold
// path_buffer_size characters.
bool make_image_copy_folder(const char16_t *path, const char16_t *question, char16_t *folder)
{
    copy_text_limited(folder, path, max_path_length);
    strip_extension(folder);
    if (append_text(folder, path_buffer_size, u".images"))
    {
        report_error(u"Error creating folder: %s", folder);
        return true;
    }
    // An existing folder is deleted whole and made anew, so the copies start from an empty folder.
    // Its contents are gone before the re-creation is tried, so a failure there does not bring
    // them back.
    if (is_directory(folder))
    {
        beep();
        char16_t text[400];
        format_text(text, question, folder);
        if (show_message_box(frame_window, text, u"Warning", MB_OKCANCEL) == IDCANCEL)
            return true;
        if (delete_directory_tree(folder))
        {
            report_error(u"Cannot delete image folder: %s", folder);
            return true;
        }
        if (create_directory_path(folder))
        {
            report_error(u"Cannot re-create image folder after deleting old version: %s", folder);
            return true;
        }
        return false;
    }
    if (create_directory_path(folder))
    {
        report_error(u"Error creating folder: %s", folder);
        return true;
    }
    return false;
}

// Needs the folder to exist already, since taken names are found by looking at the disk.
void name_image_copy(const image *img, const char16_t *folder, int format, char16_t *path)
{
    const char16_t *extension = copy_extension(format);
    char16_t source[path_buffer_size] = {}, name[path_buffer_size];
    image_file_type type{};
    // A true result or an empty path both mean there is no source file to name the copy after;
    // index 3 in format 1 then gives "untitled 3.tif".
    if (get_source_file_path(img, source, &type) || !source[0])
    {
        format_text(name, u"untitled %d%s", img->index, extension);
        join_path(path, folder, name);
        return;
    }
    char16_t base[path_buffer_size];
    get_file_name(source, base);
    strip_image_extension(base);
    format_text(name, u"%s%s", base, extension);
    join_path(path, folder, name);
    // Two sources named "scan.png" from different folders give "scan.jpg" and "scan (1).jpg". Each
    // try is built from base again, so the suffixes do not pile up.
    for (int n = 1; does_file_exist(path); n++)
    {
        format_text(name, u"%s (%d)%s", base, n, extension);
        join_path(path, folder, name);
    }
}

// command is set only on success; after a failure the caller's string is unchanged.
bool save_image_copy(image *img, const char16_t *folder, std::u16string *command)
{
    int n_files = 0;
    // The result tells whether the image came from a File Open; n_files and the prompt are used
    // only in that case.
    const bool file_open = read_file_open_args(img, nullptr, &n_files, nullptr);
    if (file_open && n_files > 1)
        report_warning(u"A File Open has more than one file in its file list.\nOnly the current file will be saved.");
    const int format = choose_copy_format(img);
    char16_t path[path_buffer_size];
    name_image_copy(img, folder, format, path);
    if (write_copy(path, &img->output, format))
    {
        report_error(u"error saving image: %s", path);
        return true;
    }
    char16_t source[path_buffer_size] = {};
    image_file_type type{};
    // Metadata is copied only when a source file is known, and its result is not looked at: the
    // copy counts as saved once its pixels are written.
    if (!get_source_file_path(img, source, &type) && source[0])
        copy_file_metadata(source, path, metadata_all, nullptr);

    char16_t prompt[list_prompt_size] = {};
    if (file_open)
    {
        arg_list args;
        split_args(&args, img->command_line);
        read_file_open_prompt(args.count, args.tokens, prompt, list_prompt_size);
    }
    // Read after the metadata copy, which writes to the same file, so that the command records the
    // time of the finished file.
    char16_t time[32] = {};
    format_file_timestamp(path, time);
    char16_t text[2 * (list_prompt_size + path_buffer_size) + 200];
    // The command describes a File Open of just this one copy. Prompt, path and time are quoted
    // because each may contain spaces, which would otherwise split them into several tokens.
    format_text(text, u"file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt %s file1 %s time1 %s",
                quote_token(prompt[0] ? prompt : u"Open Image Files").c_str(), quote_token(path).c_str(),
                quote_token(time).c_str());
    *command = text;
    return false;
}

int show_save_images_as_dialog(const char16_t *caption)
{
    // The list starts at the first format on every showing.
    save_images_as_dialog d;
    const dialog_template tmpl = {0,
                                  caption ? caption : u"",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE,
                                  0,
                                  200,
                                  60,
                                  nullptr,
                                  0};
    const INT_PTR result = run_code_dialog(tmpl, save_images_as_proc, (LPARAM)&d, &d.controls, &d.font);
    // A result outside 1 to 8, such as a dialog that could not be run, falls back to d.format.
    return result >= 1 && result <= copy_format_count ? int(result) : d.format;
}
