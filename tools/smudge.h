// Smudge: drags the image's colour along the stroke.
#pragma once

#include <cstdint>

#include "tools/brush_engine.h"

extern const brush_tool_kind smudge_tool_kind;
uint8_t run_smudge(image *input, image *output, int count, char16_t **tokens);
