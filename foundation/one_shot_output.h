// Whether a window opened from File > Print... (or Export...) is open.
#pragma once

// Set while such a window is open: its temporary image, captioned "Print" (or "Export"), goes
// with the window and may not be closed from the image browser meanwhile.
extern bool one_shot_output_open;
