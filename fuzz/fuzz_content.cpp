// Content interpretation of one page: both passes of a fast render on a small
// raster, with the page's Forms, colour spaces, patterns, shadings and
// images. The input's pieces become objects 3, 4, ... of a one-page file (see
// FuzzInput.h); object 3 is the page, which names its content and resources
// among the others, and object 4 the catalog's OCProperties (layers). The
// render runs with its preflight, and the preflight alone runs as well.

#include "fuzz/FuzzInput.h"
#include "render/RenderFast.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const LpFuzz::MemFile mem(LpFuzz::buildFile(LpFuzz::splitPieces(input), "/OCProperties 4 0 R"));
    if (mem.fd < 0)
        return 0;
    const std::string path = mem.path();
    const std::wstring file(path.begin(), path.end());
    LpPdf::renderFastWithPreflight(file, 0, 160);
    LpPdf::preflightFast(file, 0);
    return 0;
}
