#include "platform/win/handle_arena.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
// The fewest slots an arena is made with: a few thousand windows, device contexts or objects.
constexpr size_t arena_min_slots = 4096;
// Under a limit on the address space, an arena takes at most this fraction of it.
constexpr size_t arena_limit_share = 32;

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
        madvise(at, (end - page) * a->page_size, MADV_DONTNEED);
        mprotect(at, (end - page) * a->page_size, PROT_NONE);
        for (size_t p = page; p < end; p++)
            a->committed[p] = false;
    }
    idle.clear();
}

} // namespace

handle_arena *make_handle_arena(size_t slot_size, size_t slot_count)
{
    handle_arena *a = new handle_arena;
    a->page_size = (size_t)sysconf(_SC_PAGESIZE);
    a->slot_size = slot_size;
    // Address space only: pages are committed while they hold live records.  Under a limit on
    // the address space (ulimit -v) a smaller range is taken, which leaves the rest to the
    // pictures: a handle then comes back sooner, but the program runs.
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        while (slot_count / 2 >= arena_min_slots && slot_size * slot_count > limit.rlim_cur / arena_limit_share)
            slot_count /= 2;
    void *p = mmap(nullptr, slot_size * slot_count, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    while (p == MAP_FAILED && slot_count / 2 >= arena_min_slots)
    {
        slot_count /= 2;
        p = mmap(nullptr, slot_size * slot_count, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    if (p == MAP_FAILED)
    {
        delete a;
        throw std::bad_alloc();
    }
    a->slot_count = slot_count;
    const size_t bytes = slot_size * slot_count;
    a->base = (char *)p;
#if LUMORA_ADDRESS_SANITIZER
    // The leak checker looks for pointers in the records (only the readable pages are read).
    __lsan_register_root_region(p, bytes);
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
    size_t slot = a->next;
    for (size_t tried = 0; a->taken[slot]; tried++)
    {
        if (tried == a->slot_count)
            throw std::bad_alloc();
        slot = (slot + 1) % a->slot_count;
    }
    a->next = (slot + 1) % a->slot_count;
    char *record = a->base + slot * a->slot_size;
    size_t first = (size_t)(record - a->base) / a->page_size;
    size_t last = (size_t)(record + a->slot_size - 1 - a->base) / a->page_size;
    for (size_t page = first; page <= last; page++)
    {
        if (a->committed[page])
            continue;
        const size_t end = std::min(page + arena_commit_run, a->committed.size());
        if (mprotect(a->base + page * a->page_size, (end - page) * a->page_size, PROT_READ | PROT_WRITE) != 0)
            throw std::bad_alloc();
        for (size_t p = page; p < end; p++)
            a->committed[p] = true;
    }
    for (size_t page = first; page <= last; page++)
        a->live_in_page[page]++;
    a->taken[slot] = true;
    std::memset(record, 0, a->slot_size);
    return record;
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
    static handle_arena *a = make_handle_arena(4096, size_t(1) << 20);
    return a;
}

handle_arena *dc_arena()
{
    static handle_arena *a = make_handle_arena(512, size_t(1) << 21);
    return a;
}

handle_arena *gdi_object_arena()
{
    static handle_arena *a = make_handle_arena(256, size_t(1) << 22);
    return a;
}

static_assert(sizeof(window_record) <= 4096 && sizeof(dc_record) <= 512 && sizeof(gdi_object_record) <= 256,
              "a record outgrew its arena slot");
