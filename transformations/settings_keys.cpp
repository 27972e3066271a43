/*
 * Fills, reads and writes the int32_t fields of a settings record through a table of keys, finding
 * each field by its byte offset. The defaults belong in the record before parsing, since a key
 * that yields no number leaves its field alone.
 */
#include "transformations/settings_keys.h"

#include <cstring>

#include "foundation/args.h"
#include "foundation/format_text.h"

namespace
{

int32_t *field_of(void *settings, const int_key &key)
{
    return reinterpret_cast<int32_t *>(static_cast<char *>(settings) + key.offset);
}

} // namespace

void set_int_key_defaults(void *settings, const int_key *keys, size_t key_count)
{
    for (size_t i = 0; i < key_count; i++)
        *field_of(settings, keys[i]) = keys[i].fallback;
}

void parse_int_keys(void *settings, const int_key *keys, size_t key_count, int count, const char16_t *const *tokens)
{
    for (size_t i = 0; i < key_count; i++)
    {
        int value = 0;
        // Nonzero means no number was read, so the field keeps what it held.
        if (get_int_arg(count, tokens, keys[i].name, &value))
            continue;
        *field_of(settings, keys[i]) = value < keys[i].min || value > keys[i].max ? keys[i].fallback : value;
    }
}

int write_int_keys(const void *settings, const int_key *keys, size_t key_count, char16_t *out, size_t size)
{
    int written = 0;
    if (size)
        out[0] = 0;
    // The last place is left for the terminator; with size 0 or 1 the loop never runs.
    for (size_t i = 0; i < key_count && size_t(written) + 1 < size; i++)
    {
        int32_t value;
        std::memcpy(&value, static_cast<const char *>(settings) + keys[i].offset, sizeof value);
        written += format_text(out + written, size - size_t(written), u" %s %d", keys[i].name, value);
    }
    return written;
}
