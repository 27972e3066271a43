// The per-sample operations of the compositing family, shared by Composite, Blend, Watermark,
// Difference and Compare: each record's apply<T>(a, b, k) combines a base sample a with an
// overlay sample b at the depth of T, so a row loop instantiated on one record holds no branch
// on the operation.  Codes 0..22 are Composite's list; the two offset differences that round
// before adding the middle come after it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "foundation/pixel_math.h"
#include "image/pixel_primitives.h"
#include "transformations/compositing/blend_operators.h"

constexpr int32_t compositing_operation_difference_offset = 23;
constexpr int32_t compositing_operation_reverse_difference_offset = 24;

// Blend's and Watermark's lists are Composite's without Register (18).
constexpr int32_t compositing_code_of_blend_operation(int32_t index)
{
    return index < 0 ? 0 : index < 18 ? index : index + 1;
}

namespace compositing_operations
{

template<typename T>
constexpr int composite_top = sizeof(T) == 1 ? 255 : 65535;

template<typename T>
inline int clamp_sample(int64_t v)
{
    return v < 0 ? 0 : v > composite_top<T> ? composite_top<T> : int(v);
}

struct op_context
{
    double e, s;
};

#define COMPOSITE_OP(name, body)                                                                                   \
    struct name                                                                                                    \
    {                                                                                                              \
        template<typename T>                                                                                       \
        static inline int apply(int a, int b, const op_context &k)                                                 \
        {                                                                                                          \
            (void)k, (void)a, (void)b;                                                                             \
            constexpr int M = composite_top<T>;                                                                    \
            (void)M;                                                                                               \
            body                                                                                                   \
        }                                                                                                          \
    };

COMPOSITE_OP(op_blend, return b;)
COMPOSITE_OP(op_lighten, return a > b ? a : b;)
COMPOSITE_OP(op_darken, return a < b ? a : b;)
COMPOSITE_OP(op_filter, if constexpr (sizeof(T) == 1) return clamp_sample<T>(round_to_int(double(a * b) / 255.0 * k.e));
             else return clamp_sample<T>(round_to_int(double(a) * double(b) / 65535.0 * k.e));)
COMPOSITE_OP(op_subtractive_filter,
             if constexpr (sizeof(T) == 1) return clamp_sample<T>(
                 255 - int64_t(round_to_int(double((255 - a) * (255 - b)) / 255.0 * k.e)));
             else return clamp_sample<T>(
                 65535 - int64_t(round_to_int((65535.0 - a) * (65535.0 - b) / 65535.0 * k.e)));)
COMPOSITE_OP(op_soft_light, return sizeof(T) == 1 ? blend_soft_light8(a, b) : blend_soft_light16(a, b);)
COMPOSITE_OP(op_reverse_soft_light, return sizeof(T) == 1 ? blend_soft_light8(b, a) : blend_soft_light16(b, a);)
COMPOSITE_OP(op_hard_light, return sizeof(T) == 1 ? blend_hard_light8(a, b) : blend_hard_light16(a, b);)
COMPOSITE_OP(op_reverse_hard_light, return sizeof(T) == 1 ? blend_hard_light8(b, a) : blend_hard_light16(b, a);)
COMPOSITE_OP(op_negative, return a ^ b;)
COMPOSITE_OP(op_add, return clamp_sample<T>(a + b);)
COMPOSITE_OP(op_subtract, return clamp_sample<T>(round_to_int((a - b) * k.s));)
COMPOSITE_OP(op_reverse_subtract, return clamp_sample<T>(round_to_int((b - a) * k.s));)
COMPOSITE_OP(op_absolute_difference, return clamp_sample<T>(round_to_int(std::abs(a - b) * k.s));)
COMPOSITE_OP(op_offset_difference, return clamp_sample<T>(round_to_int((a - b) * k.s + (M + 1) / 2));)
COMPOSITE_OP(op_color_burn, if (b == 0) return 0; if constexpr (sizeof(T) == 1) return clamp_sample<T>(
                                (255 * a - 65025) / b + 255);
             else return clamp_sample<T>(round_to_int(65535.0 - (65535.0 - a) * 65535.0 / b));)
COMPOSITE_OP(op_color_dodge, if (a == M) return M; if constexpr (sizeof(T) == 1) return clamp_sample<T>(
                                 (255 * b) / (255 - a));
             else return clamp_sample<T>(round_to_int(b * 65535.0 / (65535.0 - a)));)
COMPOSITE_OP(op_linear_burn, return clamp_sample<T>(a + b - M);)
COMPOSITE_OP(op_linear_light, return sizeof(T) == 1 ? blend_linear_light8(a, b) : blend_linear_light16(a, b);)
COMPOSITE_OP(op_vivid_light, return sizeof(T) == 1 ? blend_vivid_light8(a, b) : blend_vivid_light16(a, b);)
COMPOSITE_OP(op_pin_light, return sizeof(T) == 1 ? blend_pin_light8(a, b) : blend_pin_light16(a, b);)
COMPOSITE_OP(op_increase_difference, return clamp_sample<T>(int64_t(a) + round_to_int((a - b) * k.s));)

// The offset after rounding: a difference of exactly -0.5 lands below the middle, not on it.
COMPOSITE_OP(op_difference_offset, return clamp_sample<T>(int64_t(round_to_int((a - b) * k.s)) + (M + 1) / 2);)
COMPOSITE_OP(op_reverse_difference_offset,
             return clamp_sample<T>(int64_t(round_to_int((b - a) * k.s)) + (M + 1) / 2);)

// Subtract and the absolute difference at a whole strength n of 0..256, where the scaled
// difference is an integer that the rounding leaves as it is: plain integers, so their loops
// vectorise.  An 8-bit difference times n stays below 65536, so it is held in 16 bits, the width
// of the lanes its loop can then use; a 16-bit one stays within an int.
template<typename T>
inline int whole_scaled_difference(int d, int n)
{
    if constexpr (sizeof(T) == 1)
        return uint16_t(d * n);
    else
        return d * n;
}

COMPOSITE_OP(op_subtract_whole, const int p = whole_scaled_difference<T>(a > b ? a - b : 0, int(k.s));
             return p < M ? p : M;)
COMPOSITE_OP(op_reverse_subtract_whole, const int p = whole_scaled_difference<T>(b > a ? b - a : 0, int(k.s));
             return p < M ? p : M;)
COMPOSITE_OP(op_absolute_difference_whole, const int p = whole_scaled_difference<T>(a < b ? b - a : a - b, int(k.s));
             return p < M ? p : M;)

#undef COMPOSITE_OP

// Calls f.template operator()<op>() for the operation: the one switch of a row.  Register is
// Blend over a zero base; unknown codes act as Blend.
template<typename F>
void with_composite_operation(int32_t op, F &&f)
{
    switch (op)
    {
    case 1: f.template operator()<op_lighten>(); break;
    case 2: f.template operator()<op_darken>(); break;
    case 3: f.template operator()<op_filter>(); break;
    case 4: f.template operator()<op_subtractive_filter>(); break;
    case 5: f.template operator()<op_soft_light>(); break;
    case 6: f.template operator()<op_reverse_soft_light>(); break;
    case 7: f.template operator()<op_hard_light>(); break;
    case 8: f.template operator()<op_reverse_hard_light>(); break;
    case 9: f.template operator()<op_negative>(); break;
    case 10: f.template operator()<op_add>(); break;
    case 11: f.template operator()<op_subtract>(); break;
    case 12: f.template operator()<op_reverse_subtract>(); break;
    case 13: f.template operator()<op_absolute_difference>(); break;
    case 14: f.template operator()<op_offset_difference>(); break;
    case 15: f.template operator()<op_color_burn>(); break;
    case 16: f.template operator()<op_color_dodge>(); break;
    case 17: f.template operator()<op_linear_burn>(); break;
    case 19: f.template operator()<op_linear_light>(); break;
    case 20: f.template operator()<op_vivid_light>(); break;
    case 21: f.template operator()<op_pin_light>(); break;
    case 22: f.template operator()<op_increase_difference>(); break;
    case compositing_operation_difference_offset: f.template operator()<op_difference_offset>(); break;
    case compositing_operation_reverse_difference_offset:
        f.template operator()<op_reverse_difference_offset>();
        break;
    default: f.template operator()<op_blend>(); break;
    }
}

// Whether a strength is a whole number the integer forms below take.
inline bool is_whole_strength(double s)
{
    return s >= 0 && s <= 256 && s == double(int(s));
}

// As above, with the integer forms of the operations whose strength k leaves them exact.
template<typename F>
void with_composite_operation(int32_t op, const op_context &k, F &&f)
{
    const bool whole = is_whole_strength(k.s);
    if (whole && op == 11)
        f.template operator()<op_subtract_whole>();
    else if (whole && op == 12)
        f.template operator()<op_reverse_subtract_whole>();
    else if (whole && op == 13)
        f.template operator()<op_absolute_difference_whole>();
    else
        with_composite_operation(op, static_cast<F &&>(f));
}

template<typename T>
inline int mix_sample(int a, int b, int w)
{
    if constexpr (sizeof(T) == 1)
        return mix8_table(a, b, w);
    else
        return mix8(a, b, w);
}

} // namespace compositing_operations
