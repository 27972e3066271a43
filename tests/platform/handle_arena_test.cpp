// The arenas behind the layer's handles when their range does not fit the room a limit on the
// address space leaves: they keep every slot, and only the pages with records are mapped.
#include "platform/win/handle_arena.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace
{

bool is_mapped(const void *at)
{
    return msync(const_cast<void *>(at), size_t(sysconf(_SC_PAGESIZE)), MS_ASYNC) == 0;
}

} // namespace

// Room for 4,096 window slots (what a limit of 512 MB leaves), and three times as many records
// made and freed beside a few that stay: no address is given twice, and the freed pages are
// given back.
TEST(handle_arena, a_range_larger_than_its_room_gives_no_address_twice_and_maps_only_its_records)
{
    constexpr size_t slot = 4096, slots = size_t(1) << 20;
    // Arenas live as long as the program, as the layer's own do.
    static handle_arena *const arena = make_handle_arena(slot, slots, 4096 * slot);
    std::vector<void *> kept;
    for (int i = 0; i < 3; i++)
        kept.push_back(arena_allocate(arena, slot));
    std::set<void *> given(kept.begin(), kept.end());
    std::vector<void *> freed;
    for (int i = 0; i < 3 * 4096; i++)
    {
        auto *record = static_cast<unsigned char *>(arena_allocate(arena, 100));
        ASSERT_TRUE(given.insert(record).second) << "round " << i;
        ASSERT_EQ(record[0] | record[99], 0) << "round " << i;
        std::memset(record, 0xA5, slot);
        arena_free(arena, record);
        freed.push_back(record);
    }
    size_t still_mapped = 0;
    for (void *record : freed)
        still_mapped += is_mapped(record);
    // A batch of freed pages waits to be given back, and a run is mapped ahead.
    EXPECT_LT(still_mapped, 128u);
    for (void *record : kept)
    {
        EXPECT_TRUE(is_mapped(record));
        arena_free(arena, record);
    }
}

// A mapping of someone else's where the next records would go is passed over and left alone.
TEST(handle_arena, a_foreign_mapping_in_the_range_is_passed_over)
{
    constexpr size_t slot = 4096, slots = size_t(1) << 20;
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    static handle_arena *const arena = make_handle_arena(slot, slots, 4096 * slot);
    char *first = static_cast<char *>(arena_allocate(arena, slot));
    char *foreign_at = first + 64 * slot;
    void *foreign = mmap(foreign_at, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                         -1, 0);
    ASSERT_EQ(foreign, static_cast<void *>(foreign_at)) << errno;
    std::memset(foreign_at, 0x5A, page);
    std::vector<void *> records = {first};
    for (int i = 0; i < 200; i++)
    {
        records.push_back(arena_allocate(arena, slot));
        ASSERT_FALSE(records.back() >= foreign_at && records.back() < foreign_at + page) << "record " << i;
        std::memset(records.back(), 0xFF, slot);
    }
    EXPECT_EQ(foreign_at[0], 0x5A);
    EXPECT_EQ(foreign_at[page - 1], 0x5A);
    for (void *record : records)
        arena_free(arena, record);
    EXPECT_TRUE(is_mapped(foreign_at));
    EXPECT_EQ(foreign_at[0], 0x5A);
    munmap(foreign_at, page);
}
