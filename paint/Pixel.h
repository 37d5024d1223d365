#pragma once
// Channel arithmetic shared by colour conversion, image decoding and
// compositing, so that every path rounds a value to a byte the same way.

#include <cmath>
#include <cstdint>

namespace LpPdf {

// Colour values from the file can be anything, NaN included; NaN counts as 0.
inline double clamp01(double v)
{
    if (!(v > 0))
        return 0;
    return v < 1 ? v : 1;
}

inline uint8_t toByte(double v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0)); }

} // namespace LpPdf
