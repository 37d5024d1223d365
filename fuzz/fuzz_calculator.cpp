// The calculator: the input is a type 4 function's program, parsed as the
// function builder parses it and run for a few points of a four-input domain
// into sixteen outputs, as a tint transform is.

#include "paint/ColorSpace.h"
#include "paint/Function.h"

#include <cstdint>
#include <string>

using namespace LpPdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t brace = text.find('{');
    if (brace == std::string::npos)
        return 0;
    Func f;
    f.functionType = 4;
    f.domain = {0, 1, 0, 1, -1, 1, 0, 100};
    // An odd count of Range values, as a damaged file may give.
    f.range = {0, 1, 0, 1, -1e9, 1e9, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    size_t position = brace + 1;
    f.program.emplace_back();
    if (!parseCalculator(text, position, f, 0, 0))
        return 0;
    const double points[][4] = {{0, 0, 0, 0}, {0.5, 0.25, -1, 50}, {1, 1, 1, 100}, {-3, 7e300, -1e308, 1e-300}};
    for (const auto& inputs : points) {
        double outputs[kMaxColorComponents] = {};
        evalFunction(f, inputs, 4, outputs, kMaxColorComponents);
        evalFunction(f, inputs, 1, outputs, 3);
    }
    return 0;
}
