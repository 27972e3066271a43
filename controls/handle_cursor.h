// The cursor over the handles of a shape dragged on a pane: its corners, its edges and itself.
#pragma once

// Handles 0 and 2 are the corners of the rising diagonal, 1 and 3 those of the falling one, 4 and
// 6 the side edges, 5 and 7 the top and bottom edges, 8 the whole shape; anything else is the
// arrow.
const char16_t *get_handle_cursor(int handle);
