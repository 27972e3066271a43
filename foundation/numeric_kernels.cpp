/*
 * Solves linear systems, transforms complex arrays, answers geometric hit tests and keeps a stack
 * of ints. solve_linear_system runs decompose_lu and then solve_lu, which share a private layout
 * of factors and row exchanges, so one cannot change without the other. The transform and the hit
 * tests keep nothing between calls. The stack does: init_int_stack must come before the first
 * push, and push and pop work on one current chunk and its fill count.
 */
#include "foundation/numeric_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "foundation/format_text.h"

// ---- LU decomposition

bool decompose_lu(double *a, int32_t n, int32_t *pivot)
{
    // Tracks the parity of the row exchanges; the determinant is this sign times the product of
    // the diagonal. The matrix 2 1 / 4 3 becomes 4 3 / -0.5 -0.5 with pivot {1, -1}, so its
    // determinant is -1 * 4 * -0.5 = 2.
    int32_t sign = 1;
    for (int32_t i = 0; i < n; i++)
    {
        double *row_i = a + (int64_t)i * n;
        int32_t p = i;
        if (i < n - 1)
        {
            // Taking the largest entry of the column as pivot keeps the multipliers at or below 1
            // in size, which limits rounding errors.
            double largest = std::fabs(row_i[i]);
            for (int32_t k = i + 1; k < n; k++)
            {
                double value = std::fabs(a[(int64_t)k * n + i]);
                if (value > largest)
                {
                    largest = value;
                    p = k;
                }
            }
            pivot[i] = p;
            if (p != i)
            {
                sign = -sign;
                std::swap(a[(int64_t)p * n + i], row_i[i]);
            }
        }
        double d = row_i[i];
        if (d == 0.0)
        {
            pivot[n - 1] = sign;
            return true;
        }
        // The negated multipliers stay below the diagonal.
        for (int32_t j = i + 1; j < n; j++)
            a[(int64_t)j * n + i] /= -d;
        // Only columns right of i are exchanged here, and column i was done above. Multipliers of
        // earlier columns stay in their old rows, which is why solve_lu must exchange b step by
        // step and not all at once.
        double *row_p = a + (int64_t)p * n;
        for (int32_t k = i + 1; k < n; k++)
        {
            std::swap(row_p[k], row_i[k]);
            double e = row_i[k];
            if (e != 0.0)
                for (int32_t j = i + 1; j < n; j++)
                    a[(int64_t)j * n + k] += e * a[(int64_t)j * n + i];
        }
    }
    if (n > 0)
        pivot[n - 1] = sign;
    return false;
}

// With the factors 4 3 / -0.5 -0.5, pivot {1, -1} and b = {3, 7}: the exchange gives {7, 3},
// elimination {7, -0.5}, and back substitution {1, 1}. The factorisation must have succeeded,
// since the diagonal is divided by.
void solve_lu(const double *a, int32_t n, double *b, const int32_t *pivot)
{
    for (int32_t i = 0; i < n - 1; i++)
    {
        std::swap(b[i], b[pivot[i]]);
        double value = b[i];
        // Adds, because decompose_lu stored the multipliers negated.
        for (int32_t j = i + 1; j < n; j++)
            b[j] += value * a[(int64_t)j * n + i];
    }
    for (int32_t k = n - 1; k >= 1; k--)
    {
        b[k] /= a[(int64_t)k * n + k];
        double value = b[k];
        for (int32_t i = 0; i < k; i++)
            b[i] -= value * a[(int64_t)i * n + k];
    }
    if (n > 0)
        b[0] /= a[0];
}

bool solve_linear_system(double *matrix, int32_t n, double *b)
{
    if (n <= 0)
        return true;
    int32_t *pivot = (int32_t *)malloc((size_t)n * sizeof(int32_t));
    if (!pivot)
        return true;
    // On a singular matrix b is left as it was, but the matrix has already been overwritten.
    bool failed = decompose_lu(matrix, n, pivot);
    if (!failed)
        solve_lu(matrix, n, b, pivot);
    free(pivot);
    return failed;
}

// ---- FFT

bool compute_fft(int32_t direction, int32_t n, float *re, float *im)
{
    if (n < 2 || (n & (n - 1)) != 0)
        return true;

    // Puts the values in bit-reversed order, which the in-place stages below need. j counts
    // upwards with its bits mirrored: for n = 8 it runs 0, 4, 2, 6, 1, 5, 3, 7. The test i < j
    // exchanges each pair once; without it the second visit would undo the first.
    for (int32_t i = 0, j = 0; i < n; i++)
    {
        if (i < j)
        {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int32_t bit = n >> 1;
        while (j & bit)
        {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }

    // Unit root of each stage by half angles from -1, so the transform needs no trig calls.
    float c = -1.0f, s = 0.0f;
    // Each pass joins transforms of length h into transforms of length 2h. (wr, wi) starts at 1
    // and is turned by the stage's root, (c, d), for each k.
    for (int32_t h = 1; h < n; h *= 2)
    {
        float d = direction == 1 ? -s : s;
        float wr = 1.0f, wi = 0.0f;
        for (int32_t k = 0; k < h; k++)
        {
            for (int32_t a = k; a < n; a += 2 * h)
            {
                int32_t b = a + h;
                float tr = wr * re[b] - wi * im[b];
                float ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
            float t = wr;
            wr = wr * c - wi * d;
            wi = wi * c + t * d;
        }
        // s must be computed first, as both lines need the old c. The angle halves each time: (-1,
        // 0), then (0, 1), then (0.707, 0.707).
        s = std::sqrt((1.0f - c) / 2.0f);
        c = std::sqrt((1.0f + c) / 2.0f);
    }

    if (direction == 1)
    {
        // With the scaling on this side only, a forward and then an inverse transform give back
        // the input.
        float scale = 1.0f / (float)n;
        for (int32_t i = 0; i < n; i++)
        {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
    return false;
}

// ---- Hit tests

bool is_point_near(int32_t x, int32_t y, int32_t px, int32_t py, int32_t r)
{
    // Converting to double before subtracting avoids int overflow for distant points.
    return std::hypot((double)x - px, (double)y - py) < (double)r;
}

double get_length_sq(double x, double y)
{
    return x * x + y * y;
}

double get_segment_distance_sq(double x, double y, double x1, double y1, double x2, double y2)
{
    double dx = x2 - x1, dy = y2 - y1;
    double length = dx * dx + dy * dy;
    if (length == 0.0)
        return get_length_sq(x - x1, y - y1);
    // s is the weight of the first end: 1 at (x1, y1), 0 at (x2, y2). For the segment (0, 0)-(10,
    // 0) and the point (3, 4), s is 0.7, the foot is (3, 0) and the result 16. The point (13, 4)
    // gives s = -0.3, so the nearer end decides: 25.
    double s = ((x2 - x) * dx + (y2 - y) * dy) / length;
    if (s < 0.0 || s > 1.0)
        return std::min(get_length_sq(x - x1, y - y1), get_length_sq(x - x2, y - y2));
    double px = s * x1 + (1.0 - s) * x2;
    double py = s * y1 + (1.0 - s) * y2;
    return get_length_sq(x - px, y - py);
}

bool is_point_near_segment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r)
{
    return get_segment_distance_sq(x, y, x1, y1, x2, y2) < (double)r * r;
}

bool is_point_in_polygon(double x, double y, int32_t n, const double *xs, const double *ys)
{
    bool inside = false;
    for (int32_t i = 0, j = n - 1; i < n; j = i++)
    {
        // Counts edges crossed by a ray toward larger x. Treating a vertex at exactly y as below
        // makes a corner shared by two edges count consistently, and skips horizontal edges, so
        // the division never meets zero.
        if ((ys[i] > y) != (ys[j] > y))
        {
            double crossing = xs[i] + (xs[j] - xs[i]) * (y - ys[i]) / (ys[j] - ys[i]);
            if (x < crossing)
                inside = !inside;
        }
    }
    return inside;
}

bool crosses_edge(double x, double y, double xa, double ya, double xb, double yb)
{
    if ((x < xa && x < xb) || (x > xa && x > xb))
        return false;
    // A point on the edge counts as meeting it. For the edge (0, 0)-(10, 10), the point (4, 3)
    // meets it and (4, 5) does not.
    if (xa != xb)
        return y <= ya + (yb - ya) * (x - xa) / (xb - xa);
    return (y >= ya && y <= yb) || (y >= yb && y <= ya);
}

bool is_point_in_quad(double x, double y, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                      double y4)
{
    // An odd number of edges met means inside. The corners must be given in order around the
    // outline.
    return crosses_edge(x, y, x1, y1, x2, y2) ^ crosses_edge(x, y, x2, y2, x3, y3) ^
           crosses_edge(x, y, x3, y3, x4, y4) ^ crosses_edge(x, y, x4, y4, x1, y1);
}

// ---- Int stack

namespace
{

constexpr int32_t stack_chunk_ints = 10000;

struct int_chunk
{
    int_chunk *below;
    int_chunk *above;
    int32_t values[stack_chunk_ints];
};

// stack_count is the fill of the current chunk only; the chunks below it are full. Chunks above
// are empty spares.
int_chunk *stack_current;
int32_t stack_count;

int_chunk *new_chunk(int_chunk *below)
{
    int_chunk *chunk = (int_chunk *)calloc(1, sizeof(int_chunk));
    if (chunk)
        chunk->below = below;
    return chunk;
}

} // namespace

bool init_int_stack()
{
    free_int_stack();
    stack_current = new_chunk(nullptr);
    return stack_current == nullptr;
}

bool push_int(int32_t value)
{
    if (!stack_current)
        return true;
    if (stack_count == stack_chunk_ints)
    {
        // A spare chunk left by earlier pops is reused, so crossing the boundary back and forth
        // does not allocate each time. If allocation fails, the stack keeps its contents.
        if (!stack_current->above)
        {
            int_chunk *chunk = new_chunk(stack_current);
            if (!chunk)
                return true;
            stack_current->above = chunk;
        }
        stack_current = stack_current->above;
        stack_count = 0;
    }
    stack_current->values[stack_count++] = value;
    return false;
}

bool pop_int(int32_t *value)
{
    // The step down waits until the next pop, so an empty current chunk can sit on full ones;
    // is_int_stack_empty therefore looks at below too.
    if (stack_current && stack_count == 0 && stack_current->below)
    {
        stack_current = stack_current->below;
        stack_count = stack_chunk_ints;
    }
    if (!stack_current || stack_count == 0)
    {
        report_error(u"Stack Underflow");
        // After this, pushes fail until init_int_stack is called again.
        free_int_stack();
        return true;
    }
    *value = stack_current->values[--stack_count];
    return false;
}

bool is_int_stack_empty()
{
    return !stack_current || (stack_count == 0 && !stack_current->below);
}

void free_int_stack()
{
    int_chunk *chunk = stack_current;
    // Starts from the topmost spare, since freeing downwards from the current chunk would leak
    // those above it.
    while (chunk && chunk->above)
        chunk = chunk->above;
    while (chunk)
    {
        int_chunk *below = chunk->below;
        free(chunk);
        chunk = below;
    }
    stack_current = nullptr;
    stack_count = 0;
}
