// Row forms of the light-mixing operators: the operator is chosen once, the loop inlines it.
#include "transformations/compositing/blend_operators.h"

namespace
{

template<typename T>
bool blend_operator_row(int32_t op, const T *a, const T *b, T *out, int32_t count)
{
    return with_blend_operator(op, [&]<typename record>() {
        for (int32_t i = 0; i < count; i++)
            out[i] = T(record::template apply<T>(a[i], b[i]));
    });
}

} // namespace

bool blend_operator_row8(int32_t op, const uint8_t *a, const uint8_t *b, uint8_t *out, int32_t count)
{
    return blend_operator_row(op, a, b, out, count);
}

bool blend_operator_row16(int32_t op, const uint16_t *a, const uint16_t *b, uint16_t *out, int32_t count)
{
    return blend_operator_row(op, a, b, out, count);
}
