// Commands on the current image's file built on the save road: Collapse (the edits of a file
// folded into the file, which is opened again as one new image), the default save path of an
// image that was not opened from a file, and Save Profile As.
#pragma once

struct image;

// False when done or stopped by the user at a warning; true when the save or the new image
// failed.  A top-level image is simply saved as.
bool collapse_image(image *img);
// Silent and true when refused (not top-level, or opened from a file) or cancelled.
bool set_default_save_path(image *img);
bool reset_default_save_path(image *img);
// The current image's profile to a ".icc" file; false when written.
bool save_image_profile();
