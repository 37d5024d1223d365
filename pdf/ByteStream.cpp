#include "pdf/ByteStream.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace LpPdf {

namespace {

// inflate is fed its input in pieces of this size.
constexpr size_t kInflateInput = 65536;
// readAllOf gathers output in steps of this size.
constexpr size_t kReadStep = 65536;
// zlib counts in 32 bits; one call is offered at most this much output.
constexpr size_t kInflateCallOutput = size_t(1) << 30;
// Row buffers grow by at most this much as bytes arrive, so absurd Columns
// cost no more memory than the data really holds.
constexpr size_t kRowGrowth = size_t(1) << 20;
// A row longer than this can never be filled by any stream (the inflate cap
// is 1 GiB); such parameters give no rows at all.
constexpr uint64_t kMaxPredictorRow = uint64_t(1) << 40;

// Paeth's choice (whichever of a, b, c is nearest to a + b - c; ties to a,
// then b) as selects rather than branches: on photos the choice is data
// dependent and mispredicts, which doubles the time of the whole row loop.
// This form takes fewer steps than the three distances and gives the same
// byte for every one of the 2^24 inputs (checked exhaustively).
inline int paethPick(int a, int b, int c)
{
    const int threshold = c * 3 - (a + b);
    const int lo = a < b ? a : b;
    const int hi = a < b ? b : a;
    const int t = hi <= threshold ? lo : c;
    return threshold <= lo ? hi : t;
}

// Sub (1), Average (3) and Paeth (4) from byte `from` on; bytes before bpp are done.
void unfilterTail(int type, uint8_t* cur, const uint8_t* prev, size_t from, size_t n, size_t bpp)
{
    for (size_t i = from; i < n; ++i) {
        const int a = cur[i - bpp], b = prev[i], c = prev[i - bpp];
        const int pred = type == 1 ? a : type == 3 ? (a + b) >> 1 : paethPick(a, b, c);
        cur[i] = uint8_t(cur[i] + pred);
    }
}

// The same, one pixel at a time with its left neighbours in registers: the
// chain from pixel to pixel is the whole cost of these filters, and reading
// each neighbour back from the row adds a store-to-load delay to every link.
// Returns where the whole pixels end.
template <size_t Bpp, int Type>
size_t unfilterPixels(uint8_t* cur, const uint8_t* prev, size_t n)
{
    int a[Bpp], c[Bpp];
    for (size_t k = 0; k < Bpp; ++k) {
        a[k] = cur[k];
        c[k] = prev[k];
    }
    size_t i = Bpp;
    for (; i + Bpp <= n; i += Bpp) {
#pragma GCC unroll 8
        for (size_t k = 0; k < Bpp; ++k) {
            const int b = prev[i + k];
            const int pred = Type == 1 ? a[k] : Type == 3 ? (a[k] + b) >> 1 : paethPick(a[k], b, c[k]);
            a[k] = uint8_t(cur[i + k] + pred);
            cur[i + k] = uint8_t(a[k]);
            c[k] = b;
        }
    }
    return i;
}

template <size_t Bpp>
size_t unfilterFixed(int type, uint8_t* cur, const uint8_t* prev, size_t n)
{
    switch (type) {
    case 1:
        return unfilterPixels<Bpp, 1>(cur, prev, n);
    case 3:
        return unfilterPixels<Bpp, 3>(cur, prev, n);
    default:
        return unfilterPixels<Bpp, 4>(cur, prev, n);
    }
}

// Whole pixels through the register loops for the usual pixel sizes; returns
// where the byte-by-byte loop has to take over.
size_t unfilterFast(int type, uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp)
{
    switch (bpp) {
    case 1:
        return unfilterFixed<1>(type, cur, prev, n);
    case 2:
        return unfilterFixed<2>(type, cur, prev, n);
    case 3:
        return unfilterFixed<3>(type, cur, prev, n);
    case 4:
        return unfilterFixed<4>(type, cur, prev, n);
    case 6:
        return unfilterFixed<6>(type, cur, prev, n);
    case 8:
        return unfilterFixed<8>(type, cur, prev, n);
    default:
        return bpp;
    }
}

// TIFF predictor 2: each sample is stored as its difference from the same
// component of the pixel to its left.
void undoTiffRow(uint8_t* row, size_t rowLength, int colors, int bits, int64_t columns)
{
    if (colors < 1 || columns < 2)
        return;
    const size_t step = size_t(colors);
    if (bits == 8) {
        for (size_t i = step; i < rowLength; ++i)
            row[i] = uint8_t(row[i] + row[i - step]);
        return;
    }
    if (bits == 16) {
        for (size_t i = step; 2 * i + 1 < rowLength; ++i) {
            const unsigned left = unsigned(row[2 * (i - step)]) << 8 | row[2 * (i - step) + 1];
            const unsigned value = ((unsigned(row[2 * i]) << 8 | row[2 * i + 1]) + left) & 0xFFFFu;
            row[2 * i] = uint8_t(value >> 8);
            row[2 * i + 1] = uint8_t(value);
        }
        return;
    }
    if (bits != 1 && bits != 2 && bits != 4)
        return; // no defined layout: the bytes stay as stored
    const unsigned mask = (1u << bits) - 1u;
    const auto get = [&](uint64_t s) {
        const uint64_t bit = s * uint64_t(bits);
        return (row[bit >> 3] >> (8 - int(bit & 7) - bits)) & mask;
    };
    const uint64_t samples = std::min<uint64_t>(uint64_t(columns) * step, uint64_t(rowLength) * 8 / bits);
    for (uint64_t s = step; s < samples; ++s) {
        const uint64_t bit = s * uint64_t(bits);
        const int shift = 8 - int(bit & 7) - bits;
        const unsigned value = (get(s) + get(s - step)) & mask;
        uint8_t& byte = row[bit >> 3];
        byte = uint8_t((byte & ~(mask << shift)) | (value << shift));
    }
}

} // namespace

size_t MemoryStream::read(uint8_t* dst, size_t n)
{
    const size_t take = std::min(n, data.size() - pos);
    if (take > 0)
        std::memcpy(dst, data.data() + pos, take);
    pos += take;
    return take;
}

FileStream::FileStream(const PdfFile& file, uint64_t offset, uint64_t length, uint64_t window)
    : file(file), next(offset), end(offset + std::min(length, UINT64_MAX - offset)), windowSize(std::max<uint64_t>(window, 1))
{
}

bool FileStream::refill()
{
    filled = 0;
    pos = 0;
    if (next >= end)
        return false;
    const uint64_t want = std::min(windowSize, end - next);
    if (!window) {
        // No larger than the stream: what is left only gets shorter.
        window.reset(new (std::nothrow) char[size_t(want)]);
        if (!window) {
            next = end;
            return false;
        }
    }
    const uint64_t got = file.readInto(next, want, window.get());
    if (got == 0) {
        next = end;
        return false;
    }
    filled = size_t(got);
    next += got;
    return true;
}

bool FileStream::readable()
{
    if (next >= end || pos < filled)
        return true;
    return refill();
}

size_t FileStream::read(uint8_t* dst, size_t n)
{
    size_t got = 0;
    while (got < n) {
        if (pos == filled && !refill())
            break;
        const size_t take = std::min(n - got, filled - pos);
        std::memcpy(dst + got, window.get() + pos, take);
        pos += take;
        got += take;
    }
    return got;
}

void FileStream::readRest(std::string& out, uint64_t limit)
{
    // One allocation for the whole stream; the data never runs past the file.
    const uint64_t fileLeft = file.size > next ? file.size - next : 0;
    out.clear();
    out.reserve(size_t(std::min(limit, (filled - pos) + std::min(end - next, fileLeft))));
    if (filled > pos)
        out.append(window.get() + pos, size_t(std::min<uint64_t>(limit, filled - pos)));
    while (out.size() < limit && refill())
        out.append(window.get(), size_t(std::min<uint64_t>(limit - out.size(), filled)));
    window.reset();
    filled = 0;
    pos = 0;
}

InflateStream::InflateStream(ByteStream& source) : in(source), buffer(kInflateInput)
{
    fill();
    firstFill = zs.avail_in;
    // A zlib header is stepped over and the deflate data inflated raw: the
    // bytes come out the same, and zlib then skips the Adler-32 sum over
    // every inflated byte, a twentieth of the time on big images. The sum
    // could only be checked after the last byte anyway.
    int windowBits = 47; // 15-bit window, zlib or gzip header detected
    size_t from = 0;
    if (firstFill >= 2) {
        const unsigned cmf = buffer[0], flg = buffer[1];
        const bool zlibHeader = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && (cmf * 256 + flg) % 31 == 0;
        if (zlibHeader && !(flg & 0x20)) { // a preset dictionary needs the zlib wrapper
            windowBits = -15;
            from = 2;
        }
    }
    start(windowBits, from);
}

InflateStream::~InflateStream()
{
    if (open)
        inflateEnd(&zs);
}

bool InflateStream::fill()
{
    const size_t got = in.read(buffer.data(), buffer.size());
    if (got == 0) {
        inputDone = true;
        return false;
    }
    zs.next_in = buffer.data();
    zs.avail_in = static_cast<uInt>(got);
    ++fills;
    return true;
}

bool InflateStream::start(int windowBits, size_t from)
{
    if (open)
        inflateEnd(&zs);
    const size_t available = firstFill > from ? firstFill - from : 0;
    Bytef* const nextOut = zs.next_out; // a retry goes on filling the caller's buffer
    const uInt availOut = zs.avail_out;
    zs = z_stream{};
    zs.next_out = nextOut;
    zs.avail_out = availOut;
    open = inflateInit2(&zs, windowBits) == Z_OK;
    if (!open) {
        broken = true;
        return false;
    }
    zs.next_in = buffer.data() + std::min(from, firstFill);
    zs.avail_in = static_cast<uInt>(available);
    return true;
}

size_t InflateStream::read(uint8_t* dst, size_t n)
{
    size_t got = 0;
    while (got < n && open && !finished && !broken) {
        const size_t piece = std::min(n - got, kInflateCallOutput);
        zs.next_out = dst + got;
        zs.avail_out = static_cast<uInt>(piece);
        while (zs.avail_out > 0) {
            if (zs.avail_in == 0 && !inputDone)
                fill();
            const int ret = inflate(&zs, Z_NO_FLUSH);
            if (ret == Z_STREAM_END) {
                finished = true;
                break;
            }
            if (ret == Z_OK || (ret == Z_BUF_ERROR && zs.avail_in == 0 && !inputDone))
                continue;
            // Data without a header fails at once under the header rules; it
            // is tried again as raw deflate from its first byte, as long as
            // nothing came out and the first input is still at hand.
            if (mayRetryRaw && zs.total_out == 0 && fills <= 1) {
                mayRetryRaw = false;
                if (start(-15, 0))
                    continue;
            }
            broken = true; // damaged, or cut before its end
            break;
        }
        const size_t made = piece - zs.avail_out;
        got += made;
        produced += made;
        if (made > 0)
            mayRetryRaw = false;
    }
    return got;
}

bool hasPredictor(const PredictorParms& p) { return p.predictor == 2 || p.predictor >= 10; }

PredictorStream::PredictorStream(ByteStream& source, const PredictorParms& p, bool strictRows)
    : in(source), parms(p), png(p.predictor >= 10), strict(strictRows)
{
    // Exact arithmetic: hostile parameters must not wrap into a short row.
    const int64_t bitsPerPixel = int64_t(p.colors) * p.bitsPerComponent;
    const __int128 rowBytes = (static_cast<__int128>(bitsPerPixel) * p.columns + 7) / 8;
    if (rowBytes <= 0) {
        badRows = true;
        ended = true;
        return;
    }
    if (rowBytes > static_cast<__int128>(kMaxPredictorRow)) {
        ended = true; // no stream holds one such row: nothing to decode
        return;
    }
    rowLength = size_t(rowBytes);
    stored = rowLength + (png ? 1 : 0);
    // The left neighbour is the whole pixel back, part bytes counted: a
    // 12-bit pixel (three 4-bit samples) starts two bytes back.
    bpp = size_t(std::max<int64_t>(1, (bitsPerPixel + 7) / 8));
    served = rowLength;
}

bool PredictorStream::nextRow()
{
    size_t have = 0;
    while (have < stored) {
        const size_t want = std::min(stored, have + kRowGrowth);
        if (current.size() < want)
            current.resize(want);
        const size_t got = in.read(current.data() + have, want - have);
        have += got;
        if (have < want)
            return false; // a shorter tail is dropped
    }
    if (previous.size() < stored)
        previous.assign(stored, 0);
    if (png) {
        const int type = current[0];
        if (type > 4 && strict) {
            badRows = true;
            return false;
        }
        unfilterPngRow(type, current.data() + 1, previous.data() + 1, rowLength, bpp);
    } else {
        undoTiffRow(current.data(), rowLength, parms.colors, parms.bitsPerComponent, parms.columns);
    }
    std::swap(current, previous);
    served = 0;
    return true;
}

size_t PredictorStream::read(uint8_t* dst, size_t n)
{
    size_t got = 0;
    while (got < n) {
        if (served == rowLength) {
            if (ended || !nextRow()) {
                ended = true;
                break;
            }
        }
        const size_t take = std::min(n - got, rowLength - served);
        std::memcpy(dst + got, previous.data() + (png ? 1 : 0) + served, take);
        served += take;
        got += take;
    }
    return got;
}

bool inflateData(const std::string& in, std::string& out, uint64_t limit)
{
    out.clear();
    MemoryStream source(in);
    InflateStream inflater(source);
    // Flate data usually inflates to a few times its size; reserving that
    // much up front saves most of the copies of a growing buffer.
    out.reserve(static_cast<size_t>(std::min<uint64_t>(limit, in.size() * uint64_t(4)) + kReadStep));
    const uint64_t produced = readAllOf(inflater, out, limit);
    return inflater.complete() && produced <= limit;
}

uint64_t readAllOf(ByteStream& stage, std::string& out, uint64_t limit)
{
    uint64_t produced = 0;
    for (;;) {
        out.resize(produced + kReadStep);
        const size_t made = stage.read(reinterpret_cast<uint8_t*>(&out[produced]), kReadStep);
        produced += made;
        if (made < kReadStep || produced > limit)
            break;
    }
    out.resize(produced);
    return produced;
}

void unfilterPngRow(int type, uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp)
{
    if (type == 2) {
        for (size_t i = 0; i < n; ++i)
            cur[i] = uint8_t(cur[i] + prev[i]);
        return;
    }
    if (type != 1 && type != 3 && type != 4)
        return; // 0 and unknown types leave the bytes as stored
    // Without a left neighbour (a = c = 0) Average adds half the byte above
    // and Paeth picks the byte above.
    for (size_t i = 0; i < std::min(bpp, n); ++i)
        cur[i] = uint8_t(cur[i] + (type == 3 ? prev[i] >> 1 : type == 4 ? prev[i] : 0));
    if (n <= bpp)
        return;
    unfilterTail(type, cur, prev, unfilterFast(type, cur, prev, n, bpp), n, bpp);
}

bool undoPngPredictor(std::string& data, int colors, int bitsPerComponent, int columns)
{
    MemoryStream source(data);
    PredictorStream rows(source, PredictorParms{12, colors, bitsPerComponent, columns}, true);
    std::string out;
    uint8_t piece[4096];
    for (size_t got; (got = rows.read(piece, sizeof piece)) > 0;)
        out.append(reinterpret_cast<const char*>(piece), got);
    if (rows.failed())
        return false;
    data = std::move(out);
    return true;
}

} // namespace LpPdf
