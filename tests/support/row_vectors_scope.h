// Narrows the row kernels' vector forms for one scope and widens them again after it.
#pragma once

#include "image/row_vector_limit.h"

struct row_vectors_scope
{
    explicit row_vectors_scope(int bits) { limit_row_vectors(bits); }
    ~row_vectors_scope() { limit_row_vectors(512); }
    row_vectors_scope(const row_vectors_scope &) = delete;
    row_vectors_scope &operator=(const row_vectors_scope &) = delete;
};
