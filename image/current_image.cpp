/*
 * Routes selection and display requests to the installed hooks; where a hook is null, selection
 * and mode fall back to the shared variables here. With a hook installed, select_image_ex leaves
 * current_image to the hook.
 */
#include "image/current_image.h"

image *current_image = nullptr;
int shown_input = -1;
int display_mode = 1;
current_image_hooks current_image_calls{};

void make_image_current(image *img, int n)
{
    current_image = img;
    // A null image resets the input to -1 whatever n was, and the loop below does nothing.
    shown_input = img ? n : -1;
    for (image *child = img; child && child->parent; child = child->parent)
    {
        image *parent = child->parent;
        // A parent with one child keeps its current_branch untouched.
        if (parent->child_count > 1)
            for (int i = 0; i < parent->child_count; i++)
                if (parent->children[i] == child)
                    parent->current_branch = i;
    }
}

void select_image_ex(image *img, int n, bool hide)
{
    if (current_image_calls.select_image_ex)
        current_image_calls.select_image_ex(img, n, hide);
    else
        make_image_current(img, n);
}

void select_image_input(image *img, int n)
{
    select_image_ex(img, n, true);
}

void select_image(image *img)
{
    select_image_ex(img, -1, true);
}

void set_display_mode(image *img, int mode)
{
    if (current_image_calls.set_display_mode)
        current_image_calls.set_display_mode(img, mode);
    else
        display_mode = mode;
}

void choose_split_orientation(image *img)
{
    if (current_image_calls.choose_split_orientation)
        current_image_calls.choose_split_orientation(img);
}
