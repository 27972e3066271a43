// Mask slot services used by the transformation framework.  Building mask pixels from their
// settings text belongs to the mask editor above, reached through mask_hooks; without it
// rebuilding leaves the pixels as they are.
#pragma once

#include "image/image_record.h"
#include "image/tree_messages.h"

// Sent to an open mask window: close without asking.  Its sibling discard_mask_message (drop the
// mask drawn in it, then close) is one of the tree's messages.
constexpr UINT close_mask_window_message = WM_APP + 0x26;

// Empties a slot: flags cleared, mask pixels, thumbnail and text freed, source dropped, an
// open mask window closed, then the owner's window told (mask_changed_message, 0, 0).  The
// slot's name and links stay.
void reset_mask_slot(mask_slot *slot);
// True for a null slot and for one holding nothing at all: no text (an empty text counts), no
// source image, no failure, no mask or display pixels and no open mask window.
bool is_mask_slot_empty(const mask_slot *slot);
// Asks every open mask window of the image to commit its pending operation (the Run button's
// click, which publishes the mask into the slot), in slot order, waiting for each.
void notify_mask_windows_commit(image *img);
// The Run button of a mask window's bar; its click commits.
constexpr UINT mask_commit_click_message = WM_APP + 0x18;
constexpr WPARAM mask_commit_button = 150;

// True when the slot's mask is tied to pixel positions: it comes from another image, or its
// text records a freehand outline, rectangle, oval, polygon, brush stroke or flood fill.
bool mask_depends_on_image_size(const mask_slot *slot);

// Recomputes the slot's mask pixels from its settings text over the given image.
// False on success (also when there is nothing to rebuild).
bool rebuild_mask_from_settings(mask_slot *slot, image *over);

// Filled by the shell at start-up; null: nothing to rebuild.
struct mask_slot_hooks
{
    bool (*rebuild_from_settings)(mask_slot *slot, image *over);
};

extern mask_slot_hooks mask_hooks;
