// Whether an image's transformation depends on the size of its input.
#pragma once

struct image;

bool has_size_dependency(const image *img);
