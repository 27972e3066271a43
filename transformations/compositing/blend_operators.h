// The light-mixing operators every compositing caller shares (Composite, Blend, Watermark, the
// gradients, Paint, Tint, Glow): hard, soft, linear, vivid and pin light, each for 8-bit and
// 16-bit samples.  Pure functions of two samples; the first argument is the value being lit
// (hard, soft light) or the one that decides (vivid, pin light).  The exact steps decide the
// last unit of images that are recomputed again and again, so the double steps are written in
// their order and the build keeps them unfused (-ffp-contract=off).
//
// Pixel loops pick an operator once per row through blend_operator_row8/16, or instantiate their
// own loop over one of the operator records below.
#pragma once

#include <cstdint>

#include "foundation/pixel_math.h"

// ---- the operators ---------------------------------------------------------------------------

inline int blend_hard_light8(int a, int b)
{
    if (b >= 128)
        return 255 + ((a - 255) * (510 - 2 * b)) / 255;
    return (2 * a * b) / 255;
}

inline int blend_hard_light16(int a, int b)
{
    const double x = b / 65535.0, y = a / 65535.0;
    if (x < 0.5)
        return int(((y * 2) * x) * 65535.0);
    return int((1 - (2 * (1 - y)) * (1 - x)) * 65535.0);
}

inline int blend_soft_light8(int a, int b)
{
    const int t = ((510 - 2 * a) * b) / 255;
    return (a * (a + t)) / 255;
}

inline int blend_soft_light16(int a, int b)
{
    const double x = a / 65535.0, y = b / 65535.0;
    return int(int64_t(((2 * y) * (1 - x) + x) * (x * 65535.0)));
}

inline int blend_linear_light8(int a, int b)
{
    return clamp_u8(a + 2 * b - 255);
}

inline int blend_linear_light16(int a, int b)
{
    return clamp_u16(a + 2 * b - 65535);
}

namespace blend_operator_detail
{

// d on the unit scale to a sample of full scale m.
inline int unit_to_sample(double d, int m)
{
    if (d < 0)
        return 0;
    if (d > 1)
        return m;
    return round_to_int(d * m);
}

inline int vivid_light(int a, int b, int m)
{
    const double c = a / double(m), y = b / double(m);
    double d;
    if (c <= 0.5)
        d = c == 0 ? 0 : 1 - (1 - y) / (c + c);
    else if (c == 1)
        return m;
    else
        d = y / ((1 - c) * 2);
    return unit_to_sample(d, m);
}

inline int pin_light(int a, int b, int m)
{
    const double t = (a / double(m)) * 2, u = b / double(m);
    const double r = t - 1 > u ? t - 1 : (u < t ? u : t);
    return unit_to_sample(r, m);
}

} // namespace blend_operator_detail

inline int blend_vivid_light8(int a, int b)
{
    return blend_operator_detail::vivid_light(a, b, 255);
}

inline int blend_vivid_light16(int a, int b)
{
    return blend_operator_detail::vivid_light(a, b, 65535);
}

inline int blend_pin_light8(int a, int b)
{
    return blend_operator_detail::pin_light(a, b, 255);
}

inline int blend_pin_light16(int a, int b)
{
    return blend_operator_detail::pin_light(a, b, 65535);
}

// ---- operator records for pixel loops --------------------------------------------------------

// Each record's apply(a, b) is the operator at the depth of T, so a loop templated on the record
// holds no call and no branch on the operator.
enum blend_operator : int32_t
{
    blend_operator_hard_light = 0,
    blend_operator_soft_light = 1,
    blend_operator_linear_light = 2,
    blend_operator_vivid_light = 3,
    blend_operator_pin_light = 4,
};

struct hard_light_operator
{
    template<typename T>
    static int apply(int a, int b)
    {
        return sizeof(T) == 1 ? blend_hard_light8(a, b) : blend_hard_light16(a, b);
    }
};
struct soft_light_operator
{
    template<typename T>
    static int apply(int a, int b)
    {
        return sizeof(T) == 1 ? blend_soft_light8(a, b) : blend_soft_light16(a, b);
    }
};
struct linear_light_operator
{
    template<typename T>
    static int apply(int a, int b)
    {
        return sizeof(T) == 1 ? blend_linear_light8(a, b) : blend_linear_light16(a, b);
    }
};
struct vivid_light_operator
{
    template<typename T>
    static int apply(int a, int b)
    {
        return sizeof(T) == 1 ? blend_vivid_light8(a, b) : blend_vivid_light16(a, b);
    }
};
struct pin_light_operator
{
    template<typename T>
    static int apply(int a, int b)
    {
        return sizeof(T) == 1 ? blend_pin_light8(a, b) : blend_pin_light16(a, b);
    }
};

// Calls f.template operator()<record>() for the operator's record: the one switch of a row.
// An unknown operator calls nothing and gives true.
template<typename F>
bool with_blend_operator(int32_t op, F &&f)
{
    switch (op)
    {
    case blend_operator_hard_light: f.template operator()<hard_light_operator>(); return false;
    case blend_operator_soft_light: f.template operator()<soft_light_operator>(); return false;
    case blend_operator_linear_light: f.template operator()<linear_light_operator>(); return false;
    case blend_operator_vivid_light: f.template operator()<vivid_light_operator>(); return false;
    case blend_operator_pin_light: f.template operator()<pin_light_operator>(); return false;
    default: return true;
    }
}

// out[i] = operator(a[i], b[i]) for count samples; out may be a or b.  True for an unknown
// operator (out untouched).
bool blend_operator_row8(int32_t op, const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t count);
bool blend_operator_row16(int32_t op, const uint16_t *a, const uint16_t *b, uint16_t *out, int32_t count);
