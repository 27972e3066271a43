#pragma once
// An owning image with mask slots, built by hand so the amount tests need no tree.

#include <cstdlib>
#include <string>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

struct masked_image
{
    image *img;
    mask_slot *slot;
    explicit masked_image(int mask_count = 1)
    {
        img = static_cast<image *>(std::calloc(1, sizeof(image)));
        img->mask_count = mask_count;
        img->mask_slots = static_cast<mask_slot **>(std::calloc(size_t(mask_count), sizeof(mask_slot *)));
        slot = static_cast<mask_slot *>(std::calloc(1, sizeof(mask_slot)));
        std::u16string name = u"Mask";
        name.copy(slot->name, name.size());
        img->mask_slots[0] = slot;
        slot->owning_image = img;
    }
    ~masked_image()
    {
        free_pixel_buffer(&slot->mask_pixels);
        free_pixel_buffer(&slot->mask_thumbnail);
        std::free(slot->mask_settings_text);
        std::free(slot);
        std::free(img->mask_slots);
        std::free(img);
    }
    masked_image(const masked_image &) = delete;
    masked_image &operator=(const masked_image &) = delete;
    // Fills the mask with one value per pixel from the function.
    template<typename F>
    void set_mask(uint32_t type, int w, int h, F value)
    {
        alloc_pixel_buffer(&slot->mask_pixels, type, w, h, 72);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
            {
                if (type == pixel_type_gray16)
                    reinterpret_cast<uint16_t *>(slot->mask_pixels.rows[y])[x] = uint16_t(value(x, y));
                else
                    slot->mask_pixels.rows[y][x] = uint8_t(value(x, y));
            }
    }
};

inline amount_settings make_amount(int amount, int second, image *owner = nullptr)
{
    amount_settings s = default_amount_settings;
    s.amount = amount;
    s.second_amount = second;
    s.owning_image = owner;
    s.base_image = owner;
    return s;
}
