// Renders each file straight and in 2, 3 and 7 bands and counts the pixels
// that differ, to find the seams the bands leave (there should be none):
//
//   build/bench/bands_check PIXELS FILE...
#include "render/RenderFast.h"

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string>

// Prints one line per file. Returns 0 when no comparison found a difference, 1 when at least one
// did and 2 when arguments are missing.
int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bands_check PIXELS FILE...\n");
        return 2;
    }
    const int pixels = std::atoi(argv[1]);
    int differing = 0;
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        const std::wstring path(name.begin(), name.end());
        const RenderResult straight = LpPdf::renderFastInBands(path, 0, pixels, 0);
        std::printf("%s", name.c_str());
        for (int bands : {2, 3, 7}) {
            const RenderResult banded = LpPdf::renderFastInBands(path, 0, pixels, bands);
            long diff = 0;
            int firstRow = -1;
            // The loops below index both images with the same x and y, so they need equal sizes. A
            // mismatch is marked with -1.
            if (straight.ok != banded.ok || straight.image.size() != banded.image.size()) {
                diff = -1;
            } else if (straight.ok) {
                for (int y = 0; y < straight.image.height(); ++y) {
                    const QRgb* a = reinterpret_cast<const QRgb*>(straight.image.constScanLine(y));
                    const QRgb* b = reinterpret_cast<const QRgb*>(banded.image.constScanLine(y));
                    for (int x = 0; x < straight.image.width(); ++x) {
                        if (a[x] != b[x]) {
                            ++diff;
                            // Rows are scanned from the top, so the first hit is the topmost
                            // differing row.
                            if (firstRow < 0)
                                firstRow = y;
                        }
                    }
                }
            }
            // For example, " 3:120@512" means that 120 pixels differ with 3 bands, the topmost in
            // row 512.
            std::printf(" %d:%ld", bands, diff);
            if (firstRow >= 0)
                std::printf("@%d", firstRow);
            // Counts differing comparisons, not pixels, so a -1 adds one like any other difference
            // and cannot cancel others out.
            differing += diff != 0;
        }
        std::printf("\n");
    }
    return differing ? 1 : 0;
}
