/*
 * Folds three shared counts into one flag for the hook whenever it is called.
 */
#include "image/busy_indicator.h"

int busy_count = 0;
int32_t transformation_progress_count = 0;
int32_t status_count = 0;
bool last_busy_state = false;
void (*show_busy_indicator)(bool busy) = nullptr;

void update_busy_indicator()
{
    // Follows busy_count alone, with or without a hook.
    last_busy_state = busy_count > 0;
    if (show_busy_indicator)
        show_busy_indicator(busy_count > 0 || transformation_progress_count > 0 || status_count > 0);
}
