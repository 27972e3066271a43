// Feeds arbitrary bytes to the ICC readers: as a whole profile, behind a plain header, and
// as edits of a real profile so that offsets land inside the bytes too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_math.h"
#include "color/profile_reader.h"

namespace
{

void read_all(const uint8_t *bytes, size_t size)
{
    // The readers take the size as the file's; give them an exact copy so that the
    // sanitizers see every byte past the end.
    std::vector<uint8_t> copy(bytes, bytes + size);
    const uint8_t *p = copy.empty() ? nullptr : copy.data();
    int32_t n = int32_t(copy.size());
    char16_t text[300];
    get_profile_description(p, n, text, 300);
    get_profile_description(p, n, text, 3);
    get_profile_class(p, n, text, 300);
    get_profile_color_space(p, n, text, 300);
    double gamma;
    get_profile_gamma(p, n, &gamma);
    profile_primaries primaries;
    get_profile_primaries(p, n, &primaries);
    is_same_profile(p, n, p, n);
    double x, y, z;
    rgb16_to_xyz(1000, 30000, 65535, p, n, &x, &y, &z);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    read_all(data, size);

    std::vector<uint8_t> framed(128, 0);
    framed[8] = size > 0 ? data[0] % 6 : 2;
    framed.insert(framed.end(), data, data + size);
    read_all(framed.data(), framed.size());

    // Edits of a real profile: pairs of (position, value) with the position scaled into the
    // header and tag table where most of the offsets live.
    profile_bytes base = get_builtin_srgb_profile();
    if (base.size > 0)
    {
        std::vector<uint8_t> edited(base.bytes, base.bytes + base.size);
        for (size_t i = 0; i + 2 < size; i += 3)
        {
            size_t at = (size_t(data[i]) << 8 | data[i + 1]) % edited.size();
            if (data[i] & 0x80)
                at = 128 + at % 160;
            edited[at] = data[i + 2];
        }
        size_t cut = size > 0 ? edited.size() - (data[size - 1] & 7) * (data[0] & 63) : edited.size();
        read_all(edited.data(), cut < edited.size() ? cut : edited.size());
    }
    return 0;
}
