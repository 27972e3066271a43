// Storage for the records whose addresses are the layer's handles (windows, device contexts,
// GDI objects).  Each new record takes the next slot of a large range, so an address comes back
// only after the range has gone round (about a million records later): a stale handle then
// meets no live record and fails cleanly instead of naming a newer one.
#pragma once

#include <cstddef>

struct handle_arena;

// An arena of slots of slot_size bytes (a power of two), slot_count of them.  Its range is held
// up front where it fits in room bytes; otherwise only the pages with records take address
// space.  Throws std::bad_alloc when no range can be found.
handle_arena *make_handle_arena(size_t slot_size, size_t slot_count, size_t room);
// Zeroed memory for one record; throws std::bad_alloc when every slot is taken.
void *arena_allocate(handle_arena *arena, size_t size);
// The same, null instead of throwing.
void *arena_try_allocate(handle_arena *arena, size_t size) noexcept;
// Gives the slot back.  Pages without live records return their memory and become
// inaccessible a batch at a time, so a stale pointer read soon faults instead of reading
// something else.
void arena_free(handle_arena *arena, void *record);

// The arenas of the three kinds of handle.
handle_arena *window_arena();
handle_arena *dc_arena();
handle_arena *gdi_object_arena();
