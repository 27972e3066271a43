/*
 * Turns a selection of photographic filters into one packed display colour. The flags passed in
 * line up with the table rows by index; the transmittances of the flagged rows are multiplied
 * channel by channel, and the product is then clamped, gamma encoded and packed as 0x00BBGGRR. The
 * gamma comes from the working profile in color_settings when that yields a usable one, and from
 * the default otherwise. Nothing is cached, so each call reads the table or the settings afresh.
 */
#include "controls/filter_table.h"

#include <cmath>

#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "color/color_settings.h"
#include "color/profile_reader.h"

// Red, green and blue transmittance of photographic filters: colour-compensating filters in six
// colours and twelve densities, then the numbered filters.
const filter_pack_entry filter_pack_table[] = {
    {u"CC025C", 0.944, 1.0, 1.0},   {u"CC05C", 0.891, 1.0, 1.0},    {u"CC075C", 0.841, 1.0, 1.0},
    {u"CC10C", 0.794, 1.0, 1.0},    {u"CC20C", 0.631, 1.0, 1.0},    {u"CC30C", 0.501, 1.0, 1.0},
    {u"CC40C", 0.398, 1.0, 1.0},    {u"CC50C", 0.316, 1.0, 1.0},    {u"CC60C", 0.251, 1.0, 1.0},
    {u"CC70C", 0.2, 1.0, 1.0},      {u"CC80C", 0.158, 1.0, 1.0},    {u"CC90C", 0.126, 1.0, 1.0},
    {u"CC025M", 1.0, 0.944, 1.0},   {u"CC05M", 1.0, 0.891, 1.0},    {u"CC075M", 1.0, 0.841, 1.0},
    {u"CC10M", 1.0, 0.794, 1.0},    {u"CC20M", 1.0, 0.631, 1.0},    {u"CC30M", 1.0, 0.501, 1.0},
    {u"CC40M", 1.0, 0.398, 1.0},    {u"CC50M", 1.0, 0.316, 1.0},    {u"CC60M", 1.0, 0.251, 1.0},
    {u"CC70M", 1.0, 0.2, 1.0},      {u"CC80M", 1.0, 0.158, 1.0},    {u"CC90M", 1.0, 0.126, 1.0},
    {u"CC025Y", 1.0, 1.0, 0.944},   {u"CC05Y", 1.0, 1.0, 0.891},    {u"CC075Y", 1.0, 1.0, 0.841},
    {u"CC10Y", 1.0, 1.0, 0.794},    {u"CC20Y", 1.0, 1.0, 0.631},    {u"CC30Y", 1.0, 1.0, 0.501},
    {u"CC40Y", 1.0, 1.0, 0.398},    {u"CC50Y", 1.0, 1.0, 0.316},    {u"CC60Y", 1.0, 1.0, 0.251},
    {u"CC70Y", 1.0, 1.0, 0.2},      {u"CC80Y", 1.0, 1.0, 0.158},    {u"CC90Y", 1.0, 1.0, 0.126},
    {u"CC025R", 1.0, 0.944, 0.944}, {u"CC05R", 1.0, 0.891, 0.891},  {u"CC075R", 1.0, 0.841, 0.841},
    {u"CC10R", 1.0, 0.794, 0.794},  {u"CC20R", 1.0, 0.631, 0.631},  {u"CC30R", 1.0, 0.501, 0.501},
    {u"CC40R", 1.0, 0.398, 0.398},  {u"CC50R", 1.0, 0.316, 0.316},  {u"CC60R", 1.0, 0.251, 0.251},
    {u"CC70R", 1.0, 0.2, 0.2},      {u"CC80R", 1.0, 0.158, 0.158},  {u"CC90R", 1.0, 0.126, 0.126},
    {u"CC025G", 0.944, 1.0, 0.944}, {u"CC05G", 0.891, 1.0, 0.891},  {u"CC075G", 0.841, 1.0, 0.841},
    {u"CC10G", 0.794, 1.0, 0.794},  {u"CC20G", 0.631, 1.0, 0.631},  {u"CC30G", 0.501, 1.0, 0.501},
    {u"CC40G", 0.398, 1.0, 0.398},  {u"CC50G", 0.316, 1.0, 0.316},  {u"CC60G", 0.251, 1.0, 0.251},
    {u"CC70G", 0.2, 1.0, 0.2},      {u"CC80G", 0.158, 1.0, 0.158},  {u"CC90G", 0.126, 1.0, 0.126},
    {u"CC025B", 0.944, 0.944, 1.0}, {u"CC05B", 0.891, 0.891, 1.0},  {u"CC075B", 0.841, 0.841, 1.0},
    {u"CC10B", 0.794, 0.794, 1.0},  {u"CC20B", 0.631, 0.631, 1.0},  {u"CC30B", 0.501, 0.501, 1.0},
    {u"CC40B", 0.398, 0.398, 1.0},  {u"CC50B", 0.316, 0.316, 1.0},  {u"CC60B", 0.251, 0.251, 1.0},
    {u"CC70B", 0.2, 0.2, 1.0},      {u"CC80B", 0.158, 0.158, 1.0},  {u"CC90B", 0.126, 0.126, 1.0},
    {u"1A", 0.915, 0.849, 0.867},   {u"2A", 0.902, 0.916, 0.818},   {u"2B", 0.9, 0.911, 0.8},
    {u"2E", 0.892, 0.918, 0.743},   {u"3", 0.861, 0.941, 0.21},     {u"8", 0.93, 0.882, 0.0},
    {u"9", 1.0, 0.775, 0.0},        {u"11", 0.066, 0.554, 0.052},   {u"12", 1.0, 0.736, 0.0},
    {u"15", 1.0, 0.599, 0.0},       {u"16", 1.0, 0.48, 0.0},        {u"21", 1.0, 0.281, 0.0},
    {u"22", 1.0, 0.14, 0.0},        {u"23A", 1.0, 0.04, 0.0},       {u"24", 0.861, 0.0, 0.0},
    {u"25", 0.714, 0.0, 0.0},       {u"26", 0.662, 0.0, 0.0},       {u"29", 0.397, 0.0, 0.0},
    {u"32", 0.574, 0.0, 0.583},     {u"33", 0.324, 0.0, 0.072},     {u"34A", 0.141, 0.0, 0.491},
    {u"38A", 0.0, 0.211, 0.578},    {u"39", 0.035, 0.0, 0.402},     {u"44", 0.0, 0.246, 0.31},
    {u"44A", 0.0, 0.218, 0.423},    {u"47", 0.0, 0.0, 0.456},       {u"47A", 0.0, 0.002, 0.298},
    {u"47B", 0.027, 0.0, 0.327},    {u"58", 0.0, 0.416, 0.0},       {u"61", 0.0, 0.319, 0.0},
    {u"70", 0.037, 0.0, 0.0},       {u"74", 0.0, 0.1, 0.0},         {u"80A", 0.163, 0.258, 0.737},
    {u"80B", 0.319, 0.509, 1.0},    {u"80C", 0.265, 0.43, 0.808},   {u"80D", 0.502, 0.607, 0.808},
    {u"81", 0.891, 0.871, 0.822},   {u"81A", 0.868, 0.818, 0.724},  {u"81B", 0.834, 0.765, 0.658},
    {u"81C", 0.804, 0.708, 0.58},   {u"81D", 0.786, 0.668, 0.514},  {u"81EF", 0.76, 0.632, 0.446},
    {u"82", 0.773, 0.809, 0.849},   {u"82A", 0.676, 0.736, 0.828},  {u"82B", 0.585, 0.66, 0.798},
    {u"82C", 0.488, 0.615, 0.779},  {u"85", 1.0, 0.553, 0.358},     {u"85B", 1.0, 0.508, 0.218},
    {u"85C", 0.966, 0.664, 0.507},  {u"85N3", 0.496, 0.303, 0.161}, {u"85N6", 0.264, 0.17, 0.086},
    {u"85N9", 0.147, 0.073, 0.049}, {u"90", 0.246, 0.093, 0.0},     {u"92", 0.188, 0.0, 0.0},
    {u"96", 0.121, 0.121, 0.104},   {u"98", 0.022, 0.0, 0.271},     {u"99", 0.007, 0.117, 0.0},
    {u"102", 0.372, 0.622, 0.004},  {u"106", 0.905, 0.206, 0.0},    {nullptr, 0.0, 0.0, 0.0},
};

// Walks the names up to the null one, so a new row must go before that terminator. Selection flags
// are matched by index, so inserting a row in the middle shifts the meaning of the flags after it.
int count_filter_pack_entries()
{
    int n = 0;
    while (filter_pack_table[n].name)
        n++;
    return n;
}

// Example: CC20M is (1.0, 0.631, 1.0); at gamma 2.2 its green becomes 0.631^(1/2.2) = 0.811, which
// times 255 rounds to 207 (0xCF), so the result is 0x00FFCFFF.
uint32_t get_filter_display_color(double red, double green, double blue, double gamma)
{
    // A gamma that is not a usable number leaves the transmittance linear.
    const double e = (gamma > 0.0 && std::isfinite(gamma)) ? 1.0 / gamma : 1.0;
    const double t[3] = {red, green, blue};
    uint32_t color = 0;
    for (int i = 0; i < 3; i++)
    {
        double v = t[i];
        // The test is negated so that NaN becomes 0 as well; a negative base with a fractional
        // exponent would make pow return NaN.
        if (!(v > 0.0))
            v = 0.0;
        if (v > 1.0)
            v = 1.0;
        // v is within 0..1, so each rounded value fits a byte and the three fields do not overlap:
        // red at bit 0, green at bit 8, blue at bit 16.
        color |= uint32_t(round_to_int(std::pow(v, e) * 255.0)) << (8 * i);
    }
    return color;
}

// Stacked filters multiply: CC10C with CC20C passes 0.794 x 0.631 = 0.501 of red, the figure of
// CC30C.
uint32_t combine_filter_pack(const uint8_t *selected, int count, double gamma)
{
    // Full transmission is the neutral start of the product, so an empty selection encodes to
    // 0x00FFFFFF.
    double t[3] = {1.0, 1.0, 1.0};
    const int n = count_filter_pack_entries();
    // Bounded by both lengths: a short flag array is not overrun, and surplus flags do not reach
    // the terminator row, whose zeros would turn the result black.
    for (int i = 0; i < count && i < n; i++)
    {
        if (!selected[i])
            continue;
        t[0] *= filter_pack_table[i].red;
        t[1] *= filter_pack_table[i].green;
        t[2] *= filter_pack_table[i].blue;
    }
    return get_filter_display_color(t[0], t[1], t[2], gamma);
}

double get_filter_pack_gamma()
{
    const profile_slot &slot = color_settings.wcsprofile;
    double gamma = default_profile_gamma;
    // A true result from get_profile_gamma counts as failure, and the slot is tested before that
    // call. The last test is negated so that a NaN gamma also falls back to the default.
    if (!slot.bytes || slot.size <= 0 || get_profile_gamma(slot.bytes, slot.size, &gamma) || !(gamma > 0.0))
        return default_profile_gamma;
    return gamma;
}
