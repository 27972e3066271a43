// Text macros: a name between ⟪ and ⟫ in a text the user typed for an image (export names,
// overlays, captions) stands for a value of the image: a date of its source file, a part of the
// file's path, an EXIF value, the date taken or the image's size.
#pragma once

#include <cstddef>

#include "platform/win/win_types.h"

struct image;

constexpr int text_macro_count = 43;
// The names in menu order, compared exactly.
extern const char16_t *const text_macro_names[text_macro_count];

// A value never needs more than this, terminator included.
constexpr size_t macro_value_size = 300;

// A popup menu of the names, item n with the command id first_id + n.  The caller tracks and
// destroys it.
HMENU create_macro_menu(int first_id);
// "⟪name⟫" of the index into text (size characters); true for an index outside the table or a
// text that does not fit.
bool make_macro_token(int index, char16_t *text, size_t size);
// The macro menu (ids from first_id) at the cursor, owned by owner; the chosen name's token
// replaces the selection of edit.  False when nothing was chosen.
bool insert_chosen_macro(HWND owner, HWND edit, int first_id);
// Copies text into out (size characters, terminator included) with every macro replaced.
// True after "Unrecognized macro: %s", or when the result does not fit (cut, terminated).
bool expand_text_macros(const image *img, const char16_t *text, char16_t *out, size_t size);
// The value of a name into value (macro_value_size characters); true when there is no image or
// the name is not in the table.
bool get_macro_value(const image *img, const char16_t *name, char16_t *value);
