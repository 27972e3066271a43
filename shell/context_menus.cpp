/*
 * Builds the right-click menus of the current image afresh for each request and shows them at the
 * mouse cursor. The builders only assemble a menu, chosen by the image's kind, its place in the
 * tree and whether it has a file; the show functions pass the result on to be tracked and
 * destroyed. A builder returns null when there is nothing to offer, and the tracking step accepts
 * that, so the show functions need no check.
 */
#include "shell/context_menus.h"

#include "foundation/frame_window.h"
#include "foundation/strings.h"
#include "image/current_image.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/favorites.h"
#include "shell/frame_services.h"
#include "shell/frame_state.h"

namespace
{

void add_item(HMENU menu, const char16_t *text, int id)
{
    AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), text);
}

void add_favorites_submenu(HMENU menu)
{
    // Without favorites the entry is left out altogether, instead of opening an empty submenu.
    if (n_favorites <= 0)
        return;
    HMENU submenu = CreatePopupMenu();
    if (!submenu)
        return;
    // The second bound keeps the loop inside the array, should the count ever be larger than its
    // capacity.
    for (int i = 0; i < n_favorites && i < max_favorites; i++)
        add_item(submenu, favorites[i].title, favorites[i].command_id);
    // Once attached, the submenu belongs to the parent menu and is destroyed with it, so it must
    // not be destroyed separately.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), u"Favorites");
}

// Saved images and opened files have a file the desktop can show.
bool has_desktop_file(const image *img)
{
    return img->saved_as_pathname[0] || get_opened_file_path(img, nullptr);
}

void add_file_submenu(HMENU menu, const image *p)
{
    HMENU submenu = CreatePopupMenu();
    if (!submenu)
        return;
    add_item(submenu, u"Save As...", 1003);
    add_item(submenu, u"Save Back...", 1002);
    add_item(submenu, u"Re-Save...", 1030);
    // The two default pathname items are offered only for a top-level image that did not come from
    // an opened file.
    if (is_top_level_image(p) && !get_opened_file_path(p, nullptr))
    {
        add_item(submenu, u"Set default File Save pathname", 1031);
        add_item(submenu, u"Reset default File Save pathname", 1032);
    }
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), u"File");
}

void track_at_cursor(HMENU menu)
{
    if (!menu)
        return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // Returns only after the menu has closed, which is why it can be destroyed right after. The
    // choice reaches the frame as a command id and does not need the menu any more.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, frame_window, nullptr);
    DestroyMenu(menu);
}

} // namespace

bool get_opened_file_path(const image *img, char16_t *path)
{
    // Takes the path when the caller passes null and wants only the yes or no.
    char16_t unused[image_path_size];
    return get_file_open_path(img, path ? path : unused);
}

HMENU build_image_tree_menu()
{
    image *p = current_image;
    // Kinds outside this range have no menu. Inside it, splitters and side branches return early
    // with short menus, and what follows them is for ordinary images.
    if (!p || p->kind < image_kind_image || p->kind > image_kind_side_branch)
        return nullptr;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    if (p->kind == image_kind_splitter)
    {
        add_item(menu, u"Change Caption or Comment...", 1111);
        add_item(menu, u"Add Branch to Splitter", 1113);
        return menu;
    }
    if (p->kind == image_kind_side_branch)
    {
        add_favorites_submenu(menu);
        add_item(menu, u"Change Caption or Comment...", 1111);
        // The text after the tab is only shown, right-aligned, as a hint; the key itself has to be
        // handled elsewhere.
        add_item(menu, u"Add Splitter After\tIns", 1112);
        add_item(menu, u"Insert Snippet After...", 1402);
        add_item(menu, u"Add Branch to Splitter", 1113);
        add_item(menu, u"Clone Branch", 1116);
        return menu;
    }
    add_favorites_submenu(menu);
    add_item(menu, u"Add to Favorites", 1136);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_file_submenu(menu, p);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_item(menu, u"Change Caption or Comment...", 1111);
    add_item(menu, u"Edit Transformation...", 1108);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_item(menu, u"Add Splitter After\tIns", 1112);
    add_item(menu, u"Clone Branch", 1116);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_item(menu, u"Show Dependencies...", 1140);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_item(menu, u"Insert Snippet After...", 1402);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // Offered on the top-level image only, the one that convert_to_copy converts. The separator is
    // added inside the block, so that two never meet when the item is missing.
    if (is_top_level_image(p))
    {
        add_item(menu, u"Convert to Copy", 1135);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    add_item(menu, u"Set Preview Image", 1139);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_item(menu, u"Toggle Breakpoint", 1117);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_item(menu, u"Image Info...", 1109);
    // Here the separator comes before its item, since this is the end of the menu and none may be
    // left dangling.
    if (has_desktop_file(p))
    {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        add_item(menu, u"Set as Desktop Background", 1034);
    }
    return menu;
}

HMENU build_image_pane_menu()
{
    image *p = current_image;
    // Unlike the tree menu, this one does not look at the kind, so splitters and side branches get
    // it too.
    if (!p)
        return nullptr;
    HMENU menu = CreatePopupMenu();
    if (!menu)
        return nullptr;
    add_item(menu, u"Image Info...", 1109);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_item(menu, u"Display Full Screen", 1120);
    add_item(menu, u"Zoom to 1:1", 1128);
    add_item(menu, u"Zoom to Fit", 1132);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    add_item(menu, u"Save As...", 1003);
    add_item(menu, u"Export...", 1007);
    add_item(menu, u"Copy to Clipboard", 1100);
    add_item(menu, u"Print...", 1020);
    if (has_desktop_file(p))
    {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        add_item(menu, u"Set as Desktop Background", 1034);
    }
    return menu;
}

void show_image_tree_menu()
{
    track_at_cursor(build_image_tree_menu());
}

void show_image_pane_menu(int x, int y)
{
    // The point serves only for this test; the menu itself opens at the cursor. Right and bottom
    // edges are outside: in a pane from 400 to 800, x 400 opens the menu and x 800 does not. With
    // a single pane no point is refused.
    if (side_by_side)
    {
        const RECT &r = output_pane_rect;
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom)
            return;
    }
    track_at_cursor(build_image_pane_menu());
}
