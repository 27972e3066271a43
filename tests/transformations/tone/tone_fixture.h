// What the tone transformations' tests share: a source image and the image it feeds, samples
// read and written by position, and a run repeated at one and at every thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/mask_slots.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/color/run_line.h"

class tone_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Result", 1);
    }

    void TearDown() override
    {
        set_processor_count(0);
        image_tree_test::TearDown();
    }

    pixel_buffer &input(uint32_t type, int32_t width = 40, int32_t height = 24, uint32_t salt = 1)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        fill_pattern(&source->output, salt);
        return source->output;
    }

    static int channels(const pixel_buffer &b)
    {
        return b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
    }

    static bool wide(const pixel_buffer &b) { return b.type == pixel_type_gray16 || b.type == pixel_type_rgb48; }

    // Samples of pixel (x, y) in stored order (B, G, R for colour).
    static std::vector<int> at(pixel_buffer &b, int32_t x, int32_t y)
    {
        std::vector<int> v;
        for (int c = 0; c < channels(b); c++)
            v.push_back(wide(b) ? px16(b, x, y)[c] : px8(b, x, y)[c]);
        return v;
    }

    static void put(pixel_buffer &b, int32_t x, int32_t y, std::vector<int> samples)
    {
        for (int c = 0; c < channels(b); c++)
            if (wide(b))
                px16(b, x, y)[c] = uint16_t(samples[size_t(c)]);
            else
                px8(b, x, y)[c] = uint8_t(samples[size_t(c)]);
    }

    // Every sample of the output against f(input sample, channel).
    template<typename F>
    int64_t samples_differing(F f)
    {
        int64_t differing = 0;
        for (int32_t y = 0; y < source->output.height; y++)
            for (int32_t x = 0; x < source->output.width; x++)
            {
                const std::vector<int> in = at(source->output, x, y), out = at(result->output, x, y);
                for (size_t c = 0; c < in.size(); c++)
                    differing += out[c] != f(in[c], int(c));
            }
        return differing;
    }

    // The output of the line at one thread equals the one at every thread.
    void expect_same_at_every_thread_count(transformation_run_entry run, const std::u16string &line)
    {
        set_processor_count(1);
        ASSERT_EQ(run_line(run, source, result, line), 0);
        test_buffer one;
        ASSERT_FALSE(copy_pixel_buffer(&result->output, one.get()));
        set_processor_count(0);
        ASSERT_EQ(run_line(run, source, result, line), 0);
        EXPECT_TRUE(same_rows(one.b, result->output)) << utf16_to_utf8(line);
    }

    // A gray8 mask in the result's slot: value(x, y).
    template<typename F>
    void make_mask(F value)
    {
        pixel_buffer &mask = result->mask_slots[0]->mask_pixels;
        ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, source->output.width, source->output.height, 72.0));
        for (int32_t y = 0; y < mask.height; y++)
            for (int32_t x = 0; x < mask.width; x++)
                mask.rows[y][x] = uint8_t(value(x, y));
    }
};

// The amount key's fraction for an amount on the 0..10008 scale.
inline std::u16string amount_fraction(int amount)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.7f", amount / 10008.0);
    std::u16string out;
    for (const char *p = text; *p; p++)
        out += char16_t(*p);
    return out;
}
