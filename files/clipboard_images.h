// Images and file lists on the clipboard: the bitmap blocks we hand over (CF_DIB, CF_DIBV5),
// the readers of the blocks other programs hand us, and the NUL-separated file lists.
#pragma once

#include <cstdint>

#include "platform/win/win_clipboard.h"

struct pixel_buffer;

// True when the last Copy or Export left an image on the clipboard.
extern bool image_on_clipboard;

// A CF_DIB block of the buffer (types 1..5): 8-bit samples, 300 dpi, RGB converted to sRGB
// while colour management is on.  True on failure (no block is made).
bool make_clipboard_dib(const pixel_buffer *buffer, HGLOBAL *out);
// A CF_DIBV5 block: the pixels as they are, the buffer's resolution and profile.
bool make_clipboard_dibv5(const pixel_buffer *buffer, HGLOBAL *out);

// The whole copy sequence: empties the clipboard, hands over CF_DIB and, when asked, CF_DIBV5,
// reporting each failure.  Nothing happens when the clipboard cannot be opened.  True when the
// CF_DIBV5 block failed.
bool copy_image_to_clipboard(HWND owner, const pixel_buffer *buffer, bool with_dibv5);

// Replaces the clipboard's contents by the text (nothing for an empty text).
void copy_text_to_clipboard(HWND owner, const char16_t *text);

// Decode a bitmap block into the buffer (8-bit gray, RGB or bilevel at 100 dpi).  True when
// the block is refused; a buffer already allocated stays black.
bool read_clipboard_dib(HGLOBAL block, pixel_buffer *buffer);
bool read_clipboard_dibv5(HGLOBAL block, pixel_buffer *buffer);
// The same over bytes in memory (a header of 40 or 124 bytes first).
bool read_dib_bytes(const uint8_t *bytes, size_t size, uint32_t header_size, pixel_buffer *buffer);

// A file list: names ended by NUL, the list by a second NUL.
constexpr int drop_list_size = 10000;
int count_drop_list(const char16_t *list);
// Name n (from 0); the empty text at the end for n equal to the count; null beyond.
const char16_t *get_drop_list_item(const char16_t *list, int n);
// Copies the CF_HDROP block's names into out (a zeroed list of at most max characters, both
// closing NULs included); narrow names are converted.  True when the block is unreadable.
bool read_hdrop_list(HGLOBAL block, char16_t *out, int max);

// wparam 0, lparam a drop list valid while the message is handled: the frame opens every
// file of the list, the File Open window adds them to its own.
constexpr UINT drop_file_list_message = 0x8000 + 59;
