// Least-squares fits by normal equations: the linear model is held to map black to L* 0 and
// white to L* 100 with no colour, the polynomials have no constant term.

#include "profiles/profile_model.h"

#include <algorithm>
#include <cmath>

#include "foundation/numeric_kernels.h"
#include "profiles/create_profile_state.h"
#include "profiles/target_layouts.h"

namespace
{

// The polynomial terms in R, G, B; the quadratic uses the first 9.
void model_terms(double r, double g, double b, double t[19])
{
    // Ordered by degree, 3 linear, 6 quadratic and 10 cubic terms, so the first 9 are a complete
    // quadratic. poly_model stores its coefficients by these positions, so the fit and the
    // evaluation need the same order.
    t[0] = r, t[1] = g, t[2] = b;
    t[3] = r * r, t[4] = r * g, t[5] = r * b, t[6] = g * g, t[7] = g * b, t[8] = b * b;
    t[9] = r * r * r, t[10] = r * r * g, t[11] = r * r * b, t[12] = r * g * g, t[13] = r * g * b;
    t[14] = r * b * b, t[15] = g * g * g, t[16] = g * g * b, t[17] = g * b * b, t[18] = b * b * b;
}

// Visits every observation: colour patches, then gray ones.
template<typename F>
void model_each_patch(const create_profile_state *s, F visit)
{
    for (int32_t i = 0; i < s->n_color; i++)
        visit(s->color_rgb[i].v, s->color_lab[i].v);
    for (int32_t i = 0; i < s->n_gray; i++)
        visit(s->gray_rgb[i].v, s->gray_lab[i].v);
}

} // namespace

// Fitting, evaluation and the log all ask here, so they agree on the number of terms. A cubic has
// 19 unknowns per channel, which 24 patches would barely determine.
int32_t get_effective_fit_order(const create_profile_state *state)
{
    const int32_t type = state->settings.target_type;
    if (state->settings.fit_order == 2 && (type == target_colorchecker || type == target_spyder24))
        return 1;
    return state->settings.fit_order;
}

// The linear model is fitted for every order, since the log takes its primaries from it; the
// polynomial is added for orders 1 and 2.
bool fit_profile_model(create_profile_state *state)
{
    double s11 = 0, s12 = 0, s22 = 0, s1y[3] = {0, 0, 0}, s2y[3] = {0, 0, 0};
    model_each_patch(state, [&](const double *rgb, const double *lab) {
        // The three coefficients of a row must add up to 100 for L* and to 0 for a* and b*.
        // Putting the third as that sum minus p and q leaves two unknowns on R-B and G-B, with 100
        // * B moved to the left side for L*.
        const double x1 = rgb[0] - rgb[2], x2 = rgb[1] - rgb[2];
        const double y[3] = {lab[0] - 100 * rgb[2], lab[1], lab[2]};
        s11 += x1 * x1, s12 += x1 * x2, s22 += x2 * x2;
        for (int k = 0; k < 3; k++)
            s1y[k] += x1 * y[k], s2y[k] += x2 * y[k];
    });
    // With only neutral patches, R = G = B, both differences are 0 and so is the determinant. The
    // negated test refuses NaN as well.
    const double d = s11 * s22 - s12 * s12;
    if (!(std::fabs(d) > 1e-8))
    {
        set_profile_error(state, u"Regression error");
        return true;
    }
    for (int k = 0; k < 3; k++)
    {
        const double p = (s1y[k] * s22 - s2y[k] * s12) / d, q = (s2y[k] * s11 - s1y[k] * s12) / d;
        state->linear_model[k][0] = p;
        state->linear_model[k][1] = q;
        // Restores the third coefficient, so RGB 1, 1, 1 gives exactly the held sum, L* 100
        // without colour.
        state->linear_model[k][2] = (k == 0 ? 100.0 : 0.0) - p - q;
    }
    const int32_t order = get_effective_fit_order(state);
    if (order != 1 && order != 2)
        return false;
    const int m = order == 1 ? 9 : 19;
    double a[19 * 19] = {}, rhs[3][19] = {};
    model_each_patch(state, [&](const double *rgb, const double *lab) {
        double t[19];
        model_terms(rgb[0], rgb[1], rgb[2], t);
        for (int j = 0; j < m; j++)
        {
            // Rows are packed m wide, not 19, which is the layout passed to the solver.
            for (int k = 0; k < m; k++)
                a[j * m + k] += t[j] * t[k];
            for (int c = 0; c < 3; c++)
                rhs[c][j] += t[j] * lab[c];
        }
    });
    int32_t pivot[19];
    // One factorisation serves all three channels. It has no solution when there are fewer
    // independent patches than terms.
    if (decompose_lu(a, m, pivot))
    {
        set_profile_error(state, u"Regression error");
        return true;
    }
    for (int c = 0; c < 3; c++)
    {
        solve_lu(a, m, rhs[c], pivot);
        // The solver leaves the coefficients in rhs; places beyond a quadratic are zeroed so no
        // earlier cubic fit lingers.
        for (int j = 0; j < 19; j++)
            state->poly_model[c][j] = j < m ? rhs[c][j] : 0.0;
    }
    return false;
}

void evaluate_linear_model(const create_profile_state *state, double r, double g, double b, double lab[3])
{
    for (int c = 0; c < 3; c++)
        lab[c] = state->linear_model[c][0] * r + state->linear_model[c][1] * g + state->linear_model[c][2] * b;
    lab[0] = std::clamp(lab[0], 0.0, 100.0);
}

void evaluate_profile_model(const create_profile_state *state, double r, double g, double b, double lab[3])
{
    const int32_t order = get_effective_fit_order(state);
    if (order != 1 && order != 2)
        return evaluate_linear_model(state, r, g, b, lab);
    const int m = order == 1 ? 9 : 19;
    double t[19];
    model_terms(r, g, b, t);
    for (int c = 0; c < 3; c++)
    {
        double sum = 0;
        for (int j = 0; j < m; j++)
            sum += state->poly_model[c][j] * t[j];
        lab[c] = sum;
    }
    // A polynomial can overshoot near black and white, so L* is held in range; a* and b* are not
    // limited.
    lab[0] = std::clamp(lab[0], 0.0, 100.0);
}

// Averages the patches' residuals, reference minus model, weighted by 1 / distance squared in RGB.
// A residual of 4 at distance 0.1 weighs 100 and one of 0 at 0.2 weighs 25, giving 400 / 125 =
// 3.2.
void interpolate_residuals(const create_profile_state *state, double r, double g, double b, double delta[3])
{
    double sum[3] = {0, 0, 0}, weight = 0;
    bool exact = false;
    model_each_patch(state, [&](const double *rgb, const double *lab) {
        if (exact)
            return;
        double model[3];
        evaluate_profile_model(state, rgb[0], rgb[1], rgb[2], model);
        const double d2 = (r - rgb[0]) * (r - rgb[0]) + (g - rgb[1]) * (g - rgb[1]) + (b - rgb[2]) * (b - rgb[2]);
        // On a patch itself the weight would be infinite, so its own residual is used. The return
        // only leaves this visit; the flag skips the rest, so of patches with equal RGB the first
        // visited counts.
        if (d2 == 0)
        {
            for (int c = 0; c < 3; c++)
                delta[c] = lab[c] - model[c];
            exact = true;
            return;
        }
        const double w = 1 / d2;
        for (int c = 0; c < 3; c++)
            sum[c] += w * (lab[c] - model[c]);
        weight += w;
    });
    if (exact)
        return;
    for (int c = 0; c < 3; c++)
        delta[c] = weight > 0 ? sum[c] / weight : 0.0;
}
