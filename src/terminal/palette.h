#pragma once
// The 16 terminal colours: 0-7 normal, 8-15 bright, ANSI order.

#include <cstdint>

namespace trevant {

struct PalRgb {
    uint8_t r, g, b;
};

constexpr PalRgb DefaultPalette[16] = {
    {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
    {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {200, 200, 200},
    {84, 84, 84},    {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 20, 255}, {0, 255, 255}, {255, 255, 255},
};

} // namespace trevant
