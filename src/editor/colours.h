#pragma once
// The sixteen standard colours that colour boxes offer, in their usual
// order, with the names that templates and pages use for them.

#include <cstdint>
#include <span>

namespace trevant {

struct TNamedColour {
    const char *Name; // as HTML knows it: "Black", "Maroon", ...
    uint32_t Rgb;     // 0xRRGGBB
};

std::span<const TNamedColour> StandardColours();

} // namespace trevant
