/*
 * Shows what is known about the current image in a popup of five tabbed pages. Building measures
 * the font, lays out the controls of the pages one page at a time, sizes the window to the tallest
 * page and puts the tab strip at the bottom. The controls are created hidden, and switching a tab
 * only shows and hides them; headings and tabs are painted by the window itself. A new input image
 * or a new DPI destroys the controls and builds them again on the same tab. One info_window holds
 * this state, reachable through open_info while the window lives. The text formatting functions
 * stand apart from the window and work on their arguments only.
 */
#include "controls/marker_drawing.h"
#include "controls/image_info_window.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "color/profile_reader.h"
#include "controls/dialog_placement.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/pane_hooks.h"
#include "display/tool_windows.h"
#include "files/exiftool.h"
#include "files/image_file_types.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/numbers.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/metadata_text.h"
#include "image/pixel_buffer.h"
#include "image/tree_messages.h"
#include "platform/win/win.h"

namespace
{
namespace image_info_parts
{

// The thick frame allows resizing, but WM_GETMINMAXINFO holds the height fixed, so only the width
// can grow.
constexpr DWORD image_info_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_CLIPSIBLINGS;
constexpr int value_size = 1024;
// The position in this table is the page number that the builders, show_image_info_page and the
// tab hit test use, so reordering the names means changing those numbers too.
const char16_t *const page_names[image_info_page_count] = {u"Image", u"Camera", u"Notes", u"GPS", u"All"};

// One row of a page. Rows without a label continue the row above and have no label window; either
// handle can be null when creation failed, so users check them. The label text is kept because
// get_image_info_value searches by it.
struct info_line
{
    int page;
    std::u16string label;
    HWND label_window;
    HWND value_window;
    bool stretch; // follows the window's width
};

// Headings are not controls: WM_PAINT draws those of the current page at the stored height.
struct info_heading
{
    int page;
    std::u16string text;
    int y;
};

// Owned by the popup: created in WM_CREATE and deleted in WM_DESTROY.
struct info_window
{
    image_info_state state;
    ui_font font;
    std::vector<info_line> lines;
    std::vector<info_heading> headings;
    HWND map_button;
    HWND all_text;
    RECT tabs;
    int label_width[image_info_page_count];
    // While the pages are built, built_height collects the lowest point that a page reaches.
    // Afterwards both fields hold the outer window size, which WM_GETMINMAXINFO uses as the limit.
    int built_width, built_height;
    // False while the layout is being made, so the size messages that the build itself causes are
    // ignored.
    bool built;
};

// The window's state for callers that have no handle; null while no window is open.
info_window *open_info = nullptr;

// Leaves empty lists and null handles behind, so a second call finds nothing to do. rebuild relies
// on that, because build_image_info_controls calls this again.
void destroy_info_controls(info_window *w)
{
    for (info_line &l : w->lines)
    {
        if (l.label_window)
            DestroyWindow(l.label_window);
        if (l.value_window)
            DestroyWindow(l.value_window);
    }
    w->lines.clear();
    w->headings.clear();
    for (HWND *c : {&w->map_button, &w->all_text})
        if (*c)
        {
            DestroyWindow(*c);
            *c = nullptr;
        }
}

// Builds one page's lines top to bottom.
struct page_builder
{
    info_window *w;
    int page;
    int y;
    int client_width;
    int label_width;

    int spacing() const { return w->font.spacing; }
    int line() const { return w->font.text_height + spacing(); }

    void heading(const char16_t *text)
    {
        w->headings.push_back({page, text, y});
        y += line();
    }

    HWND make_value(int x, int width, int rows, bool multi, bool edit, const char16_t *text)
    {
        // WS_VISIBLE is left out on purpose: the pages overlap in the same area, and
        // show_image_info_page decides which controls appear.
        DWORD style = WS_CHILD | (edit ? ES_READONLY : 0);
        if (multi)
            style |= WS_BORDER | ES_MULTILINE | WS_VSCROLL;
        else if (edit)
            style |= ES_AUTOHSCROLL;
        // Must match the step that add makes in y, or rows would overlap. With a text height of 16
        // and spacing 4, a box of 8 rows is 8 * 16 + 8 = 136 high.
        const int height = rows * w->font.text_height + (multi ? 2 * spacing() : 0);
        HWND v = CreateWindowExW(0, edit ? u"EDIT" : u"STATIC", text, style, x, y, std::max(1, width), height,
                                 w->state.window, nullptr, nullptr, nullptr);
        if (v)
            SendMessageW(v, WM_SETFONT, (WPARAM)w->font.font, 0);
        return v;
    }

    void add(const char16_t *label, const char16_t *value, int rows = 1, bool multi = false, bool edit = true,
             bool stretch = false)
    {
        info_line l{page, label ? label : u"", nullptr, nullptr, stretch};
        const int s = spacing();
        if (label && *label)
        {
            l.label_window = CreateWindowExW(0, u"STATIC", label, WS_CHILD | SS_RIGHT, s, y, label_width - s,
                                             w->font.text_height, w->state.window, nullptr, nullptr, nullptr);
            if (l.label_window)
                SendMessageW(l.label_window, WM_SETFONT, (WPARAM)w->font.font, 0);
        }
        // The label ends at label_width and the value starts one spacing further right. Rows
        // without a label use the same x, so they line up under the value above.
        const int x = s + label_width;
        l.value_window = make_value(x, client_width - x - s, rows, multi, edit, value);
        // The line is recorded even when a window could not be created, and y advances as usual,
        // so the layout stays the same.
        w->lines.push_back(l);
        y += rows * w->font.text_height + (multi ? 2 * spacing() : 0) + s;
    }
};

int text_width(info_window *w, const char16_t *text)
{
    return get_text_width(text, w->state.window, &w->font);
}

// Labels are fixed in width and aligned right, so a label used on a page should be in that page's
// list; a longer one missing from it could be cut off.
int widest_label(info_window *w, std::initializer_list<const char16_t *> labels)
{
    int widest = 0;
    for (const char16_t *l : labels)
        widest = std::max(widest, text_width(w, l));
    return widest + 2 * w->font.spacing;
}

// The image the frame shows and its pixels.
image *described_image(pixel_buffer **pixels)
{
    *pixels = nullptr;
    if (!current_image)
        return nullptr;
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    get_pane_image_view(current_image, shown_input, &shown, &view, &display, nullptr);
    // When the pane names no image, the current image itself is described. The pixel pointer
    // handed out points into that image's record, so the caller must not free it.
    if (!shown)
        shown = current_image;
    *pixels = &shown->output;
    return shown;
}

// A value from the buffer's tags, else from the ExifTool listing, else empty.
bool find_tag_value(const pixel_buffer *p, std::initializer_list<int32_t> tags, const char *listing_name,
                    char16_t *value, size_t size)
{
    value[0] = 0;
    // The tags are tried in the order given and the first text that isn't empty wins. The format
    // functions return true on failure, hence the negation.
    for (int32_t tag : tags)
        if (!format_metadata_tag_value(p, tag, value, size) && value[0])
            return true;
    if (listing_name && !get_metadata_value(p, listing_name, value, size) && value[0])
        return true;
    // A failed lookup may have left something in the buffer, so it is cleared for callers that
    // show the text without checking the result.
    value[0] = 0;
    return false;
}

void add_tag_line(page_builder &b, const pixel_buffer *p, const char16_t *label, std::initializer_list<int32_t> tags,
                  const char *listing_name, const char16_t *format, bool edit = true)
{
    char16_t raw[value_size], text[value_size];
    // The format adds the unit or prefix to a value that was found; N/A is shown bare.
    if (find_tag_value(p, tags, listing_name, raw, value_size))
        format_text(text, value_size, format, raw);
    else
        copy_text(u"N/A", text, value_size);
    b.add(label, text, 1, false, edit);
}

void build_image_page(info_window *w, image *img, const pixel_buffer *p, int client_width)
{
    page_builder b{w, 0, w->font.spacing, client_width, 0};
    // The builder needs the width before it adds lines, so the labels are measured up front. The
    // copy in the window's state is what on_size uses to stretch the values.
    b.label_width = widest_label(w, {u"Caption:", u"Type:", u"Size:", u"Proportions:", u"Profile:", u"Filename:",
                                     u"Folder:", u"Created:", u"File Size:", u"Command:"});
    w->label_width[0] = b.label_width;
    char16_t text[value_size];
    b.heading(u"Image");
    b.add(u"Caption:", img->caption);
    static const char16_t *const types[] = {u"",
                                            u"Binary",
                                            u"8-bit Black and White",
                                            u"24-bit Color",
                                            u"16-bit Black and White",
                                            u"48-bit Color",
                                            u"32-bit Float Black and White",
                                            u"96-bit Float Color"};
    // Types from 8 up have no entry and show an empty text instead of reading past the table.
    b.add(u"Type:", p->type < 8 ? types[p->type] : u"");
    format_pixel_size_text(text, value_size, p->width, p->height, p->resolution);
    b.add(u"Size:", text);
    format_physical_size_text(text, value_size, p->width, p->height, p->resolution, preferences.default_units);
    b.add(u"", text, 1, false, false);
    // The product is formed in 64 bits: 240000 bytes per row times 10000 rows is 2.4 billion,
    // which doesn't fit an int.
    format_memory_size_text(text, value_size, int64_t(p->row_bytes) * p->height);
    b.add(u"", text, 1, false, false);
    format_proportions_text(text, value_size, p->width, p->height);
    b.add(u"Proportions:", text);
    if (p->profile && p->profile_size > 0)
    {
        // The arrays are one or more characters longer than the limits passed, which leaves room
        // for the terminator.
        char16_t description[261] = {}, kind[64] = {};
        get_profile_description(p->profile, p->profile_size, description, 260);
        get_profile_class(p->profile, p->profile_size, kind, 63);
        format_text(text, value_size, u"%s [%s]", description, kind);
        b.add(u"Profile:", text);
    }
    else
        b.add(u"Profile:", u"None");

    b.heading(u"File");
    char16_t path[path_buffer_size] = {};
    bool derived = true;
    // A save path set on the image takes precedence. Otherwise the path of the source file is
    // shown, with a note that the image derives from it.
    if (img->default_save_as_pathname[0])
    {
        copy_text(img->default_save_as_pathname, path, path_buffer_size);
        derived = false;
    }
    else
    {
        image_file_type type{};
        // True means failure. The path is then emptied, and name, folder, date and size stay
        // blank.
        if (get_source_file_path(img, path, &type))
            path[0] = 0;
    }
    if (derived)
        b.add(u"", u"Derived from original file...", 1, false, false);
    char16_t name[path_buffer_size] = {}, folder[path_buffer_size] = {};
    if (path[0])
    {
        get_file_name(path, name);
        copy_text(path, folder, path_buffer_size);
        remove_file_name(folder);
    }
    b.add(u"Filename:", name, 1, false, true, true);
    b.add(u"Folder:", folder, 1, false, true, true);
    char16_t created[128] = {}, file_size[64] = {};
    int64_t bytes = 0;
    // The size query also serves as the test that the file can be reached; if it fails, both the
    // date and the size are left blank.
    if (path[0] && !get_file_size_by_name(path, &bytes))
    {
        format_file_created(path, created);
        format_file_size_text(file_size, 64, bytes);
    }
    b.add(u"Created:", created);
    b.add(u"File Size:", file_size);
    // This block needs both the path and the date of the last save. It reuses the name and folder
    // buffers, which is fine because the controls above already hold their own copies of the text.
    if (img->saved_as_pathname[0] && img->saved_on_date[0])
    {
        format_text(text, value_size, u"Last saved %s as...", img->saved_on_date);
        b.add(u"", text, 1, false, true);
        get_file_name(img->saved_as_pathname, name);
        copy_text(img->saved_as_pathname, folder, path_buffer_size);
        remove_file_name(folder);
        b.add(u"Filename:", name, 1, false, true, true);
        b.add(u"Folder:", folder, 1, false, true, true);
    }
    b.heading(u"Command");
    b.add(u"Command:", img->command_line && img->command_line[0] ? img->command_line : u"None", 8, true, true, true);
    // The page's height counts toward the common window height, so the tallest page decides and no
    // tab change has to resize the window.
    w->built_height = std::max(w->built_height, b.y);
}

void build_camera_page(info_window *w, const pixel_buffer *p, int client_width)
{
    page_builder b{w, 1, w->font.spacing, client_width, 0};
    b.label_width = widest_label(w, {u"Taken:", u"Focal Length:", u"Aperture:", u"Exposure:", u"ISO:",
                                     u"Subject Distance:", u"Camera Make:", u"Camera Model:", u"White Balance:",
                                     u"Color Space:", u"Program:", u"Exposure Mode:", u"Exp \u00B1:", u"Metering Mode:",
                                     u"Flash:", u"Info:", u"Make:", u"Model:"});
    w->label_width[1] = b.label_width;
    b.heading(u"Exposure");
    char16_t taken[value_size];
    // Tag 36867 comes first and its text is shown as delivered. Tags 36868 and 306 are fallbacks,
    // tried in that order, and only their text goes through adjust_taken_date_text.
    if (!format_metadata_tag_value(p, 36867, taken, value_size) && taken[0])
        b.add(u"Taken:", taken);
    else if ((!format_metadata_tag_value(p, 36868, taken, value_size) && taken[0]) ||
             (!format_metadata_tag_value(p, 306, taken, value_size) && taken[0]))
    {
        adjust_taken_date_text(taken);
        b.add(u"Taken:", taken);
    }
    else
        b.add(u"Taken:", u"N/A");
    add_tag_line(b, p, u"Focal Length:", {37386}, "Focal Length", u"%s mm");
    add_tag_line(b, p, u"Aperture:", {33437}, "F Number", u"f/%s");
    add_tag_line(b, p, u"Exposure:", {33434}, "Exposure Time", u"%s");
    // Three tags can hold this value, and the first one with text is used before the listing is
    // asked.
    add_tag_line(b, p, u"ISO:", {34855, 34867, 41493}, "ISO", u"%s");
    add_tag_line(b, p, u"Subject Distance:", {37382}, "Focus Distance", u"%s", false);
    b.heading(u"Camera Settings");
    add_tag_line(b, p, u"Camera Make:", {271}, "Make", u"%s");
    add_tag_line(b, p, u"Camera Model:", {272}, "Camera Model Name", u"%s");
    add_tag_line(b, p, u"White Balance:", {41987}, "White Balance", u"%s");
    add_tag_line(b, p, u"Color Space:", {40961}, "Color Space", u"%s");
    add_tag_line(b, p, u"Program:", {34850}, "Exposure Program", u"%s");
    add_tag_line(b, p, u"Exposure Mode:", {41986}, "Exposure Mode", u"%s");
    char16_t bias[value_size];
    if (find_tag_value(p, {37380}, "Exposure Compensation", bias, value_size) && !is_same_text(bias, u"-1"))
        b.add(u"Exp \u00B1:", bias);
    else
        b.add(u"Exp \u00B1:", u"N/A");
    add_tag_line(b, p, u"Metering Mode:", {37383}, "Metering Mode", u"%s");
    add_tag_line(b, p, u"Flash:", {37385}, "Flash", u"%s");
    b.heading(u"Lens");
    // These labels differ from Camera Make and Camera Model above, which keeps them apart for
    // get_image_info_value, as it finds lines by label alone.
    add_tag_line(b, p, u"Info:", {42034}, "Lens", u"%s");
    add_tag_line(b, p, u"Make:", {42035}, "Lens Make", u"%s");
    add_tag_line(b, p, u"Model:", {42036}, "Lens ID", u"%s");
    w->built_height = std::max(w->built_height, b.y);
}

void build_notes_page(info_window *w, const pixel_buffer *p, int client_width)
{
    page_builder b{w, 2, w->font.spacing, client_width, 0};
    b.label_width = widest_label(w, {u"Description:", u"Author:", u"Copyright:"});
    w->label_width[2] = b.label_width;
    b.heading(u"EXIF Notes");
    char16_t text[value_size];
    // The result is not checked: without a value the buffer is empty and the field stays blank,
    // not N/A as on the camera page.
    find_tag_value(p, {270}, "User Comment", text, value_size);
    b.add(u"Description:", text, 4, true, true, true);
    find_tag_value(p, {315}, "Artist", text, value_size);
    b.add(u"Author:", text, 1, false, true, true);
    find_tag_value(p, {33432}, "Copyright", text, value_size);
    b.add(u"Copyright:", text, 1, false, true, true);
    w->built_height = std::max(w->built_height, b.y);
}

void build_gps_page(info_window *w, const pixel_buffer *p, int client_width)
{
    page_builder b{w, 3, w->font.spacing, client_width, 0};
    b.label_width = widest_label(w, {u"Latitude:", u"Longitude:", u"Altitude:"});
    w->label_width[3] = b.label_width;
    b.heading(u"Location:");
    // The location values are looked up only when the buffer has tag -2; without it the three
    // lines show N/A and the button is disabled.
    const bool listed = find_metadata_tag(p, -2) != nullptr;
    char16_t altitude[261] = {};
    image_info_state &st = w->state;
    // The state survives a rebuild, so the coordinates of the previous image have to be cleared
    // before the new ones are read.
    st.latitude[0] = st.longitude[0] = 0;
    const bool has_latitude = listed && !get_location_value(p, "GPSLatitude", st.latitude, 261) && st.latitude[0];
    const bool has_longitude = listed && !get_location_value(p, "GPSLongitude", st.longitude, 261) && st.longitude[0];
    const bool has_altitude = listed && !get_location_value(p, "GPSAltitude", altitude, 261) && altitude[0];
    b.add(u"Latitude:", has_latitude ? st.latitude : u"N/A");
    b.add(u"Longitude:", has_longitude ? st.longitude : u"N/A");
    b.add(u"Altitude:", has_altitude ? altitude : u"N/A");
    b.heading(u"Show on Map:");
    const int s = w->font.spacing;
    const int width = text_width(w, u"Locate on Google Maps") + 4 * s;
    // Sits in the column of the values. The id is what WM_COMMAND checks before it opens the map.
    w->map_button = CreateWindowExW(0, u"Button", u"Locate on Google Maps", WS_CHILD | BS_PUSHBUTTON, s + b.label_width,
                                    b.y, width, w->font.button_size, w->state.window,
                                    (HMENU)(intptr_t)image_info_map_button_id, nullptr, nullptr);
    if (w->map_button)
        SendMessageW(w->map_button, WM_SETFONT, (WPARAM)w->font.font, 0);
    // Both coordinates are needed for the address, while a missing altitude doesn't matter.
    // open_map tests the same flag.
    st.map_enabled = has_latitude && has_longitude;
    EnableWindow(w->map_button, st.map_enabled);
    b.y += w->font.button_size + s;
    w->built_height = std::max(w->built_height, b.y);
}

void place_all_text(info_window *w, int width)
{
    const int s = w->font.spacing;
    // Fills the space above the tab strip, so w->tabs has to be up to date before this call. Sizes
    // stay at 1 or more when the window gets very small.
    if (w->all_text)
        SetWindowPos(w->all_text, nullptr, s, s, std::max(1, width - 2 * s), std::max(1, int(w->tabs.top) - 2 * s),
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

void build_image_info_controls(info_window *w)
{
    destroy_info_controls(w);
    // Keeps WM_SIZE and WM_GETMINMAXINFO from acting on old values: set_tool_client_size below
    // sends both kinds of message, and the limits of the last build would hold the window at its
    // old size.
    w->built = false;
    w->built_height = 0;
    const int s = w->font.spacing;
    // The width follows the font, 80 letters X wide, so it scales with the DPI.
    const int client_width = 80 * text_width(w, u"X");
    pixel_buffer *p = nullptr;
    image *img = described_image(&p);
    // Without an image the four detail pages stay empty, and only the listing box of the last page
    // is created.
    if (img && p)
    {
        build_image_page(w, img, p, client_width);
        build_camera_page(w, p, client_width);
        build_notes_page(w, p, client_width);
        build_gps_page(w, p, client_width);
    }
    // The 10 by 10 size is temporary; place_all_text gives the box its real size once the tab
    // strip is known.
    w->all_text = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_BORDER | ES_MULTILINE | ES_READONLY | WS_VSCROLL, s, s,
                                  10, 10, w->state.window, nullptr, nullptr, nullptr);
    if (w->all_text)
    {
        SendMessageW(w->all_text, WM_SETFONT, (WPARAM)w->font.font, 0);
        if (char16_t *listing = img ? read_exiftool_listing(img) : nullptr)
        {
            // The edit control keeps its own copy of the text, so the listing can be freed at
            // once. It belongs to this function and is released with std::free.
            SetWindowTextW(w->all_text, listing);
            std::free(listing);
        }
    }
    // Adds room for the tab strip, which is one text line plus one spacing high. With a tallest
    // page of 500, text height 16 and spacing 4, the client height is 524 and the strip runs from
    // 500 to 520.
    const int height = w->built_height + w->font.text_height + 2 * s;
    w->tabs = RECT{s, height - s - w->font.text_height - s, client_width - s, height - s};
    set_tool_client_size(w->state.window, client_width, height);
    // The size limits in WM_GETMINMAXINFO count the frame and caption, so the outer size is read
    // back after the client size has been set.
    RECT r{};
    GetWindowRect(w->state.window, &r);
    w->built_width = r.right - r.left;
    w->built_height = r.bottom - r.top;
    // Set once the tabs and limits are valid; from here on size messages are handled.
    w->built = true;
    place_all_text(w, client_width);
}

void show_image_info_page(info_window *w)
{
    const int page = w->state.page;
    for (info_line &l : w->lines)
    {
        const int show = l.page == page ? SW_SHOW : SW_HIDE;
        if (l.label_window)
            ShowWindow(l.label_window, show);
        if (l.value_window)
            ShowWindow(l.value_window, show);
    }
    if (w->map_button)
        ShowWindow(w->map_button, page == 3 ? SW_SHOW : SW_HIDE);
    if (w->all_text)
        ShowWindow(w->all_text, page == 4 ? SW_SHOW : SW_HIDE);
    // Headings and tabs are painted and not controls, so the new page needs a full repaint of the
    // window.
    InvalidateRect(w->state.window, nullptr, TRUE);
}

void draw_image_info_heading(HDC dc, info_window *w, const char16_t *text, int y, int width)
{
    const int s = w->font.spacing;
    HGDIOBJ old = SelectObject(dc, w->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    TextOutW(dc, s, y, text, int(std::char_traits<char16_t>::length(text)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, int(std::char_traits<char16_t>::length(text)), &extent);
    const int middle = y + w->font.text_height / 2;
    // The line starts one spacing after the text and ends one spacing before the right edge. It is
    // left out when the text already fills the row.
    const int x0 = s + extent.cx + s, x1 = width - s;
    if (x1 > x0)
    {
        const int32_t top = middle - 1;
        draw_etched_lines(dc, x0, x1, &top, 1);
    }
    SelectObject(dc, old);
}

void draw_image_info_tabs(HDC dc, info_window *w)
{
    const RECT &t = w->tabs;
    const int width = t.right - t.left;
    HGDIOBJ old = SelectObject(dc, w->font.font);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    for (int i = 0; i < image_info_page_count; i++)
    {
        // Both edges are computed from the full width, so rounding doesn't add up: a strip 632
        // wide has edges at 0, 126, 252, 379, 505 and 632, and neighbours share an edge.
        const int x0 = t.left + width * i / image_info_page_count,
                  x1 = t.left + width * (i + 1) / image_info_page_count;
        MoveToEx(dc, x0, t.top, nullptr);
        LineTo(dc, x0, t.bottom);
        LineTo(dc, x1, t.bottom);
        LineTo(dc, x1, t.top);
        // The current tab gets no top line and so looks open toward the page above it.
        if (i != w->state.page)
            LineTo(dc, x0, t.top);
        RECT r{x0, t.top, x1, t.bottom};
        DrawTextW(dc, page_names[i], -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // The old pen goes back first, since a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SelectObject(dc, old);
}

void on_size(info_window *w, int width, int height)
{
    const int s = w->font.spacing;
    for (info_line &l : w->lines)
        if (l.stretch && l.value_window && (l.page == 0 || l.page == 2))
        {
            RECT r{};
            GetWindowRect(l.value_window, &r);
            // The same width that add used, with the new client width in place of the built one.
            // Position and height are kept.
            SetWindowPos(l.value_window, nullptr, 0, 0, std::max(1, width - w->label_width[l.page] - 2 * s),
                         r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    const int tab_height = w->tabs.bottom - w->tabs.top;
    // The strip keeps its height and sticks to the bottom edge. It has to move before
    // place_all_text, which reads its top.
    w->tabs = RECT{s, height - s - tab_height, width - s, height - s};
    place_all_text(w, width);
}

// The controls go before the font they were given is deleted. The new font is made for the window
// as it is now, and the layout is measured with it. state.page is untouched, so the user stays on
// the same tab.
void rebuild(info_window *w)
{
    destroy_info_controls(w);
    delete_gdi_object((HGDIOBJ *)&w->font.font);
    init_ui_font(w->state.window, &w->font);
    build_image_info_controls(w);
    show_image_info_page(w);
}

void open_map(info_window *w)
{
    if (!w->state.map_enabled)
        return;
    char16_t address[2048];
    // The address is made at the moment of the click from the coordinates that the GPS page stored
    // in the state.
    build_map_address(address, 2048, w->state.latitude, w->state.longitude);
    ShellExecuteW(frame_window, u"open", address, nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace image_info_parts
} // namespace

using namespace image_info_parts;

void format_pixel_size_text(char16_t *text, size_t size, int width, int height, double resolution)
{
    // Converting the width first keeps the product out of int arithmetic. For 6000 x 4000 pixels
    // the result is 24 megapixels.
    const double megapixels = double(width) * height / 1e6;
    if (resolution > 0)
        format_text(text, size, u"%d x %d @ %2zf dpi (%3zf Mpix)", width, height, resolution, megapixels);
    else
        format_text(text, size, u"%d x %d (%3zf Mpix)", width, height, megapixels);
}

void format_physical_size_text(char16_t *text, size_t size, int width, int height, double resolution, int units)
{
    // Without a positive resolution the division below has no meaning, so the text says so and
    // shows the value found.
    if (resolution <= 0)
    {
        format_text(text, size, u"No physical size -- dpi = %3zf", resolution);
        return;
    }
    // Pixels divided by dots per inch give inches, which are then converted: 3000 pixels at 300
    // dpi are 10 inches, 25.4 cm or 254 mm. A unit other than 1 or 2 shows inches.
    const double w = width / resolution, h = height / resolution;
    if (units == 1)
        format_text(text, size, u"%3zf x %3zf cm", w * 2.54, h * 2.54);
    else if (units == 2)
        format_text(text, size, u"%2zf x %2zf mm", w * 25.4, h * 25.4);
    else
        format_text(text, size, u"%3zf x %3zf in", w, h);
}

void format_memory_size_text(char16_t *text, size_t size, int64_t bytes)
{
    // Units are decimal, and the switch to KB comes at 10000: 9999 stays in bytes, 10000 is 10 KB
    // and 1500000 is 1.5 MB.
    if (bytes < 10000)
        format_text(text, size, u"%0f bytes", double(bytes));
    else if (bytes < 1000000)
        format_text(text, size, u"%3zf KB", double(bytes) / 1000);
    else
        format_text(text, size, u"%3zf MB", double(bytes) / 1e6);
}

void format_proportions_text(char16_t *text, size_t size, int width, int height)
{
    // An empty image gives an empty text, which also avoids dividing by zero.
    if (width <= 0 || height <= 0)
    {
        copy_text(u"", text, size);
        return;
    }
    // The shorter side is always the 1: 6000 x 4000 gives 1.5 : 1 and 4000 x 6000 gives 1 : 1.5. A
    // square takes the second branch.
    if (width < height)
        format_text(text, size, u"1 : %3zf", double(height) / width);
    else
        format_text(text, size, u"%3zf : 1", double(width) / height);
}

void format_file_size_text(char16_t *text, size_t size, int64_t bytes)
{
    if (bytes > 999999)
        format_text(text, size, u"%3zf MB", double(bytes) / 1e6);
    else if (bytes > 9999)
        format_text(text, size, u"%3zf KB", double(bytes) / 1e3);
    else
        format_text(text, size, u"%d bytes", int(bytes));
}

void adjust_taken_date_text(char16_t *text)
{
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const size_t n = std::char_traits<char16_t>::length(text);
    // The length check covers the fixed positions read below. A text that doesn't start like a
    // date with a numeric month is left alone.
    if (n < 10 || !digit(text[0]) || !digit(text[5]) || !digit(text[6]))
        return;
    const int month = (text[5] - u'0') * 10 + (text[6] - u'0');
    // The stored month is the calendar month; only the separators change.
    if (month < 1 || month > 12)
        return;
    // Changes the text in place and keeps its length: 2024:05:17 10:30:00 becomes 2024-05-17
    // 10:30:00. The colons of the time are not touched.
    if (text[4] == u':')
        text[4] = u'-';
    if (text[7] == u':')
        text[7] = u'-';
}

void build_map_address(char16_t *address, size_t size, const char16_t *latitude, const char16_t *longitude)
{
    const char16_t separator = get_decimal_separator();
    std::u16string query;
    // The values may be written with the user's decimal separator. It is turned into a point, so
    // 47,5 becomes 47.5 and the comma between latitude and longitude stays the only divider.
    auto add_value = [&](const char16_t *value)
    {
        for (const char16_t *c = value; *c; c++)
            query.push_back(*c == separator ? u'.' : *c);
    };
    add_value(latitude);
    query.push_back(u',');
    add_value(longitude);
    // Every byte of the value's UTF-8 form but the unreserved ones travels as %XX.
    std::u16string encoded;
    static const char16_t hex[] = u"0123456789ABCDEF";
    for (char16_t c : query)
    {
        // One 16-bit unit needs at most three bytes. A degree sign, U+00B0, takes the two-byte
        // branch and gives C2 B0, which is written as %C2%B0.
        unsigned char bytes[3];
        int count = 0;
        if (c < 0x80)
            bytes[count++] = (unsigned char)c;
        else if (c < 0x800)
        {
            bytes[count++] = (unsigned char)(0xC0 | (c >> 6));
            bytes[count++] = (unsigned char)(0x80 | (c & 0x3F));
        }
        else
        {
            bytes[count++] = (unsigned char)(0xE0 | (c >> 12));
            bytes[count++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            bytes[count++] = (unsigned char)(0x80 | (c & 0x3F));
        }
        for (int i = 0; i < count; i++)
        {
            const unsigned char b = bytes[i];
            const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                               b == '.' || b == '_' || b == '~';
            if (plain)
                encoded.push_back(char16_t(b));
            else
            {
                // The high half of the byte picks the first hex digit and the low half the second,
                // so the comma, 0x2C, becomes %2C.
                encoded.push_back(u'%');
                encoded.push_back(hex[b >> 4]);
                encoded.push_back(hex[b & 15]);
            }
        }
    }
    const std::u16string full = u"https://maps.google.com/maps?q=" + encoded;
    copy_text(full.c_str(), address, size);
}

// The pointer is good only until the window is destroyed, so callers should fetch it again and not
// keep it.
image_info_state *get_image_info_state()
{
    return open_info ? &open_info->state : nullptr;
}

void get_image_info_value(const char16_t *label, char16_t *text, int size)
{
    text[0] = 0;
    if (!open_info)
        return;
    // Lines are searched in the order they were built, on hidden pages too, and the first match
    // wins. Filename: therefore gives the one from the File section, not the last saved one.
    // Without a match the text stays empty.
    for (const info_line &l : open_info->lines)
        if (l.label == label && l.value_window)
        {
            GetWindowTextW(l.value_window, text, size);
            return;
        }
}

void open_image_info()
{
    // There is one such window at a time; an open one is only brought to the front, with its place
    // and size kept.
    if (image_info_window && IsWindow(image_info_window))
    {
        SetWindowPos(image_info_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    create_frame_popup({.name = u"Image Info", .proc = image_info_window_proc},
                       {.title = u"Image Info", .style = image_info_style, .dx = -50, .dy = -50});
}

LRESULT image_info_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    info_window *w = get_window_state<info_window>(window);
    switch (message)
    {
    case WM_CREATE:
    {
        // The braces zero the plain members, so the handles start null, the page is 0 and built is
        // false before the first messages that look at them.
        w = new (std::nothrow) info_window{};
        if (!w)
            return -1;
        set_window_state(window, w);
        w->state.window = window;
        // Set before the controls are built, together with the handle, so both refer to the window
        // from here on.
        open_info = w;
        image_info_window = window;
        init_ui_font(window, &w->font);
        build_image_info_controls(w);
        show_image_info_page(w);
        // The build has just changed the window's size, so it is centered only now, with the size
        // read back.
        RECT r{};
        GetWindowRect(window, &r);
        center_tool_on_frame(window, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    case WM_DESTROY:
        if (w)
        {
            // The controls are destroyed while their font still exists. Clearing the state pointer
            // afterwards makes later messages see no state, which the handlers check.
            destroy_info_controls(w);
            delete_gdi_object((HGDIOBJ *)&w->font.font);
            delete w;
            set_window_state(window, nullptr);
        }
        remove_popup_window(window);
        open_info = nullptr;
        if (image_info_window == window)
            image_info_window = nullptr;
        return 0;
    case WM_SIZE:
        // Sizes that arrive before the layout is finished are skipped; the build places things
        // itself.
        if (w && w->built)
            on_size(w, LOWORD(lparam), HIWORD(lparam));
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without state, since a window that is not validated
        // would be sent WM_PAINT again and again.
        HDC dc = BeginPaint(window, &ps);
        if (w && dc)
        {
            RECT client{};
            GetClientRect(window, &client);
            FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
            for (const info_heading &h : w->headings)
                if (h.page == w->state.page)
                    draw_image_info_heading(dc, w, h.text.c_str(), h.y, client.right);
            draw_image_info_tabs(dc, w);
        }
        EndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (w)
        {
            const int x = int(int16_t(lparam & 0xFFFF)), y = int(int16_t((lparam >> 16) & 0xFFFF));
            const RECT &t = w->tabs;
            // The last test keeps the division below from dividing by zero when the strip has no
            // width.
            if (x >= t.left && x < t.right && y >= t.top && y < t.bottom && t.right > t.left)
            {
                // The reverse of the tab layout in draw_image_info_tabs: in a strip 632 wide, an
                // offset of 300 gives 300 * 5 / 632 = 2, the Notes tab.
                const int page = (x - t.left) * image_info_page_count / (t.right - t.left);
                if (page != w->state.page)
                {
                    w->state.page = page;
                    show_image_info_page(w);
                }
            }
        }
        return 0;
    case WM_COMMAND:
        if (w && LOWORD(wparam) == image_info_map_button_id)
            open_map(w);
        return 0;
    case WM_CHAR:
        // Escape closes it as it closes the program's dialogs; its read-only fields pass the key on.
        if (wparam == 27)
            PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(255, 255, 255));
        return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    // Read-only edit fields ask for their colors through this message and not WM_CTLCOLOREDIT, so
    // the values get the same gray as the labels and the window. Stock brushes are not to be
    // deleted.
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_GETMINMAXINFO:
        if (w && w->built)
        {
            // The smallest and largest heights are the same, which fixes the height. The largest
            // width keeps its default, so the window can only grow sideways from its built width.
            MINMAXINFO *m = (MINMAXINFO *)lparam;
            m->ptMinTrackSize.x = w->built_width;
            m->ptMinTrackSize.y = w->built_height;
            m->ptMaxTrackSize.y = w->built_height;
        }
        return 0;
    case input_replaced_message:
        // With no image left there is nothing to describe, so the window closes. Otherwise the
        // contents are built again for the new image.
        if (!current_image)
        {
            PostMessageW(window, WM_CLOSE, 0, 0);
            return 0;
        }
        if (w)
            rebuild(w);
        return 0;
    case WM_DPICHANGED:
        if (w)
        {
            const RECT *r = (const RECT *)lparam;
            // The rectangle that Windows suggests is applied first. rebuild then makes a font for
            // the window and sets the final size from the new measurements.
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            rebuild(w);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
