// The image select control (class "image select") and its image menu (class "imgmenu"): a box
// showing the chosen image or a solid colour, and the popup list of the images that fit.
#pragma once

#include <cstdint>

#include "image/image_record.h"
#include "platform/win/win_types.h"

// Keys of the image menu: the colour-or-none entry, "Load...", then candidate n as n + 2.
constexpr int image_key_color = 0;
constexpr int image_key_load = 1;
constexpr int image_key_first_candidate = 2;
constexpr int image_menu_id = 1002;
constexpr int max_image_select_candidates = 256;

// The one open image menu, which the image browser and the frame pass picked images to.
extern HWND open_image_menu_window;

// r < 0 gives that negative colour value (-1 "No Image", -2 "Output Image"); colour mode -1
// offers no colour entry; type mask bit (1 << t) allows pixel type t (-1 every type); width and
// height -1 any.
HWND create_image_select(int x, int y, HWND parent, image *owner, const char16_t *label, const char16_t *picker_title,
                         int r, int g, int b, int id, int color_mode, int type_mask, int width, int height,
                         image *excluded, int picker_command, const char16_t *initial_folder);
void get_image_select_choice(HWND control, int *r, int *g, int *b, image **img);
void set_image_select_choice(HWND control, int r, int g, int b, image *img);
void set_image_select_limits(HWND control, int color_mode, int type_mask, int width, int height, image *excluded,
                             int picker_command);
void set_image_select_labels(HWND control, const char16_t *label, const char16_t *picker_title);
// Destroys the control's colour picker if one is open.
void close_image_select_picker(HWND control);
// The key of the first candidate with this caption; 0 for an empty text or no match.
int find_image_select_candidate(HWND control, const char16_t *caption);
// The candidates as the menu would list them (after a rebuild).
int get_image_select_candidates(HWND control, image **images);
// True when an image of this output pixel type may be chosen under the mask.
bool is_type_allowed_by_mask(int type_mask, uint32_t type);

// The image menu itself.
HWND open_image_menu(int x, int y, HWND owner, int menu_id);
void add_image_menu_entry(HWND menu, int key, image *img, const char16_t *text, int value, bool red_caption);
void show_image_menu(HWND menu, int key);
// Builds the control's menu at its top-right corner (menu id 1002) and fills it.
HWND fill_image_menu(HWND control);
