#include "app/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <thread>
#include <vector>

namespace Lp {

namespace {

constexpr int kBytesPerPixel = 3;
// About this many raw bytes per strip: large enough that restarting the
// deflate window costs nothing measurable, small enough to give every core
// several strips of a 2000-pixel page.
constexpr int64_t kStripBytes = int64_t(1) << 20;
// Past this many threads compression is bound by memory bandwidth.
constexpr unsigned kMaxThreads = 16;
// Filtered rows of a rendered page are mostly zeros and runs; run-length
// matching finds nearly all a full search would, several times faster, and
// with it the level makes little difference.
constexpr int kLevel = 1;

struct Piece {
    const uint8_t* data;
    size_t size;
};

// One chunk whose data is the pieces one after another.
bool writeChunk(const PngSink& sink, const char type[4], std::initializer_list<Piece> pieces)
{
    size_t size = 0;
    for (const Piece& p : pieces)
        size += p.size;
    uint8_t head[8];
    for (int i = 0; i < 4; ++i)
        head[i] = uint8_t(size >> (24 - 8 * i));
    std::copy(type, type + 4, head + 4);
    uLong crc = crc32(0L, head + 4, 4);
    if (!sink(head, sizeof head))
        return false;
    for (const Piece& p : pieces) {
        if (p.size == 0)
            continue;
        crc = crc32_z(crc, p.data, p.size);
        if (!sink(p.data, p.size))
            return false;
    }
    const uint8_t tail[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
    return sink(tail, sizeof tail);
}

// The predictor of the Paeth filter, written without branches over the raw
// bytes (no loop-carried dependency) so the compiler can vectorise the row.
inline uint8_t paeth(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    const int bc = pb <= pc ? b : c;
    return uint8_t(pa <= pb && pa <= pc ? a : bc);
}

// Every row gets the Paeth filter. Trying all five filters per row costs five
// passes for a few per cent of size; on rendered pages (photographs, flat
// fills, antialiased edges) Paeth with run-length deflate gives files about
// as small as the toolkit's adaptive choice at a fraction of the time.
constexpr uint8_t kPaethFilter = 4;

// Writes the filter type byte and the filtered row to out (rowBytes + 1 bytes).
void filterRow(const uint8_t* cur, const uint8_t* prior, size_t rowBytes, uint8_t* out)
{
    out[0] = kPaethFilter;
    uint8_t* d = out + 1;
    const size_t bpp = std::min<size_t>(kBytesPerPixel, rowBytes);
    for (size_t i = 0; i < bpp; ++i)
        d[i] = uint8_t(cur[i] - prior[i]);
    for (size_t i = bpp; i < rowBytes; ++i)
        d[i] = uint8_t(cur[i] - paeth(cur[i - bpp], prior[i], prior[i - bpp]));
}

struct Strip {
    std::vector<uint8_t> deflated;
    uLong adler = 1;
    uint64_t rawBytes = 0;
    bool done = false;
    bool ok = false;
};

struct Job {
    int width = 0;
    int height = 0;
    int stripRows = 0;
    int stripCount = 0;
    const PngRowSource* rows = nullptr;
    std::vector<Strip> strips;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable ready;
};

// zlib counts bytes in 32 bits per call; larger buffers go in pieces.
constexpr size_t kZlibPiece = size_t(1) << 30;

// One thread's buffers and compressor, kept from strip to strip: fresh
// megabyte buffers per strip cost more in page faults than the filtering.
struct Scratch {
    std::vector<uint8_t> prior, cur, filtered, out;
    z_stream zs{};
    bool zsReady = false;
    ~Scratch()
    {
        if (zsReady)
            deflateEnd(&zs);
    }
};

// Deflates data as raw deflate data. A strip that is not the last ends with
// a sync flush: on a byte boundary, without a final block, so the strips can
// simply be written one after another; the last one ends the stream.
bool deflateStrip(Scratch& s, const uint8_t* data, size_t size, bool finalStrip, std::vector<uint8_t>& result)
{
    if (!s.zsReady) {
        if (deflateInit2(&s.zs, kLevel, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
            return false;
        s.zsReady = true;
    } else if (deflateReset(&s.zs) != Z_OK) {
        return false;
    }
    z_stream& zs = s.zs;
    size_t inLeft = size, produced = 0;
    zs.avail_in = 0;
    for (;;) {
        if (zs.avail_in == 0 && inLeft > 0) {
            const size_t take = std::min(inLeft, kZlibPiece);
            zs.next_in = const_cast<Bytef*>(data + (size - inLeft));
            zs.avail_in = uInt(take);
            inLeft -= take;
        }
        const int flush = inLeft > 0 ? Z_NO_FLUSH : finalStrip ? Z_FINISH : Z_SYNC_FLUSH;
        if (s.out.size() - produced < 4096)
            s.out.resize(s.out.size() + std::max<size_t>(s.out.size() / 2, size / 2 + 65536));
        zs.next_out = s.out.data() + produced;
        zs.avail_out = uInt(std::min(s.out.size() - produced, kZlibPiece));
        const uInt room = zs.avail_out;
        const int rc = deflate(&zs, flush);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_ERROR)
            return false;
        if (rc == Z_STREAM_END)
            break;
        // A flush is complete once deflate leaves output room unused.
        if (flush == Z_SYNC_FLUSH && zs.avail_in == 0 && zs.avail_out > 0)
            break;
    }
    result.assign(s.out.begin(), s.out.begin() + long(produced));
    return true;
}

bool compressStrip(Job& job, int index, Strip& strip, Scratch& s)
{
    const size_t rowBytes = size_t(job.width) * kBytesPerPixel;
    const int first = index * job.stripRows;
    const int last = std::min(job.height, first + job.stripRows);

    s.cur.resize(rowBytes);
    s.prior.resize(rowBytes);
    if (first > 0)
        (*job.rows)(first - 1, s.prior.data());
    else // the row above the image is all zeros, as the filter definition has it
        std::fill(s.prior.begin(), s.prior.end(), 0);
    s.filtered.resize(size_t(last - first) * (rowBytes + 1));
    for (int y = first; y < last; ++y) {
        (*job.rows)(y, s.cur.data());
        filterRow(s.cur.data(), s.prior.data(), rowBytes, s.filtered.data() + size_t(y - first) * (rowBytes + 1));
        s.prior.swap(s.cur);
    }
    strip.rawBytes = s.filtered.size();
    strip.adler = adler32_z(1L, s.filtered.data(), s.filtered.size());
    return deflateStrip(s, s.filtered.data(), s.filtered.size(), last == job.height, strip.deflated);
}

void compressLoop(Job& job)
{
    Scratch scratch;
    for (;;) {
        if (job.stop.load())
            return;
        const int i = job.next.fetch_add(1);
        if (i >= job.stripCount)
            return;
        Strip& strip = job.strips[size_t(i)];
        bool ok = false;
        try {
            ok = compressStrip(job, i, strip, scratch);
        } catch (...) {
            // Out of memory for a strip: the write fails, the program goes on.
        }
        {
            std::lock_guard<std::mutex> lock(job.mutex);
            strip.ok = ok;
            strip.done = true;
        }
        job.ready.notify_all();
    }
}

// The strips in row order as IDAT chunks of at most kZlibPiece bytes, behind
// the zlib header and ahead of the Adler-32 of all filtered bytes.
bool writeStrips(Job& job, const PngSink& sink)
{
    // Deflate, 32 KiB window, no preset dictionary; the level hint says "fastest".
    static const uint8_t kZlibHeader[2] = {0x78, 0x01};
    uLong adler = 1;
    for (int i = 0; i < job.stripCount; ++i) {
        Strip& strip = job.strips[size_t(i)];
        {
            std::unique_lock<std::mutex> lock(job.mutex);
            job.ready.wait(lock, [&] { return strip.done; });
        }
        if (!strip.ok)
            return false;
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.rawBytes));
        const bool lastStrip = i + 1 == job.stripCount;
        const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
        const std::vector<uint8_t>& body = strip.deflated;
        size_t at = 0;
        do {
            const size_t take = std::min(body.size() - at, kZlibPiece);
            const bool firstPiece = i == 0 && at == 0;
            const bool lastPiece = lastStrip && at + take == body.size();
            if (!writeChunk(sink, "IDAT",
                            {{kZlibHeader, firstPiece ? sizeof kZlibHeader : 0},
                             {body.data() + at, take},
                             {trailer, lastPiece ? sizeof trailer : 0}}))
                return false;
            at += take;
        } while (at < body.size());
        std::vector<uint8_t>().swap(strip.deflated);
    }
    return true;
}

} // namespace

bool writePngRgb(int width, int height, const PngRowSource& rows, const PngSink& sink,
                 const PngWriteOptions& options)
{
    if (width < 1 || height < 1 || !rows || !sink)
        return false;
    const int64_t rowBytes = int64_t(width) * kBytesPerPixel + 1;

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Width and height, then 8 bits per sample, colour type 2 (RGB), deflate,
    // adaptive filtering, no interlace.
    const uint8_t ihdr[13] = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                              uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height),
                              8, 2, 0, 0, 0};
    if (!sink(kSignature, sizeof kSignature) || !writeChunk(sink, "IHDR", {{ihdr, sizeof ihdr}}))
        return false;

    Job job;
    job.width = width;
    job.height = height;
    job.rows = &rows;
    job.stripRows = options.stripRows > 0 ? options.stripRows
                                          : int(std::max<int64_t>(1, std::min<int64_t>(height, kStripBytes / rowBytes)));
    job.stripCount = int((int64_t(height) + job.stripRows - 1) / job.stripRows);
    try {
        job.strips.resize(size_t(job.stripCount));
    } catch (...) {
        return false; // out of memory: no failure leaves the writer as an exception
    }

    const unsigned cores = options.threads > 0 ? unsigned(options.threads) : std::thread::hardware_concurrency();
    const unsigned threadCount = std::min({std::max(1u, cores), kMaxThreads, unsigned(job.stripCount)});
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threadCount; ++t) {
        try {
            pool.emplace_back([&job] { compressLoop(job); });
        } catch (...) {
            break; // the threads already running share the strips
        }
    }
    bool ok;
    if (pool.empty()) {
        compressLoop(job);
        ok = writeStrips(job, sink);
    } else {
        try {
            ok = writeStrips(job, sink);
        } catch (...) {
            ok = false;
        }
        job.stop = true;
        for (std::thread& t : pool)
            t.join();
    }
    return ok && writeChunk(sink, "IEND", {});
}

bool writePngRgbFile(const std::string& path, int width, int height, const PngRowSource& rows,
                     const PngWriteOptions& options)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = writePngRgb(
        width, height, rows, [f](const uint8_t* bytes, size_t size) { return std::fwrite(bytes, 1, size, f) == size; },
        options);
    const bool closed = std::fclose(f) == 0;
    return written && closed;
}

} // namespace Lp
