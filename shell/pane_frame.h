// Gives the pane display the frame's panes, bars and view records.
#pragma once

void install_pane_frame_hooks();
