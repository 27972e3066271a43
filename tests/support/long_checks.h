// Long sweeps that compare a fast form with its plain one take seconds optimised and minutes under
// the sanitizers.  The sanitizer tree is there for memory faults rather than for arithmetic: it
// sweeps every fifth red level of the 8-bit colours (0 and 255 among them), and runs the thread
// count checks at 3 threads only (uneven bands), where the optimised tree sweeps every level and
// runs 2, 3 and all threads.
#pragma once

#ifdef LUMORA_SANITIZED_TESTS
constexpr int red_sweep_step = 5;
constexpr bool sanitizer_tree = true;
#else
constexpr int red_sweep_step = 1;
constexpr bool sanitizer_tree = false;
#endif
