#include "platform/address_space.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <new>

int64_t get_address_space_left()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    // The first number of statm is the size of every mapping, in pages: what the limit counts.
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return -1;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read)
        return -1;
    const int64_t used = int64_t(pages) * int64_t(sysconf(_SC_PAGESIZE)), allowed = int64_t(limit.rlim_cur);
    return used < allowed ? allowed - used : 0;
}

void require_cairo_drawing_room()
{
    const int64_t left = get_address_space_left();
    if (left >= 0 && left < cairo_drawing_room)
        throw std::bad_alloc();
}
