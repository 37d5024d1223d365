// Colour conversions per second for spot colours, the per-pixel path of image
// decoding: toColor through a calculator tint transform into DeviceCMYK.
// Run by hand: colour_bench [evaluations]

#include "../tests/common/PdfBuilder.h"
#include "paint/ColorSpace.h"
#include "pdf/PdfDoc.h"
#include "pdf/PdfFile.h"

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace LpPdf;

namespace {

struct Space {
    const char* name;
    const char* text; // object 2 of the bench document
};

// Tint transforms as Illustrator writes them: one ink scaled into CMYK, and a
// four-ink DeviceN mixed into CMYK with stack shuffling and a branch.
const Space kSpaces[] = {
    {"Separation, type 4 tint", "[/Separation /PANTONE#20185#20C /DeviceCMYK 3 0 R]"},
    {"DeviceN (4 inks), type 4 tint", "[/DeviceN [/Cyan /Magenta /Spot1 /Spot2] /DeviceCMYK 4 0 R]"},
    {"Separation, type 2 tint", "[/Separation /Spot /DeviceCMYK 5 0 R]"},
    {"DeviceCMYK", "/DeviceCMYK"},
};

} // namespace

int main(int argc, char** argv)
{
    const long evaluations = argc > 1 ? std::atol(argv[1]) : 2000000;
    TestPdf::PdfBuilder b;
    b.add(1, "<< /Type /Catalog >>");
    b.addStream(3, "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                "{ dup 0 mul exch dup 0.91 mul exch dup 0.76 mul exch 0 mul }");
    b.addStream(4, "<< /FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                "{ 4 index 0.2 mul 4 index 0.9 mul add dup 1 gt { pop 1 } if 5 1 roll "
                "3 index 0.7 mul 3 index 0.1 mul add 5 1 roll pop pop 0 0 }");
    b.add(5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.91 0.76 0] /N 1 >>");
    b.add(2, "null");
    TestPdf::TempFile file(b.build());
    PdfFile pdf;
    if (!openPdfFile(file.path, pdf))
        return 1;
    PdfDoc doc(&pdf);
    std::string error;
    if (!doc.open(error)) {
        std::fprintf(stderr, "open: %s\n", error.c_str());
        return 1;
    }
    for (const Space& s : kSpaces) {
        const std::string text = s.text;
        PdfLexer lexer(text);
        const PdfObject obj = lexer.parseObject(true);
        const CSPtr cs = makeColorSpace(&doc, &obj, nullptr, 0);
        unsigned checksum = 0;
        // CPU time, so that other work on a shared machine does not count.
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < evaluations; ++i) {
            const double t = (i & 255) / 255.0;
            double values[kMaxColorComponents] = {t, 1 - t, t * 0.5, 0.25};
            checksum += toColor(*cs, values).rgba();
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        std::printf("%-32s %12.0f toColor/s of CPU time  (%ld in %.3f s CPU, %.3f s wall, checksum %08x)\n", s.name,
                    evaluations / cpu, evaluations, cpu, wall, checksum);
    }
    return 0;
}
