/*
 * Evaluates typed arithmetic with a shift-reduce parser over two stacks, one of token codes and
 * one of numbers. eval_expression alternates two steps: next_expression_token pushes input up to
 * and including one non-value token, then reduce_expression collapses the top of the stack as far
 * as precedence allows. The token that triggered a reduction stays on top until it is used itself.
 * Syntax errors end the loop at once, while domain errors travel as NaN until the next operation
 * or the final check refuses them. Apart from eval_expression_int and the evaluators, helpers
 * returning bool to report an outcome use true for failure.
 */
#include "foundation/expression.h"

#include <cmath>
#include <limits>

#include "foundation/numbers.h"
#include "foundation/pixel_math.h"

namespace
{

// Token codes: operators 0..10, then markers; 32 + i is function i, and every argument
// separator read inside its call adds 256.
enum : int
{
    // Markers lie above the operator codes, so one comparison with bottom_token tells an operator
    // from a token that ends an operand.
    bottom_token = 15,
    end_token = 16,
    open_token = 17,
    close_token = 18,
    separator_token = 19,
    function_base = 32,
    value_token = 255,
};

// This bounds pending tokens, not text length: a long sum is reduced as it is read, while deep
// nesting fills the stack and fails.
constexpr int stack_capacity = 100;

// A domain error travels as NaN, so that no typed number can be mistaken for it.
const double error_value = std::numeric_limits<double>::quiet_NaN();

struct operator_entry
{
    const char16_t *text;
    int code;
};

// Searched in order after the argument separator; the second '-' and '+' never match.
const operator_entry operator_table[] = {
    {u"-", 1},  {u"+", 0},   {u"-", 1},   {u"*", 2},  {u"/", 3},   {u"^", 4},  {u"+", 0},   {u"(", 17},
    {u")", 18}, {u"not", 5}, {u"and", 6}, {u"or", 7}, {u"xor", 8}, {u"<<", 9}, {u">>", 10},
};

// Indexed by operator code; -1 marks an operator that has no unary form.
const int unary_precedence[11] = {10, 10, -1, -1, -1, 10, -1, -1, -1, -1, -1};
// A higher number binds tighter. Since ^ (11) beats unary minus (10), -2^2 is -4. The shifts (6)
// come last, so 1+2<<3 is 24.
const int binary_precedence[11] = {8, 8, 9, 9, 11, -1, 7, 7, 7, 6, 6};

struct function_entry
{
    const char16_t *name;
    int arity; // -1: a constant
};

// A position here is the function's index in apply_function and in its token, so entries cannot be
// reordered alone. The first match wins: "exp(" has to precede "e", which would otherwise match
// its first letter.
const function_entry function_table[] = {
    {u"abs(", 1}, {u"sqrt(", 1}, {u"log(", 1},   {u"ln(", 1},    {u"pi", -1},   {u"sin(", 1},
    {u"cos(", 1}, {u"tan(", 1},  {u"atan2(", 2}, {u"atan(", 1},  {u"asin(", 1}, {u"acos(", 1},
    {u"exp(", 1}, {u"mod(", 2},  {u"e", -1},     {u"hypot(", 2}, {u"int(", 1},
};
constexpr int function_count = sizeof function_table / sizeof function_table[0];

constexpr double degrees_to_radians = 0.017453292519943295;
constexpr double radians_to_degrees = 57.29577951308232;

// Each value_token in tokens stands for one entry of values in the same order, except that call
// arguments already passed by a separator keep their number but lose their token.
struct evaluator
{
    int tokens[stack_capacity];
    int token_count = 0;
    double values[stack_capacity];
    int value_count = 0;
    char16_t separator = u',';
};

bool push_token(evaluator &e, int token)
{
    if (e.token_count >= stack_capacity)
        return true;
    e.tokens[e.token_count++] = token;
    return false;
}

bool push_value(evaluator &e, double value)
{
    if (e.value_count >= stack_capacity)
        return true;
    e.values[e.value_count++] = value;
    return false;
}

bool is_error(double v)
{
    return std::isnan(v);
}

bool is_function(int token)
{
    // The low byte holds the function and the higher bits its separators, so a call stays
    // recognisable after arguments have been counted.
    int low = token & 0xFF;
    return token != value_token && low >= function_base && low < function_base + function_count;
}

bool is_operator(int token)
{
    return token >= 0 && token <= 10;
}

bool starts_with(const char16_t *text, const char16_t *prefix)
{
    while (*prefix)
        if (*text++ != *prefix++)
            return false;
    return true;
}

// x^n for an integral n.
double power_int(double x, long long n)
{
    // Zero to the power 0 or to a negative power is a domain error.
    if (x == 0)
        return n > 0 ? 0.0 : error_value;
    // The logarithm bounds the result before any multiplication: magnitudes beyond e^230, about
    // 7.7e99, or below its reciprocal are refused.
    if (std::fabs(double(n) * std::log(std::fabs(x))) > 230)
        return error_value;
    if (n == 0)
        return 1;
    if (n == 1)
        return x;
    if (n == 2)
        return x * x;
    if (n == -1)
        return 1 / x;
    // Negating in unsigned arithmetic cannot overflow. The loop squares base for each bit of m:
    // for 3^5, bit 0 gives 3, bit 2 multiplies by 81, and the result is 243.
    unsigned long long m = n < 0 ? 0ull - (unsigned long long)n : (unsigned long long)n;
    double result = 1, base = x;
    for (; m; m >>= 1)
    {
        if (m & 1)
            result *= base;
        base *= base;
    }
    return n < 0 ? 1 / result : result;
}

// Digits are gathered as one whole mantissa and scaled once at the end. The caller's position and
// value change only on success.
bool scan_expression_number(const char16_t **position, double *value)
{
    const char16_t *p = *position;
    char16_t decimal = get_decimal_separator();
    double mantissa = 0;
    int decimals = 0, digits = 0;
    bool seen_separator = false;
    while (true)
    {
        if (*p >= u'0' && *p <= u'9')
        {
            mantissa = mantissa * 10 + (*p - u'0');
            if (seen_separator)
                decimals++;
            digits++;
        }
        else if (*p == decimal)
        {
            if (seen_separator)
                return true;
            seen_separator = true;
        }
        else
            break;
        p++;
    }
    long long exponent = 0;
    if (*p == u'e')
    {
        p++;
        bool negative = false;
        if (*p == u'+' || *p == u'-')
            negative = *p++ == u'-';
        if (!(*p >= u'0' && *p <= u'9'))
            return true;
        while (*p >= u'0' && *p <= u'9')
        {
            exponent = exponent * 10 + (*p++ - u'0');
            // Checked at each digit, so a long run of digits cannot overflow the exponent.
            if (exponent > 2147483647)
                return true;
        }
        if (negative)
            exponent = -exponent;
        if (exponent < -99 || exponent > 99)
            return true;
    }
    // Decimals, exponent and percent sign merge into one power of ten. For 1.5e2% with '.' as the
    // decimal separator, the mantissa is 15 and scale is 1 - 2 + 2 = 1, giving 1.5.
    long long scale = decimals - exponent;
    if (*p == u'%')
    {
        p++;
        scale += 2;
    }
    if (digits == 0)
        return true;
    // power_int refuses powers of ten above 99, so 1e-99% fails with a scale of 101.
    double factor = power_int(10, scale < 0 ? -scale : scale);
    if (is_error(factor))
        return true; // too many decimals
    *value = scale < 0 ? mantissa * factor : mantissa / factor;
    *position = p;
    return false;
}

// Reads values until one non-value token has been pushed.  True on failure.
bool next_expression_token(evaluator &e, const char16_t **position)
{
    const char16_t *p = *position;
    char16_t decimal = get_decimal_separator();
    while (true)
    {
        while (*p == u' ')
            p++;
        char16_t c = *p;
        if (c == decimal || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))
        {
            double v;
            if (push_token(e, value_token) || scan_expression_number(&p, &v) || push_value(e, v))
                return true;
            // Adjacent values such as "2 3" are both pushed here; the reducer later finds no
            // operator between them and fails.
            continue;
        }
        if (c == 0)
        {
            *position = p;
            return push_token(e, end_token);
        }
        // Tested after the number branch, so a character that is also the decimal separator is
        // read as part of a number. A zero separator switches this test off.
        if (e.separator && c == e.separator)
        {
            *position = p + 1;
            return push_token(e, separator_token);
        }
        for (const operator_entry &op : operator_table)
            if (starts_with(p, op.text))
            {
                const char16_t *q = op.text;
                while (*q)
                    q++, p++;
                *position = p;
                return push_token(e, op.code);
            }
        int found = -1;
        for (int i = 0; i < function_count && found < 0; i++)
            if (starts_with(p, function_table[i].name))
                found = i;
        if (found < 0)
            return true;
        const function_entry &f = function_table[found];
        if (f.arity < 0)
        {
            // The name's length is 2 for pi and 1 for e; index 4 in the table is pi.
            p += f.name[1] ? 2 : 1;
            double v = found == 4 ? 3.141592653589793 : std::exp(1.0);
            if (push_value(e, v) || push_token(e, value_token))
                return true;
            continue;
        }
        // The name's '(' stays in the input and is read next as a token of its own.
        const char16_t *q = f.name;
        while (q[1])
            q++, p++;
        *position = p;
        return push_token(e, function_base + found);
    }
}

// Accepts whole numbers from 0 to 4294967295, the operands the bitwise operators take; NaN fails
// the comparisons.
bool is_integer_32(double v)
{
    return v >= 0 && v <= 4294967295.0 && v == std::floor(v);
}

double apply_binary(int code, double a, double b)
{
    switch (code)
    {
    case 0: return a + b;
    case 1: return a - b;
    case 2: return a * b;
    case 3: return b == 0 ? error_value : a / b;
    case 4:
        // Whole exponents go through multiplication, which also permits a negative base: (-2)^3 is
        // -8. A fractional exponent needs the logarithm below, so it refuses a negative base.
        if (b == std::floor(b) && std::fabs(b) <= 2147483647)
            return power_int(a, (long long)b);
        if (a < 0)
            return error_value;
        if (a == 0)
            return b > 0 ? 0.0 : error_value;
        {
            double product = b * std::log(a);
            return product >= -230 && product <= 230 ? std::exp(product) : error_value;
        }
    default: break;
    }
    if (!is_integer_32(a) || !is_integer_32(b))
        return error_value;
    // The operands are widened to 64 bits because a shift by 32 is allowed, and that would be
    // undefined on a 32-bit type. The mask then drops the high bits: 1 << 32 gives 0.
    uint64_t x = uint64_t(a), y = uint64_t(b);
    switch (code)
    {
    case 6: return double(x & y);
    case 7: return double(x | y);
    case 8: return double(x ^ y);
    case 9: return y > 32 ? error_value : double((x << y) & 0xFFFFFFFFu);
    case 10: return y > 32 ? error_value : double(x >> y);
    }
    return error_value;
}

double apply_unary(int code, double a)
{
    switch (code)
    {
    case 0: return a;
    case 1: return -a;
    // Complementing in 32 bits makes "not 0" equal 4294967295.
    case 5: return is_integer_32(a) ? double(~uint32_t(a)) : error_value;
    }
    return error_value;
}

double apply_function(int index, const double *args)
{
    double x = args[0];
    // Indices 4 and 14 are missing because the constants become values while the text is read.
    switch (index)
    {
    case 0: return std::fabs(x);
    case 1: return x < 0 ? error_value : std::sqrt(x);
    case 2: return x <= 0 ? error_value : std::log10(x);
    case 3: return x <= 0 ? error_value : std::log(x);
    case 5: return std::sin(x * degrees_to_radians);
    case 6: return std::cos(x * degrees_to_radians);
    case 7: return std::tan(x * degrees_to_radians);
    case 8: return x == 0 && args[1] == 0 ? error_value : std::atan2(x, args[1]) * radians_to_degrees;
    case 9: return std::atan(x) * radians_to_degrees;
    case 10: return x < -1 || x > 1 ? error_value : std::asin(x) * radians_to_degrees;
    case 11: return x < -1 || x > 1 ? error_value : std::acos(x) * radians_to_degrees;
    case 12: return x < -230 || x > 230 ? error_value : std::exp(x);
    // fmod takes the sign of the first argument, so mod(-7, 3) is -1.
    case 13: return args[1] == 0 ? error_value : std::fmod(x, args[1]);
    case 15: return std::hypot(x, args[1]);
    case 16: return x > 2147483647 || x < -2147483647 ? error_value : std::trunc(x);
    }
    return error_value;
}

enum reduce_result
{
    read_more,
    accept,
    fail
};

// Applies reductions until none fits. For 1+2*3, the * arriving after 2 leaves + pending because
// it binds tighter; the end token then forces 2*3 = 6, next 1+6 = 7, and the result is accepted.
reduce_result reduce_expression(evaluator &e)
{
    while (true)
    {
        int n = e.token_count;
        int *t = e.tokens;
        if (n == 3 && t[0] == bottom_token && t[1] == value_token && t[2] == end_token)
            return accept;
        // Argument separator inside a call: count the argument.
        if (n >= 4 && t[n - 1] == separator_token && t[n - 2] == value_token && t[n - 3] == open_token)
        {
            int f = t[n - 4];
            if (!is_function(f))
                return fail;
            int index = (f & 0xFF) - function_base;
            if ((f >> 8) >= function_table[index].arity)
                return fail;
            // The separator and the argument's value_token are popped, while its number stays on
            // the value stack. For atan2 the token goes from 40 to 296.
            t[n - 4] = f + 256;
            e.token_count -= 2;
            continue;
        }
        // Closing parenthesis.
        if (n >= 4 && t[n - 1] == close_token && t[n - 2] == value_token && t[n - 3] == open_token)
        {
            int under = t[n - 4];
            // A value directly before a parenthesis, as in 2(3), is refused; there is no implied
            // multiplication.
            if (under == value_token)
                return fail;
            if (!is_function(under))
            {
                t[n - 3] = value_token;
                e.token_count -= 2;
                continue;
            }
            int index = (under & 0xFF) - function_base;
            int arity = function_table[index].arity;
            // The last argument has no separator after it, hence the + 1: 296 >> 8 is 1, so atan2
            // has its two arguments.
            int arguments = (under >> 8) + 1;
            if (arguments != arity || e.value_count < arity)
                return fail;
            // Arguments lie on the value stack in reading order, so args[0] is the first one
            // typed.
            const double *args = e.values + e.value_count - arity;
            for (int k = 0; k < arity; k++)
                if (is_error(args[k]))
                    return fail;
            double result = apply_function(index, args);
            e.value_count -= arity;
            e.values[e.value_count++] = result;
            t[n - 4] = value_token;
            e.token_count -= 3;
            continue;
        }
        // A pending operator below an incoming token.
        if (n >= 4 && t[n - 1] < value_token && t[n - 2] == value_token && is_operator(t[n - 3]))
        {
            int incoming = t[n - 1];
            int op = t[n - 3];
            // An operator with a value before it is binary, otherwise unary. In 2^-2 the token
            // under the minus is ^, so the minus is applied first and the result is 0.25.
            bool binary = t[n - 4] == value_token;
            int precedence = binary ? binary_precedence[op] : unary_precedence[op];
            if (precedence < 0)
                return fail;
            // A parenthesis, separator, function or end token ends the operand, so the pending
            // operator is applied whatever its precedence.
            bool apply = incoming >= bottom_token;
            if (!apply)
            {
                int incoming_precedence = binary_precedence[incoming];
                if (incoming_precedence < 0)
                    return fail;
                // Equality also applies the pending operator, which makes operators group from the
                // left: 2^3^2 is 64.
                apply = precedence >= incoming_precedence;
            }
            if (apply)
            {
                int operands = binary ? 2 : 1;
                if (e.value_count < operands)
                    return fail;
                double *v = e.values + e.value_count - operands;
                for (int k = 0; k < operands; k++)
                    if (is_error(v[k]))
                        return fail;
                double result = binary ? apply_binary(op, v[0], v[1]) : apply_unary(op, v[0]);
                e.value_count -= operands;
                e.values[e.value_count++] = result;
                // [value] op value incoming -> value incoming
                int base = binary ? n - 4 : n - 3;
                t[base] = value_token;
                t[base + 1] = incoming;
                e.token_count = base + 2;
                continue;
            }
        }
        // Nothing more can arrive after the end token, so input such as "1+" or an unclosed
        // parenthesis fails here.
        if (t[n - 1] == end_token)
            return fail;
        return read_more;
    }
}

} // namespace

bool eval_expression(const char16_t *text, double *value)
{
    *value = 0;
    if (!text)
        return true;
    evaluator e;
    e.separator = get_thousands_separator();
    // The bottom marker gives a leading unary operator a token beneath it, which the four-token
    // patterns need.
    push_token(e, bottom_token);
    const char16_t *p = text;
    while (true)
    {
        if (next_expression_token(e, &p))
            return true;
        reduce_result r = reduce_expression(e);
        if (r == fail)
            return true;
        if (r == accept)
        {
            double v = e.values[e.value_count - 1];
            // A lone error value or an overflow is no usable number.
            if (!std::isfinite(v))
                return true;
            *value = v;
            return false;
        }
    }
}

bool eval_expression_int(const char16_t *text, int *value)
{
    double v;
    *value = 0;
    if (eval_expression(text, &v))
        return true;
    // Checked before the conversion, at the points where rounding would leave the int range:
    // 2147483647.4 still rounds to 2147483647, but 2147483647.5 would not fit.
    if (v >= 2147483647.5 || v <= -2147483648.5)
        return true;
    *value = round_to_int(v);
    return false;
}
