#include "platform/win/handle_arena.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/address_sanitizer.h"
#include "platform/win/win_internal.h"

#if LUMORA_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

struct handle_arena
{
    std::mutex lock;
    char *base = nullptr;
    size_t slot_size = 0;
    size_t slot_count = 0;
    size_t page_size = 0;
    size_t next = 0;
    // The whole range is held (inaccessible) from the start.  Without it pages are mapped while
    // they hold records and given back whole, so a limit on the address space counts only them.
    bool reserved = false;
    std::vector<bool> taken;
    std::vector<uint16_t> live_in_page; // live records per page (a page holds at most 16)
    std::vector<bool> committed;        // readable and writable
    std::vector<size_t> idle_pages;     // committed pages whose last record was freed
};

namespace
{

// Pages are made readable a run at a time and given back a batch at a time: a protection
// change that removes access flushes the address translations of every thread, and painting
// makes and drops GDI objects by the thousand.
constexpr size_t arena_commit_run = 16;
constexpr size_t arena_release_batch = 64;
// Under a limit on the address space, an arena holds at most this fraction of it up front.
constexpr size_t arena_limit_share = 32;
// Ranges without a reservation lie this far below where the kernel puts new mappings: it fills
// the address space downward from there, and a process under a limit never comes this far.
constexpr uintptr_t arena_unreserved_gap = uintptr_t(1) << 40;
constexpr uintptr_t arena_unreserved_align = uintptr_t(1) << 21;

// Where an arena without a reservation puts its range of bytes; each one goes below the last.
char *unreserved_range(size_t bytes, size_t page_size)
{
    static std::mutex lock;
    static uintptr_t floor = 0;
    std::lock_guard<std::mutex> hold(lock);
    if (floor == 0)
    {
        void *probe = mmap(nullptr, page_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (probe == MAP_FAILED)
            throw std::bad_alloc();
        munmap(probe, page_size);
        floor = (uintptr_t)probe - std::min(arena_unreserved_gap, (uintptr_t)probe / 2);
    }
    if (floor < bytes + arena_unreserved_align)
        throw std::bad_alloc();
    floor = (floor - bytes) & ~(arena_unreserved_align - 1);
    return (char *)floor;
}

// Maps bytes at at, false when another mapping holds part of them (errno EEXIST) or memory
// is short.
bool map_at(char *at, size_t bytes)
{
    void *p = mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                   -1, 0);
    if (p == at)
        return true;
    if (p != MAP_FAILED)
    {
        // A kernel without the flag takes the address as a hint only.
        munmap(p, bytes);
        errno = EEXIST;
    }
    return false;
}

// Makes page and the uncommitted pages after it (a run) readable and writable; false when
// another mapping holds the page.
bool arena_commit(handle_arena *a, size_t page)
{
    size_t end = page + 1;
    while (end < std::min(page + arena_commit_run, a->committed.size()) && !a->committed[end])
        end++;
    char *at = a->base + page * a->page_size;
    if (a->reserved)
    {
        if (mprotect(at, (end - page) * a->page_size, PROT_READ | PROT_WRITE) != 0)
            throw std::bad_alloc();
    }
    else if (!map_at(at, (end - page) * a->page_size))
    {
        if (errno != EEXIST)
            throw std::bad_alloc();
        end = page + 1;
        if (!map_at(at, a->page_size))
        {
            if (errno != EEXIST)
                throw std::bad_alloc();
            return false;
        }
    }
    for (size_t p = page; p < end; p++)
        a->committed[p] = true;
    return true;
}

void arena_release_idle_pages(handle_arena *a)
{
    std::vector<size_t> &idle = a->idle_pages;
    std::sort(idle.begin(), idle.end());
    idle.erase(std::unique(idle.begin(), idle.end()), idle.end());
    for (size_t i = 0; i < idle.size();)
    {
        const size_t page = idle[i];
        if (a->live_in_page[page] != 0 || !a->committed[page])
        {
            i++;
            continue;
        }
        size_t end = page + 1;
        for (i++; i < idle.size() && idle[i] == end && a->live_in_page[end] == 0 && a->committed[end]; i++)
            end++;
        char *at = a->base + page * a->page_size;
        if (a->reserved)
        {
            madvise(at, (end - page) * a->page_size, MADV_DONTNEED);
            mprotect(at, (end - page) * a->page_size, PROT_NONE);
        }
        else
            munmap(at, (end - page) * a->page_size);
        for (size_t p = page; p < end; p++)
            a->committed[p] = false;
    }
    idle.clear();
}

// The address space an arena may hold up front: a share of the limit, if there is one.
size_t arena_room()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return size_t(limit.rlim_cur / arena_limit_share);
}

} // namespace

handle_arena *make_handle_arena(size_t slot_size, size_t slot_count, size_t room)
{
    handle_arena *a = new handle_arena;
    a->page_size = (size_t)sysconf(_SC_PAGESIZE);
    a->slot_size = slot_size;
    a->slot_count = slot_count;
    const size_t bytes = slot_size * slot_count;
    // Address space only: pages are committed while they hold live records.  Where the range
    // does not fit the room (under a limit on the address space, ulimit -v) it is not held, and
    // the pages with records alone count against the limit: a handle still comes back only
    // after the range has gone round.
    void *p = bytes <= room ? mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)
                            : MAP_FAILED;
    a->reserved = p != MAP_FAILED;
    try
    {
        a->base = a->reserved ? (char *)p : unreserved_range(bytes, a->page_size);
    }
    catch (const std::bad_alloc &)
    {
        delete a;
        throw;
    }
#if LUMORA_ADDRESS_SANITIZER
    // The leak checker looks for pointers in the records (only the readable pages are read).
    __lsan_register_root_region(a->base, bytes);
#endif
    a->taken.assign(slot_count, false);
    a->live_in_page.assign((bytes + a->page_size - 1) / a->page_size, 0);
    a->committed.assign(a->live_in_page.size(), false);
    return a;
}

void *arena_allocate(handle_arena *a, size_t size)
{
    if (size > a->slot_size)
        throw std::bad_alloc();
    std::lock_guard<std::mutex> hold(a->lock);
    for (size_t tried = 0, slot = a->next; tried < a->slot_count; tried++, slot = (slot + 1) % a->slot_count)
    {
        if (a->taken[slot])
            continue;
        char *record = a->base + slot * a->slot_size;
        const size_t first = slot * a->slot_size / a->page_size;
        const size_t last = ((slot + 1) * a->slot_size - 1) / a->page_size;
        bool mapped = true;
        for (size_t page = first; page <= last && mapped; page++)
            mapped = a->committed[page] || arena_commit(a, page);
        // Another mapping holds the slot's place (an arena without a reservation): the next.
        if (!mapped)
            continue;
        for (size_t page = first; page <= last; page++)
            a->live_in_page[page]++;
        a->taken[slot] = true;
        a->next = (slot + 1) % a->slot_count;
        std::memset(record, 0, a->slot_size);
        return record;
    }
    throw std::bad_alloc();
}

void *arena_try_allocate(handle_arena *a, size_t size) noexcept
{
    try
    {
        return arena_allocate(a, size);
    }
    catch (const std::bad_alloc &)
    {
        return nullptr;
    }
}

void arena_free(handle_arena *a, void *p)
{
    if (!p)
        return;
    std::lock_guard<std::mutex> hold(a->lock);
    char *record = (char *)p;
    size_t slot = (size_t)(record - a->base) / a->slot_size;
    a->taken[slot] = false;
    size_t first = (size_t)(record - a->base) / a->page_size;
    size_t last = (size_t)(record + a->slot_size - 1 - a->base) / a->page_size;
    for (size_t page = first; page <= last; page++)
        if (--a->live_in_page[page] == 0)
            a->idle_pages.push_back(page);
    if (a->idle_pages.size() >= arena_release_batch)
        arena_release_idle_pages(a);
}

// A window takes a whole page, so a destroyed window's page is never readable; device
// contexts and GDI objects, made and dropped by the thousand while painting, share pages.
handle_arena *window_arena()
{
    static handle_arena *a = make_handle_arena(4096, size_t(1) << 20, arena_room());
    return a;
}

handle_arena *dc_arena()
{
    static handle_arena *a = make_handle_arena(512, size_t(1) << 21, arena_room());
    return a;
}

handle_arena *gdi_object_arena()
{
    static handle_arena *a = make_handle_arena(256, size_t(1) << 22, arena_room());
    return a;
}

static_assert(sizeof(window_record) <= 4096 && sizeof(dc_record) <= 512 && sizeof(gdi_object_record) <= 256,
              "a record outgrew its arena slot");
