// The caption and comment dialog of the current image, and Convert to Copy.
#pragma once

// Modal over the frame; OK stores the caption (at most 254 characters) and the comment (none
// when empty) and lays the browser out again.
void show_caption_dialog();
// The top-level image of the current image's branch becomes a plain "Copy" of its output;
// true on failure ("No image to convert").
bool convert_to_copy();
