// Which images depend on which: the marks of the dependency display, the lists and marks the
// recomputation orders its runs by, and the cycle check.
#pragma once

#include <cstdint>

#include "image/image_record.h"

// True when x reads y directly: as its parent, an input or a mask source.
bool depends_on_image(const image *x, const image *y);

// A recompute list: singly linked, newest node first.
struct recompute_node
{
    recompute_node *next;
    image *img;
};

struct recompute_marks
{
    int listed;
    int done;
    int unordered; // -1 leaves the mark as it is
};

// Pushes the image on the list; true when out of memory.
bool push_image(recompute_node **list, image *img);
void free_recompute_list(recompute_node **list);
// for_each_image visitor pushing every image on the list in context.
bool push_image_visitor(image *img, void *context);
// for_each_image visitor setting the marks in context (a recompute_marks).
bool set_recompute_marks(image *img, void *context);
// Every direct dependency of the image is done; with listed_only, only those that take part.
bool dependencies_done(const image *img, bool listed_only);
// Marks the images that cannot be ordered (a dependency cycle); true when there are any.
bool mark_unordered_images();

// Dependency marks: 1 upstream of the marked image, 2 downstream.
void mark_upstream(image *img);
void mark_downstream(image *img);
// Downstream of the image; from a side branch, downstream of its first image.
void mark_downstream_of(image *img);
void mark_dependencies(image *img);
void mark_dependencies_of_current();
void clear_dependency_marks();
