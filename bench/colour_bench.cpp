// Colour conversions per second for spot colours, the per-pixel path of image
// decoding: toColor through a calculator tint transform into DeviceCMYK.
// Run by hand: colour_bench [evaluations]

#include "paint/ColorSpace.h"
#include "pdf/PdfDoc.h"
#include "pdf/PdfFile.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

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

// A classic file from object bodies, with its cross-reference table; the
// bench needs only objects that references can reach.
std::string classicPdf(const std::map<int, std::string>& bodies)
{
    std::string out = "%PDF-1.7\n";
    std::map<int, size_t> offsets;
    for (const auto& [num, body] : bodies) {
        offsets[num] = out.size();
        out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
    }
    const int size = bodies.empty() ? 1 : bodies.rbegin()->first + 1;
    const size_t xrefPos = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    for (int n = 1; n < size; ++n) {
        char line[32];
        const auto it = offsets.find(n);
        if (it == offsets.end())
            std::snprintf(line, sizeof line, "0000000000 65535 f \n");
        else
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xrefPos) +
           "\n%%EOF\n";
    return out;
}

std::string stream(const std::string& dictHead, const std::string& data)
{
    return dictHead + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Writes bytes to a fresh file in the temporary folder; removed when done.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& bytes)
    {
        char name[] = "/tmp/colour_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        path = name;
        const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        ::close(fd);
        if (!written)
            path.clear();
    }
    ~TempFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
};

} // namespace

int main(int argc, char** argv)
{
    const long evaluations = argc > 1 ? std::atol(argv[1]) : 2000000;
    const TempFile file(classicPdf({
        {1, "<< /Type /Catalog >>"},
        {2, "null"},
        {3, stream("<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]",
                   "{ dup 0 mul exch dup 0.91 mul exch dup 0.76 mul exch 0 mul }")},
        {4, stream("<< /FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                   "{ 4 index 0.2 mul 4 index 0.9 mul add dup 1 gt { pop 1 } if 5 1 roll "
                   "3 index 0.7 mul 3 index 0.1 mul add 5 1 roll pop pop 0 0 }")},
        {5, "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0.91 0.76 0] /N 1 >>"},
    }));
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
