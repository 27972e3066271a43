// DROPFILES blocks and the delivery of dropped files, shared by the backends and the clipboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win_clipboard.h"
#include "platform/win/win_shell.h"

// A DROPFILES block with UTF-16 names: the header, the names each ended by a NUL, a final NUL.
std::vector<uint8_t> make_drop_files_block(const std::vector<std::u16string> &files, POINT point, bool non_client);
// The names of a DROPFILES block of size bytes (UTF-16 or narrow UTF-8 names).  True when the
// block is malformed: too small, a list offset outside it, or a list that runs past its end
// (the complete names before that point are still returned).
bool read_drop_files_block(const void *block, size_t size, std::vector<std::u16string> *files);

// An HDROP holding files at a client point of the window they are for; freed by DragFinish.
HDROP make_drop(const std::vector<std::u16string> &files, POINT client_point, bool in_client);

// The window that takes files dropped at a screen point inside the top-level window top: the
// deepest visible window under the point, or the nearest of its ancestors that accepts files.
// Null when none does.
HWND find_drop_target(HWND top, POINT screen);
// Posts WM_DROPFILES to target (or the nearest ancestor that accepts files) with the point in
// its client coordinates.  True when no window took the files.
bool post_dropped_files(HWND target, POINT screen, const std::vector<std::u16string> &files);
