/*
 * Fails each smoothing request, leaving the base buffer empty and reporting the feature
 * unavailable.
 */
#include "transformations/tone/mean_image.h"

#include "foundation/format_text.h"

bool compute_mean_image(const pixel_buffer *, pixel_buffer *base, int, int, int)
{
    free_pixel_buffer(base);
    report_not_available_yet(u"Edge-preserving smoothing");
    return true;
}
