// Sweeps over every 8-bit colour compare a fast form with its plain one, which takes seconds
// optimised and minutes under the sanitizers.  The optimised test tree sweeps every red level;
// the sanitizer tree, there for memory faults rather than for arithmetic, every fifth (0 and 255
// among them).
#pragma once

#ifdef LUMORA_SANITIZED_TESTS
constexpr int red_sweep_step = 5;
#else
constexpr int red_sweep_step = 1;
#endif
