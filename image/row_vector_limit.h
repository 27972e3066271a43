// The widest vector form the row kernels may take, in bits: 512, 256, or 0 for the plain loops.
// Tests narrow it so that every form is checked on one processor; the program leaves it wide.
#pragma once

#include <atomic>

inline std::atomic<int> row_vector_limit{512};

inline void limit_row_vectors(int bits)
{
    row_vector_limit.store(bits, std::memory_order_relaxed);
}

inline bool row_vectors_allowed(int bits)
{
    return row_vector_limit.load(std::memory_order_relaxed) >= bits;
}
