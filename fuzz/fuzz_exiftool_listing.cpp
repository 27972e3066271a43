// Feeds arbitrary bytes as ExifTool's output to the readers of its plain and location listings,
// with value buffers from one character to plenty; the value must end inside its buffer.
#include <cstdint>
#include <vector>

#include "files/exiftool.h"

namespace
{

void check_value(bool failed, const char16_t *value, size_t capacity)
{
    size_t n = 0;
    while (n < capacity && value[n])
        n++;
    if (n == capacity || (failed && n != 0))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const char *const labels[] = {"Make", "Camera Model Name", "Date/Time Original", "GPS Latitude", ""};
    static const char *const tags[] = {"GPSLatitude", "GPSLongitude", "GPSPosition", ""};
    const size_t capacity = size_t(data[0] % 40) + 1;
    // An exact-size copy, so that any read past the listing is caught.
    const std::vector<char> text(data + 1, data + size);
    std::vector<char16_t> value(capacity);
    for (const char *label : labels)
        check_value(find_listing_value(label, text.data(), text.size(), value.data(), capacity), value.data(),
                    capacity);
    for (const char *tag : tags)
        check_value(find_composite_value(tag, text.data(), text.size(), value.data(), capacity), value.data(),
                    capacity);
    return 0;
}
