// Ownership of blocks from malloc, calloc and realloc, for functions with several exits.
#pragma once

#include <cstdlib>
#include <memory>

struct free_deleter
{
    void operator()(void *p) const { std::free(p); }
};

// A block from malloc, freed by its holder.
template<typename T>
using malloc_block = std::unique_ptr<T, free_deleter>;
