#include "app/PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

void putBe32(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

bool writeChunk(const PngSink& sink, const char type[4], const uint8_t* data, size_t size)
{
    std::vector<uint8_t> head;
    putBe32(head, uint32_t(size));
    head.insert(head.end(), type, type + 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
    if (size > 0)
        crc = crc32_z(crc, data, size);
    std::vector<uint8_t> tail;
    putBe32(tail, uint32_t(crc));
    return sink(head.data(), head.size()) && (size == 0 || sink(data, size)) && sink(tail.data(), tail.size());
}

uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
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

// Filters the strip's rows and deflates them as raw deflate data that ends on
// a byte boundary without a final block (the last strip ends the stream), so
// the strips can simply be written one after another.
bool compressStrip(Job& job, int index, Strip& strip)
{
    const size_t rowBytes = size_t(job.width) * kBytesPerPixel;
    const int first = index * job.stripRows;
    const int last = std::min(job.height, first + job.stripRows);
    const bool finalStrip = last == job.height;

    // The row above the image is all zeros, as the filter definition has it.
    std::vector<uint8_t> prior(rowBytes, 0), cur(rowBytes);
    std::vector<uint8_t> filtered(size_t(last - first) * (rowBytes + 1));
    if (first > 0)
        (*job.rows)(first - 1, prior.data());
    for (int y = first; y < last; ++y) {
        (*job.rows)(y, cur.data());
        filterRow(cur.data(), prior.data(), rowBytes, filtered.data() + size_t(y - first) * (rowBytes + 1));
        prior.swap(cur);
    }

    strip.rawBytes = filtered.size();
    strip.adler = adler32_z(1L, filtered.data(), filtered.size());

    z_stream zs{};
    if (deflateInit2(&zs, kLevel, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
        return false;
    strip.deflated.resize(deflateBound(&zs, uLong(filtered.size())) + 16);
    zs.next_in = filtered.data();
    zs.avail_in = uInt(filtered.size());
    zs.next_out = strip.deflated.data();
    zs.avail_out = uInt(strip.deflated.size());
    const int rc = deflate(&zs, finalStrip ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = finalStrip ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_in == 0;
    strip.deflated.resize(zs.total_out);
    deflateEnd(&zs);
    return ok;
}

void compressLoop(Job& job)
{
    for (;;) {
        if (job.stop.load())
            return;
        const int i = job.next.fetch_add(1);
        if (i >= job.stripCount)
            return;
        Strip& strip = job.strips[size_t(i)];
        bool ok = false;
        try {
            ok = compressStrip(job, i, strip);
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

bool writeStrips(Job& job, const PngSink& sink)
{
    uLong adler = 1;
    for (int i = 0; i < job.stripCount; ++i) {
        Strip& strip = job.strips[size_t(i)];
        {
            std::unique_lock<std::mutex> lock(job.mutex);
            job.ready.wait(lock, [&] { return strip.done; });
        }
        if (!strip.ok)
            return false;
        std::vector<uint8_t> data;
        if (i == 0) {
            // zlib header: deflate, 32 KiB window, no preset dictionary.
            data = {0x78, 0x01};
        }
        data.insert(data.end(), strip.deflated.begin(), strip.deflated.end());
        adler = adler32_combine(adler, strip.adler, z_off_t(strip.rawBytes));
        if (i + 1 == job.stripCount)
            putBe32(data, uint32_t(adler));
        std::vector<uint8_t>().swap(strip.deflated);
        if (!writeChunk(sink, "IDAT", data.data(), data.size()))
            return false;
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
    std::vector<uint8_t> ihdr;
    putBe32(ihdr, uint32_t(width));
    putBe32(ihdr, uint32_t(height));
    // 8 bits per sample, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    if (!sink(kSignature, sizeof kSignature) || !writeChunk(sink, "IHDR", ihdr.data(), ihdr.size()))
        return false;

    Job job;
    job.width = width;
    job.height = height;
    job.rows = &rows;
    job.stripRows = options.stripRows > 0 ? options.stripRows
                                          : int(std::max<int64_t>(1, std::min<int64_t>(height, kStripBytes / rowBytes)));
    job.stripCount = int((int64_t(height) + job.stripRows - 1) / job.stripRows);
    job.strips.resize(size_t(job.stripCount));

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
    return ok && writeChunk(sink, "IEND", nullptr, 0);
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
