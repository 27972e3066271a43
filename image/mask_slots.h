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
// open mask window closed.  The slot's name and links stay.
void reset_mask_slot(mask_slot *slot);
// Recomputes the slot's mask pixels from its settings text over the given image.
// False on success (also when there is nothing to rebuild).
bool rebuild_mask_from_settings(mask_slot *slot, image *over);

// Filled by the shell at start-up; null: nothing to rebuild.
struct mask_slot_hooks
{
    bool (*rebuild_from_settings)(mask_slot *slot, image *over);
};

extern mask_slot_hooks mask_hooks;
