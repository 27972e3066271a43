#include "image/current_image.h"

image *current_image = nullptr;
int shown_input = -1;
int display_mode = 1;

// Until the frame exists there is nothing to show or hide: the image becomes current and the
// branches leading to it become the current ones on the way up.
void select_image_input(image *img, int n)
{
    current_image = img;
    shown_input = img ? n : -1;
    for (image *child = img; child && child->parent; child = child->parent)
    {
        image *parent = child->parent;
        if (parent->child_count > 1)
            for (int i = 0; i < parent->child_count; i++)
                if (parent->children[i] == child)
                    parent->current_branch = i;
    }
}

void select_image(image *img)
{
    select_image_input(img, -1);
}

void set_display_mode(image *, int mode)
{
    display_mode = mode;
}

void choose_split_orientation(image *) {}
