// Detail: carries fine detail from around a source point to the places the brush goes over,
// keeping the tone of the place painted.
#pragma once

#include <cstdint>

#include "tools/brush_engine.h"

extern const brush_tool_kind detail_tool_kind;
uint8_t run_detail(image *input, image *output, int count, char16_t **tokens);

// Makes the engine's blurred input for its blur radius when it is missing or was made with
// another radius; true on failure.
bool ensure_detail_blur(brush_engine *e);
