// What the frame's bars need of the main toolbar beyond creating it.  Until the toolbar's own
// definitions exist these fall back to doing nothing.
#pragma once

// Runs the toolbar button's first (which 0) or second (which 1) command.
void send_toolbar_command(int button, int which);
// Shows the guide-size field only for the guide types that take a size.
void update_guide_size_field();
