#pragma once
// A PNG writer for opaque 8-bit RGB pictures that never holds the whole
// picture: rows are fetched strip by strip, strips are filtered and deflated
// on several threads and joined into one zlib stream in row order.
// Plain C++ and zlib, so the window could share it and tests can run it
// without a display.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Lp {

// Fills rgb with row y of the picture, width × 3 bytes R, G, B. Called from
// several threads at once, each time for a different row, and possibly more
// than once for the same row (a strip reads the row above it).
using PngRowSource = std::function<void(int y, uint8_t* rgb)>;

// Takes the file's bytes in order; returns false to stop the write.
using PngSink = std::function<bool(const uint8_t* bytes, size_t size)>;

struct PngWriteOptions {
    // Rows per strip, deflated independently; 0 picks about a megabyte of
    // pixels per strip.
    int stripRows = 0;
    // Compressing threads; 0 uses every core.
    int threads = 0;
};

// False when the size is unusable (a side below 1), zlib fails or the sink refuses bytes.
bool writePngRgb(int width, int height, const PngRowSource& rows, const PngSink& sink,
                 const PngWriteOptions& options = {});

// Writes to the file at path (created or truncated); false when it cannot be
// opened or written, in which case a partial file may remain.
bool writePngRgbFile(const std::string& path, int width, int height, const PngRowSource& rows,
                     const PngWriteOptions& options = {});

} // namespace Lp
