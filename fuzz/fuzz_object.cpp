// Object parsing: the input as a sequence of PDF values, read the way the
// document layer reads an object (references allowed, stop at the first
// damage) and the way the content interpreter reads a page (no references,
// read on past damage).

#include "pdf/PdfObject.h"

#include <cstdint>
#include <string>

using namespace LpPdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    PdfLexer objects(bytes);
    while (!objects.ended && objects.pos < bytes.size()) {
        const uint64_t before = objects.pos;
        objects.parseObject(true);
        if (objects.pos == before)
            break;
    }

    PdfLexer content(bytes);
    for (;;) {
        content.skipSpace();
        if (content.pos >= bytes.size())
            break;
        const uint64_t before = content.pos;
        content.parseObject(false);
        content.ended = false;
        if (content.pos == before)
            ++content.pos;
    }
    return 0;
}
