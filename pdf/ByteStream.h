#pragma once
// Stream data read piece by piece: raw bytes from memory or the file, Flate
// and the row predictors, chained. Content streams and images go through the
// same code; an image is inflated and un-predicted one row at a time.

#include "pdf/PdfFile.h"

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LpPdf {

// A source of bytes.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Fills dst with up to n bytes; fewer only where the data ends (or breaks off).
    virtual size_t read(uint8_t* dst, size_t n) = 0;
    // True once the data turned out cut or damaged; what was read before stays good.
    virtual bool damaged() const { return false; }
};

class MemoryStream : public ByteStream {
public:
    explicit MemoryStream(const std::string& data) : data(data) {}
    size_t read(uint8_t* dst, size_t n) override;

private:
    const std::string& data;
    size_t pos = 0;
};

// Raw stream data straight from the file, one window at a time, so a 500 MB
// image stream costs one window of memory, not its whole length.
class FileStream : public ByteStream {
public:
    FileStream(const PdfFile& file, uint64_t offset, uint64_t length, uint64_t window);
    size_t read(uint8_t* dst, size_t n) override;
    // False when nothing at all can be read at the offset (an empty range reads fine).
    bool readable();
    // Everything not read yet, in one string; no more than limit bytes of it.
    void readRest(std::string& out, uint64_t limit = UINT64_MAX);

private:
    bool refill();
    const PdfFile& file;
    uint64_t next;
    uint64_t end;
    uint64_t windowSize;
    // Made once and read into again and again: not cleared first, for the
    // file's bytes overwrite it.
    std::unique_ptr<char[]> window;
    size_t filled = 0;
    size_t pos = 0;
};

// The Flate filter, by its full or its inline-image name.
inline bool isFlateName(const std::string& name) { return name == "FlateDecode" || name == "Fl"; }

// Flate: zlib, gzip or raw deflate data (the last as some writers store it).
class InflateStream : public ByteStream {
public:
    explicit InflateStream(ByteStream& in);
    ~InflateStream() override;
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    size_t read(uint8_t* dst, size_t n) override;
    bool damaged() const override { return broken; }
    // True once the deflate data reached its proper end.
    bool complete() const { return finished; }

private:
    bool start(int windowBits, size_t from);
    bool fill();
    ByteStream& in;
    z_stream zs{};
    bool open = false;
    bool finished = false;
    bool broken = false;
    bool inputDone = false;
    bool mayRetryRaw = true;
    int fills = 0;
    uint64_t produced = 0;
    std::vector<uint8_t> buffer;
    size_t firstFill = 0;
};

// DecodeParms of a Flate stage: the row layout the predictor works on, which
// need not be the image's own.
struct PredictorParms {
    int32_t predictor = 1;
    int32_t colors = 1;
    int32_t bitsPerComponent = 8;
    int32_t columns = 1;
};
// PNG predictors (10 and up, each row by its own type byte) and the TIFF one (2).
bool hasPredictor(const PredictorParms& p);

class PredictorStream : public ByteStream {
public:
    // strict: a PNG row with an unknown type ends the data as broken (streams
    // must come out exact); otherwise the row is taken as stored, which keeps
    // the rest of an image.
    PredictorStream(ByteStream& in, const PredictorParms& parms, bool strict);
    size_t read(uint8_t* dst, size_t n) override;
    bool damaged() const override { return in.damaged() || badRows; }
    // True when the parameters give no usable row or a PNG row names an unknown filter.
    bool failed() const { return badRows; }

private:
    bool nextRow();
    void undoTiff();
    ByteStream& in;
    PredictorParms parms;
    bool png;
    bool strict;
    size_t rowLength = 0; // bytes of one decoded row
    size_t stored = 0;    // bytes of one stored row (PNG adds the type byte)
    size_t bpp = 1;
    bool badRows = false;
    bool ended = false;
    std::vector<uint8_t> current;
    std::vector<uint8_t> previous;
    size_t served = 0; // bytes of the decoded row (previous) already handed out
};

// Inflates zlib, gzip or raw deflate data; stops once out exceeds limit.
bool inflateData(const std::string& in, std::string& out, uint64_t limit);
// Reads stage to its end into out, stopping once more than limit bytes came
// out; gives how many bytes out holds.
uint64_t readAllOf(ByteStream& stage, std::string& out, uint64_t limit);
// Undoes one PNG row filter in place: cur holds n bytes of the row, prev the
// previous decoded row (zeros for the first), bpp the bytes of one pixel
// (at least 1). Type 0 and unknown types leave the bytes as stored.
void unfilterPngRow(int type, uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp);
// Reverses PNG row predictors in place, each row by its own type byte.
bool undoPngPredictor(std::string& data, int colors, int bitsPerComponent, int columns);

} // namespace LpPdf
