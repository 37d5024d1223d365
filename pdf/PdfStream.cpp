#include "pdf/PdfDoc.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace LpPdf {

namespace {

// Without a usable Length the data ends at "endstream": 1 MiB windows, each
// overlapping the last by 16 bytes so a keyword cut at the boundary is seen;
// 256 windows cover streams up to about 256 MiB.
constexpr uint64_t kScanWindow = 1048576;
constexpr uint64_t kScanOverlap = 16;
constexpr int kMaxScanWindows = 256;
// inflate is offered 64 KiB of output at a time.
constexpr size_t kInflateStep = 65536;
// zlib counts input in 32 bits; larger inputs are offered piece by piece.
constexpr uint64_t kInflateInputPiece = uint64_t(1) << 30;
// What inflatePass reports when zlib could not even start.
constexpr int kInflateInitFailed = -1000;

// One inflate pass with the given window bits. Returns zlib's last result.
int inflatePass(const std::string& in, std::string& out, uint64_t limit, int windowBits)
{
    out.clear();
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return kInflateInitFailed;
    const unsigned char* nextIn = reinterpret_cast<const unsigned char*>(in.data());
    uint64_t unfed = in.size();
    uint64_t produced = 0;
    int ret = Z_OK;
    try {
        // Flate data usually inflates to a few times its size; reserving that
        // much up front saves most of the copies of a growing buffer.
        out.reserve(static_cast<size_t>(std::min<uint64_t>(limit, in.size() * uint64_t(4)) + kInflateStep));
        for (;;) {
            if (zs.avail_in == 0 && unfed > 0) {
                const uint64_t piece = std::min(unfed, kInflateInputPiece);
                zs.next_in = const_cast<Bytef*>(nextIn);
                zs.avail_in = static_cast<uInt>(piece);
                nextIn += piece;
                unfed -= piece;
            }
            out.resize(produced + kInflateStep);
            zs.next_out = reinterpret_cast<Bytef*>(&out[produced]);
            zs.avail_out = static_cast<uInt>(kInflateStep);
            ret = inflate(&zs, Z_NO_FLUSH);
            const uint64_t made = kInflateStep - zs.avail_out;
            produced += made;
            const bool inputLeft = zs.avail_in > 0 || unfed > 0;
            if (ret != Z_OK || produced > limit || (made == 0 && !inputLeft))
                break;
        }
    } catch (const std::exception&) {
        ret = Z_MEM_ERROR;
    }
    out.resize(produced);
    inflateEnd(&zs);
    return ret;
}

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

} // namespace

bool PdfDoc::streamExtent(const PdfObject& stream, uint64_t& start, uint64_t& length)
{
    if (!stream.isStream)
        return false;
    start = stream.streamPos;
    const PdfObject* len = resolve(stream.get("Length"));
    if (len && len->kind == Number && len->number >= 0) {
        length = toUInt64(len->number);
        return true;
    }
    uint64_t winStart = start;
    for (int i = 0; i < kMaxScanWindows; ++i) {
        std::string win;
        if (!file->readAt(winStart, kScanWindow, win))
            return false;
        if (win.size() >= 9) {
            const size_t at = win.find("endstream");
            if (at != std::string::npos) {
                length = winStart + at - start;
                return true;
            }
        }
        winStart += win.size() > kScanOverlap ? win.size() - kScanOverlap : win.size();
    }
    return false;
}

void PdfDoc::filterList(const PdfObject& stream, std::vector<std::string>& names,
                        std::vector<const PdfObject*>& parms)
{
    names.clear();
    parms.clear();
    const PdfObject* filter = resolve(stream.get("Filter"));
    const PdfObject* decodeParms = resolve(stream.get("DecodeParms"));
    if (!decodeParms)
        decodeParms = resolve(stream.get("DP"));
    if (!filter)
        return;
    if (filter->kind == Name) {
        names.push_back(filter->text);
        parms.push_back(decodeParms && decodeParms->kind == Dict ? decodeParms : nullptr);
        return;
    }
    if (filter->kind != Array)
        return;
    for (size_t i = 0; i < filter->items.size(); ++i) {
        const PdfObject* element = resolve(&filter->items[i]);
        names.push_back(element && element->kind == Name ? element->text : std::string());
        const PdfObject* p = nullptr;
        if (decodeParms && decodeParms->kind == Array && decodeParms->items.size() > i) {
            p = resolve(&decodeParms->items[i]);
            if (p && p->kind != Dict)
                p = nullptr;
        }
        parms.push_back(p);
    }
}

bool PdfDoc::decodeStream(const PdfObject& stream, std::string& out)
{
    out.clear();
    try {
        uint64_t start = 0;
        uint64_t length = 0;
        if (!streamExtent(stream, start, length))
            return false;
        std::string current;
        if (length != 0 && !file->readAt(start, length, current))
            return false;
        std::vector<std::string> names;
        std::vector<const PdfObject*> parms;
        filterList(stream, names, parms);
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != "FlateDecode" && names[i] != "Fl")
                return false;
            std::string inflated;
            if (!inflateData(current, inflated, kInflateLimit)) {
                out = std::move(inflated);
                return false;
            }
            current = std::move(inflated);
            if (!parms[i])
                continue;
            const PdfObject& p = *parms[i];
            if (toInt32(numberOf(this, p.get("Predictor"), 1)) >= 10) {
                const int colors = toInt32(numberOf(this, p.get("Colors"), 1));
                const int bits = toInt32(numberOf(this, p.get("BitsPerComponent"), 8));
                const int columns = toInt32(numberOf(this, p.get("Columns"), 1));
                if (!undoPngPredictor(current, colors, bits, columns))
                    return false;
            }
        }
        out = std::move(current);
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

bool inflateData(const std::string& in, std::string& out, uint64_t limit)
{
    // Window bits 47: zlib or gzip header, detected; -15: raw deflate, which
    // some writers produce without any header.
    const int first = inflatePass(in, out, limit, 47);
    if (first == Z_STREAM_END)
        return true;
    if (first == kInflateInitFailed || !out.empty())
        return false;
    return inflatePass(in, out, limit, -15) == Z_STREAM_END;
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
    // Exact arithmetic: hostile parameters must not wrap into a short row.
    const int64_t bitsPerPixel = int64_t(colors) * bitsPerComponent;
    const __int128 rowBytes = (static_cast<__int128>(bitsPerPixel) * columns + 7) / 8;
    if (rowBytes <= 0)
        return false;
    if (rowBytes + 1 > static_cast<__int128>(data.size())) {
        data.clear();
        return true;
    }
    const size_t rowLen = static_cast<size_t>(rowBytes);
    const size_t bpp = static_cast<size_t>(std::max<int64_t>(1, bitsPerPixel / 8));
    const size_t rows = data.size() / (rowLen + 1);
    unsigned char* d = reinterpret_cast<unsigned char*>(&data[0]);
    for (size_t r = 0; r < rows; ++r)
        if (d[r * (rowLen + 1)] > 4)
            return false;

    // Rows are decoded in place: row r's bytes move down by r + 1, over type
    // bytes already read, and then have their filter undone against the row
    // before.
    const std::string zeros(rowLen, '\0');
    const unsigned char* prev = reinterpret_cast<const unsigned char*>(zeros.data());
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char type = d[r * (rowLen + 1)];
        unsigned char* dst = d + r * rowLen;
        std::memmove(dst, d + r * (rowLen + 1) + 1, rowLen);
        unfilterPngRow(type, dst, prev, rowLen, bpp);
        prev = dst;
    }
    data.resize(rows * rowLen);
    return true;
}

} // namespace LpPdf
