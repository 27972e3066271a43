// Buffers, profiles and settings shared by the colour tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_settings.h"
#include "image/pixel_buffer.h"
#include "lcms2.h"

// A buffer of the type filled with a fixed pseudo-random pattern.
inline pixel_buffer make_pattern_buffer(uint32_t type, int32_t width, int32_t height, uint32_t seed = 12345)
{
    // The caller owns the buffer and releases it with free_pixel_buffer. The same type, size and
    // seed always give the same pattern.
    pixel_buffer p{};
    alloc_pixel_buffer(&p, type, width, height, 72);
    int bytes = get_pixel_size(type) * width;
    for (int32_t y = 0; y < height; y++)
        for (int i = 0; i < bytes; i++)
        {
            // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The byte is
            // taken from bits 16 to 23 because the lowest bits of such a sequence repeat after
            // very few steps.
            seed = seed * 1103515245u + 12345u;
            p.rows[y][i] = uint8_t(seed >> 16);
        }
    return p;
}

inline bool same_pixels(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return false;
    // Comparison covers the pixel bytes of each row only, so any padding at the row ends has no
    // influence.
    size_t bytes = size_t(get_pixel_size(a.type)) * size_t(a.width);
    for (int32_t y = 0; y < a.height; y++)
        if (std::memcmp(a.rows[y], b.rows[y], bytes) != 0)
            return false;
    return true;
}

// Largest difference between two buffers' samples, 16-bit samples counted as such; -1 when
// their types or sizes differ.
inline int max_sample_difference(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return -1;
    bool wide = a.type == pixel_type_gray16 || a.type == pixel_type_rgb48;
    // Counts samples per row, not pixels: an rgb48 row of 4 pixels has 24 bytes, hence 12 samples
    // of two bytes.
    int samples = get_pixel_size(a.type) * a.width / (wide ? 2 : 1), worst = 0;
    for (int32_t y = 0; y < a.height; y++)
        for (int i = 0; i < samples; i++)
        {
            int va = wide ? reinterpret_cast<const uint16_t *>(a.rows[y])[i] : a.rows[y][i];
            int vb = wide ? reinterpret_cast<const uint16_t *>(b.rows[y])[i] : b.rows[y][i];
            worst = std::max(worst, std::abs(va - vb));
        }
    return worst;
}

inline std::vector<uint8_t> standard_profile(const char16_t *file)
{
    std::vector<uint8_t> bytes;
    make_standard_profile(file, &bytes);
    return bytes;
}

// Puts the settings back to their defaults and frees the slots on both ends of a test.
struct color_settings_guard
{
    color_settings_guard() { clear(); }
    ~color_settings_guard() { clear(); }
    // Static, so a test can also wipe the settings halfway, as the save and reload test does.
    static void clear()
    {
        for (int i = 0; i < profile_slot_count; i++)
            free_profile_slot(get_profile_slot(&color_settings, i));
        color_settings.proofing_on = 0;
        reset_color_management_settings(&color_settings);
    }
};

inline void set_slot(profile_slot *slot, const uint8_t *bytes, int32_t size)
{
    // The old bytes are freed before the new ones are copied, so bytes must not point into the
    // same slot. A null pointer or a size of zero or less simply leaves the slot empty.
    free_profile_slot(slot);
    if (!bytes || size <= 0)
        return;
    // The slot gets its own heap copy, so the caller's vector may be destroyed afterwards.
    slot->bytes = (uint8_t *)std::malloc(size_t(size));
    std::memcpy(slot->bytes, bytes, size_t(size));
    slot->size = size;
}

inline void set_slot(profile_slot *slot, const std::vector<uint8_t> &bytes)
{
    set_slot(slot, bytes.data(), int32_t(bytes.size()));
}

// Copying matters here too: built-in profile bytes must not be handed to a slot that will free
// them.
inline void set_slot(profile_slot *slot, profile_bytes p)
{
    set_slot(slot, p.bytes, p.size);
}

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "color/profile_store.h"
#include "platform/unicode.h"
#include "tests/support/temp_folder.h"

// Private colour folders for a test, removed afterwards.
struct temp_color_folders
{
    // Declared first so that it is destroyed last, after the destructor body has pointed the
    // colour folders elsewhere.
    temp_folder scratch;
    std::filesystem::path root, system_dir, user_dir;
    explicit temp_color_folders(const std::string &name)
    {
        root = std::filesystem::path(scratch.path) / name;
        system_dir = root / "system";
        user_dir = root / "user";
        // Only the system folder is created; the user folder is merely named.
        std::filesystem::create_directories(system_dir);
        set_color_folders(utf8_to_utf16(system_dir.string()).c_str(), utf8_to_utf16(user_dir.string()).c_str());
    }
    ~temp_color_folders() { set_color_folders(u"/usr/share/color/icc", u""); }
    void write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        std::ofstream f(system_dir / name, std::ios::binary);
        f.write((const char *)bytes.data(), std::streamsize(bytes.size()));
    }
    std::u16string path_of(const std::string &name) const { return utf8_to_utf16((system_dir / name).string()); }
};
