#pragma once
// JPEG data decoded to its samples through libjpeg, row by row. The one
// place that talks to libjpeg: its fatal errors jump back into this file and
// become a false result, never an exit or a jump through callers' frames.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace LpPdf {

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads the header of data (which must outlive the decoder) and starts
    // decoding at the smallest of the scales 1/8, 1/4, 1/2 and 1 whose
    // picture is at least minWidth x minHeight. Samples come out as grey, RGB
    // (from YCbCr where the file says so) or CMYK (from YCCK), as stored,
    // never inverted; grey asks for one grey component whatever is stored.
    // False for data that is no JPEG, a picture of more than maxPixels or
    // another number of components.
    bool start(const uint8_t* data, size_t size, int minWidth, int minHeight, int64_t maxPixels, bool grey);
    // The decoded picture, after a successful start.
    int width() const;
    int height() const;
    int components() const;
    // The next row, width() x components() bytes; false past the last row or
    // when libjpeg gives up.
    bool readRow(uint8_t* out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace LpPdf
