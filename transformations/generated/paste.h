// Pasting from the clipboard into images, and Drop Files from Clipboard.
#pragma once

#include <cstdint>

struct image;

// Fills the image's output from the clipboard (bitmap, else the first copied file, else the
// placeholder) and applies the profile policy.  Non-zero on failure.
uint8_t paste_clipboard_image(image *img);
// From the begin to the end of a load, a Paste image that finds no image on the clipboard gets
// the placeholder without a message; the end names all such images in one message.
void begin_paste_gathering();
void end_paste_gathering();
// Paste from the frame: a new top-level Paste image from the clipboard, selected.
void paste_new_image();
// Hands the clipboard's file list to the image's File Open window, else to the frame.  True
// when the clipboard cannot be opened.
bool paste_file_list(image *img);
