/*
 * Wraps the shared list menu for masks: open it, add the items, then show it, which takes no key.
 */
#include "controls/mask_menu.h"

#include "controls/list_menu.h"

HWND open_mask_menu(int x, int y, HWND owner, int menu_id)
{
    return create_list_menu(list_menu_masks, x, y, owner, menu_id);
}

void add_mask_menu_item(HWND menu, int key, const pixel_buffer *thumbnail_source, const char16_t *text)
{
    add_list_menu_entry(menu, key, nullptr, thumbnail_source, text, 0, false);
}

void show_mask_menu(HWND menu)
{
    show_list_menu(menu, 0);
}
