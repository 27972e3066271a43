// Mask states and images made in code for the mask tests.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/args.h"
#include "image/image_record.h"
#include "masks/mask_replay.h"
#include "masks/mask_text.h"

// A windowless mask state over a base buffer, with its list's head.
struct test_mask_state
{
    mask_window_state *s;
    // The base buffer stays the caller's and must outlive the state. The record starts zeroed, the
    // depth is set before the replay, and the replay comes last, so a test begins with a state
    // that has already run its empty list.
    explicit test_mask_state(pixel_buffer *base, bool sixteen = false)
    {
        s = static_cast<mask_window_state *>(std::calloc(1, sizeof(mask_window_state)));
        s->base_pixels = base;
        s->base_width = base->width;
        s->base_height = base->height;
        s->base_level = 0;
        s->slot_index = -1;
        reset_mask_settings(s, 0, nullptr);
        s->mask_16bit = sixteen;
        clear_mask_operations(s);
        replay_mask_operations(s);
    }
    ~test_mask_state()
    {
        // Releases what the state holds but not the record, which came from calloc and is freed
        // separately.
        free_mask_state(s);
        std::free(s);
    }
    test_mask_state(const test_mask_state &) = delete;
    test_mask_state &operator=(const test_mask_state &) = delete;

    // The text comes back as an allocation the caller must free, so it is copied first. A null
    // result becomes an empty string.
    std::u16string text(bool settings_only = false) const
    {
        char16_t *t = make_mask_settings_text(s, settings_only);
        std::u16string r = t ? t : u"";
        std::free(t);
        return r;
    }
    void read(const std::u16string &text)
    {
        arg_list args;
        split_args(&args, text.c_str());
        parse_mask_settings(args.count, args.tokens, s, false);
    }
    int records() const { return count_current_mask_operations(s); }
};

// An image calloc'ed by hand with its slots, owning its output and slot contents.
struct test_image
{
    image *img;
    explicit test_image(int masks = 0, int inputs = 0)
    {
        img = static_cast<image *>(std::calloc(1, sizeof(image)));
        // The destructor walks the slots by this count, so a test must not change it afterwards.
        // With 0 the array pointer stays null, which free accepts.
        img->mask_count = masks;
        if (masks)
            img->mask_slots = static_cast<mask_slot **>(std::calloc(size_t(masks), sizeof(mask_slot *)));
        for (int k = 0; k < masks; k++)
        {
            img->mask_slots[k] = static_cast<mask_slot *>(std::calloc(1, sizeof(mask_slot)));
            img->mask_slots[k]->owning_image = img;
            // Set explicitly because the 0 from calloc would be a valid index.
            img->mask_slots[k]->base_input_index = -1;
            img->mask_slots[k]->source_part = -1;
        }
        img->input_count = inputs;
        if (inputs)
            img->inputs = static_cast<image **>(std::calloc(size_t(inputs), sizeof(image *)));
    }
    // Frees only what this record owns: images reached through inputs, parent or a slot's source
    // image are left alone. Texts go to std::free, so they must come from malloc or be null.
    ~test_image()
    {
        for (int k = 0; k < img->mask_count; k++)
        {
            free_pixel_buffer(&img->mask_slots[k]->mask_pixels);
            free_pixel_buffer(&img->mask_slots[k]->mask_thumbnail);
            std::free(img->mask_slots[k]->mask_settings_text);
            std::free(img->mask_slots[k]);
        }
        std::free(img->mask_slots);
        std::free(img->inputs);
        std::free(img->command_line);
        free_pixel_buffer(&img->output);
        std::free(img);
    }
    test_image(const test_image &) = delete;
    test_image &operator=(const test_image &) = delete;
    // There is no range check: k must be below the mask count given to the constructor.
    mask_slot *slot(int k) { return img->mask_slots[k]; }
};

template<typename F>
void fill_gray8(pixel_buffer *b, F value)
{
    // Writes one byte per pixel, so the buffer must be 8-bit gray. Values outside 0 to 255 wrap,
    // 256 becoming 0.
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
            b->rows[y][x] = uint8_t(value(x, y));
}

inline int mask_at(const pixel_buffer *m, int x, int y)
{
    return m->type == pixel_type_gray16 ? reinterpret_cast<const uint16_t *>(m->rows[y])[x] : m->rows[y][x];
}

// Swaps one kind's replay engine for a counter of its runs while it lives.
struct engine_counter
{
    // Static because the table holds plain functions, which cannot carry an object. Counters alive
    // together would therefore share this number, and each new one sets it back to 0.
    static inline int runs = 0;
    int32_t kind;
    mask_replay_engine saved;
    // The old engine is saved in the initializer list, before the body overwrites its table entry.
    explicit engine_counter(int32_t k) : kind(k), saved(mask_replay_table[k])
    {
        runs = 0;
        mask_replay_table[k] = count;
    }
    ~engine_counter() { mask_replay_table[kind] = saved; }
    engine_counter(const engine_counter &) = delete;
    engine_counter &operator=(const engine_counter &) = delete;
    // Leaves the destination untouched, so the mask's pixels say nothing about this kind while the
    // counter lives.
    static void count(mask_window_state *, const mask_operation *, const pixel_buffer *, pixel_buffer *) { runs++; }
};
