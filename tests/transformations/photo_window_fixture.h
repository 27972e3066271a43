// Transformation windows on the headless backend: an RGB photo at the top of the tree, and the
// image whose window is open.
#pragma once

#include <cstdint>

#include "foundation/batch_state.h"
#include "foundation/frame_window.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/image/pixel_test_support.h"

// Gives window tests a photo with patterned pixels in a fresh image tree: SetUp clears the frame
// window and batch flag before building the tree, TearDown destroys the tree before the base
// fixture goes, and window_image finds the image whose window a test has opened.
class photo_window_test : public control_test
{
protected:
    image *photo = nullptr;

    explicit photo_window_test(int32_t width = 400, int32_t height = 300, double dpi = 300.0)
        : photo_width(width), photo_height(height), photo_dpi(dpi)
    {
    }

    void SetUp() override
    {
        control_test::SetUp();
        frame_window = nullptr;
        batch_running = 0;
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&photo, 0, 0, 0, 0, bypass_top_level, u"Photo"));
        ASSERT_FALSE(alloc_pixel_buffer(&photo->output, pixel_type_rgb24, photo_width, photo_height, photo_dpi));
        fill_pattern(&photo->output, 3);
    }

    void TearDown() override
    {
        destroy_image_root();
        control_test::TearDown();
    }

    // Null when no image has a window. The lambda captures nothing, so the image it finds goes
    // back through the context pointer.
    static image *window_image()
    {
        image *found = nullptr;
        for_each_image(
            [](image *img, void *context)
            {
                if (img->window)
                    *(image **)context = img;
                return img->window != nullptr;
            },
            &found);
        return found;
    }

private:
    int32_t photo_width, photo_height;
    double photo_dpi;
};
