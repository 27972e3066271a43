// The integer keys of a transformation's settings line, described once in a table from which
// the defaults are set, the keys read and the keys written, so that the three never disagree.
#pragma once

#include <cstddef>
#include <cstdint>

struct int_key
{
    const char16_t *name;
    size_t offset; // of the int32_t field in the settings record
    int32_t min;   // a value read outside min..max falls back to the default
    int32_t max;
    int32_t fallback; // the default
};

void set_int_key_defaults(void *settings, const int_key *keys, size_t key_count);
// Keys that are missing or not numbers keep their fields.
void parse_int_keys(void *settings, const int_key *keys, size_t key_count, int count, const char16_t *const *tokens);
// " name value" for every key, in the table's order; returns the characters written.
int write_int_keys(const void *settings, const int_key *keys, size_t key_count, char16_t *out, size_t size);

template<size_t N>
void set_int_key_defaults(void *settings, const int_key (&keys)[N])
{
    set_int_key_defaults(settings, keys, N);
}
template<size_t N>
void parse_int_keys(void *settings, const int_key (&keys)[N], int count, const char16_t *const *tokens)
{
    parse_int_keys(settings, keys, N, count, tokens);
}
template<size_t N>
int write_int_keys(const void *settings, const int_key (&keys)[N], char16_t *out, size_t size)
{
    return write_int_keys(settings, keys, N, out, size);
}

// Step entries for a settings record whose own keys are all in one table.
template<const auto &keys>
void set_table_key_defaults(void *settings)
{
    set_int_key_defaults(settings, keys);
}
template<const auto &keys>
bool parse_table_keys(void *settings, int count, const char16_t *const *tokens)
{
    parse_int_keys(settings, keys, count, tokens);
    return false;
}
template<const auto &keys>
int write_table_keys(const void *settings, char16_t *out, size_t size)
{
    return write_int_keys(settings, keys, out, size);
}
