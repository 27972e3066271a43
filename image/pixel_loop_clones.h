// Pixel loops that the compiler vectorises are built three times (AVX-512, AVX2 and plain
// x86-64); the loader picks the widest the processor has.  Floating results do not depend on
// the choice: the build never contracts multiply-adds.
#pragma once

#define PIXEL_LOOP_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
// Clang clones plain functions only: its templates keep the one baseline body.
#if defined(__clang__)
#define PIXEL_LOOP_TEMPLATE_CLONES
#else
#define PIXEL_LOOP_TEMPLATE_CLONES PIXEL_LOOP_CLONES
#endif
