// Questions asked before an image larger than the warn_if_larger_than
// preference is made.
#pragma once

// Each asks "... exceeds <limit>\nContinue anyway?" (Yes, No) when the value is
// beyond the limit (the area beyond its square); true unless Yes was chosen,
// false at once within it.
bool confirm_width_limit(int width);
bool confirm_height_limit(int height);
// The larger side of an image: "Image width or height exceeds ...".
bool confirm_size_limit(int side);
bool confirm_area_limit(double pixel_count);

// The preference's side limit (20000 when it holds nothing usable).
int image_side_limit();
