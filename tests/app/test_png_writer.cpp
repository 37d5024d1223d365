// The PNG writer: every file must decode to exactly the pixels it was given,
// read by the toolkit and by a decoder written here over zlib's own inflate,
// whatever the size and however the rows fall into strips.

#include "app/PngWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <QSysInfo>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// rgb holds three bytes a pixel, row after row from the top, without padding between rows.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Flat areas, hard edges and noise, so every Paeth branch and both long and
// short runs occur.
Picture makePicture(int width, int height)
{
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3)};
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The fixed seed gives the same picture in every run. It advances on flat pixels too,
            // and the multiplication wraps at 32 bits.
            seed = seed * 1103515245u + 12345u;
            uint8_t* px = &p.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            // Blocks 5 wide and 3 high, every third one flat along a row: x 0 to 4 is flat in the
            // top rows, x 5 to 14 is not, and x 15 is flat again.
            const bool flat = (x / 5 + y / 3) % 3 == 0;
            px[0] = flat ? 255 : uint8_t(seed >> 24);
            px[1] = flat ? 255 : uint8_t(x * 7 + y);
            px[2] = flat ? 0 : uint8_t(seed >> 16);
        }
    return p;
}

Lp::PngRowSource rowsOf(const Picture& p)
{
    // Holds p by reference, so the picture must outlive the returned source. Nothing is kept
    // between calls, so rows may be asked for in any order.
    return [&p](int y, uint8_t* rgb) {
        const size_t n = size_t(p.width) * 3;
        std::copy(p.rgb.begin() + long(y * n), p.rgb.begin() + long((y + 1) * n), rgb);
    };
}

// Returns whatever reached the sink, even when the write failed; only ok tells the two apart.
std::vector<uint8_t> writeToMemory(const Picture& p, const Lp::PngWriteOptions& options, bool* ok = nullptr)
{
    std::vector<uint8_t> out;
    const bool written = Lp::writePngRgb(p.width, p.height, rowsOf(p), [&out](const uint8_t* b, size_t n) {
        out.insert(out.end(), b, b + n);
        return true;
    }, options);
    if (ok)
        *ok = written;
    return out;
}

uint32_t be32(const uint8_t* b)
{
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // The order of the comparisons settles ties: a before b before c. The decoder must choose as
    // the encoder did, or each later pixel built on this one goes wrong too. For a = 10, b = 20, c
    // = 12, p is 18 and the distances are 8, 2 and 6, so b is taken.
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Checks the chunk layout and CRCs, inflates the IDAT data with zlib (which
// also checks the Adler-32) and undoes the row filters. Empty on any fault;
// why goes to `fault`.
std::vector<uint8_t> decodeHere(const std::vector<uint8_t>& png, int& width, int& height, std::string& fault)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < 8 || !std::equal(kSignature, kSignature + 8, png.begin())) {
        fault = "signature";
        return {};
    }
    std::vector<std::string> order;
    std::vector<uint8_t> idat;
    for (size_t at = 8; at < png.size();) {
        // Twelve bytes are the least a chunk takes: length, type and CRC of four bytes each,
        // around no data.
        if (png.size() - at < 12) {
            fault = "chunk cut off";
            return {};
        }
        const uint32_t length = be32(&png[at]);
        // The check above keeps this subtraction from going below zero, and no sum with an
        // untrusted length can wrap.
        if (png.size() - at - 12 < length) {
            fault = "chunk length";
            return {};
        }
        const std::string type(png.begin() + long(at + 4), png.begin() + long(at + 8));
        const uint8_t* data = &png[at + 8];
        // The CRC covers the type and the data but not the length field, hence the start at at + 4
        // and the four extra bytes.
        if (crc32(0L, &png[at + 4], length + 4) != be32(data + length)) {
            fault = "crc of " + type;
            return {};
        }
        if (type == "IHDR") {
            const std::vector<uint8_t> rest(data + 8, data + 13);
            // Eight bits a channel, RGB without alpha, not interlaced: the pixel loop below relies
            // on exactly this layout.
            if (length != 13 || rest != std::vector<uint8_t>{8, 2, 0, 0, 0}) {
                fault = "IHDR fields";
                return {};
            }
            width = int(be32(data));
            height = int(be32(data + 4));
        }
        if (type == "IDAT")
            idat.insert(idat.end(), data, data + length);
        // Neighbouring chunks of one type count once, so the image data may be split over many
        // IDATs, while a chunk of another type between them shows up in the order.
        if (order.empty() || order.back() != type)
            order.push_back(type);
        at += 12 + length;
    }
    if (order != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) {
        fault = "chunk order";
        return {};
    }

    const size_t stride = size_t(width) * 3 + 1;
    // Each row has a filter byte before its pixels. The one spare byte at the end reveals a stream
    // that is too long: a 7 x 5 picture must give 22 * 5 = 110 bytes, and a 111th makes produced
    // differ.
    std::vector<uint8_t> raw(stride * size_t(height) + 1);
    z_stream zs{};
    inflateInit(&zs);
    zs.next_in = idat.data();
    zs.avail_in = uInt(idat.size());
    zs.next_out = raw.data();
    zs.avail_out = uInt(raw.size());
    const int rc = inflate(&zs, Z_FINISH);
    const size_t produced = zs.total_out;
    const bool allRead = zs.avail_in == 0;
    inflateEnd(&zs);
    // Bytes left over in the IDAT data after the end of the zlib stream count as a fault as well.
    if (rc != Z_STREAM_END || !allRead || produced != raw.size() - 1) {
        fault = "inflate rc " + std::to_string(rc) + ", " + std::to_string(produced) + " bytes";
        return {};
    }

    std::vector<uint8_t> pixels(size_t(width) * 3 * size_t(height));
    const size_t n = size_t(width) * 3;
    for (int y = 0; y < height; ++y) {
        const uint8_t type = raw[size_t(y) * stride];
        const uint8_t* in = &raw[size_t(y) * stride + 1];
        uint8_t* cur = &pixels[size_t(y) * n];
        // Neighbours are taken from the rows already rebuilt, not from the filtered bytes, so rows
        // must be undone from the top down.
        const uint8_t* up = y > 0 ? cur - n : nullptr;
        for (size_t i = 0; i < n; ++i) {
            // Three bytes back is the same channel of the pixel to the left; outside the picture a
            // neighbour counts as 0.
            const int a = i >= 3 ? cur[i - 3] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= 3 ? up[i - 3] : 0;
            // Indexed by the filter type. The average is taken in int, so 200 and 100 give 150; a
            // sum cut to eight bits would give 22.
            const int predict[5] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
            if (type > 4) {
                fault = "filter type";
                return {};
            }
            // The sum wraps at 256 as the filter's difference did: 250 + 10 becomes 4.
            cur[i] = uint8_t(in[i] + predict[type]);
        }
    }
    return pixels;
}

TEST(PngWriter, DecodesToTheSamePixelsHereAndInTheToolkit)
{
    struct Row {
        const char* name;
        int width, height;
        // Rows in a strip, then threads. 37 rows in strips of 4 make nine full strips and one of a
        // single row; empty braces keep the defaults.
        Lp::PngWriteOptions options;
    } rows[] = {
        {"odd width", 7, 5, {}},
        {"one row", 13, 1, {}},
        {"one column", 1, 9, {}},
        {"one pixel", 1, 1, {}},
        {"taller than a strip, last strip short", 5, 37, {4, 3}},
        {"strip of one row", 3, 6, {1, 2}},
        {"more threads than strips", 9, 4, {2, 8}},
        {"one thread", 11, 20, {3, 1}},
        {"default strips over a page-sized row", 1501, 700, {}},
    };
    for (const Row& r : rows) {
        const Picture p = makePicture(r.width, r.height);
        bool ok = false;
        const std::vector<uint8_t> png = writeToMemory(p, r.options, &ok);
        ASSERT_TRUE(ok) << r.name;

        int width = 0, height = 0;
        std::string fault;
        const std::vector<uint8_t> pixels = decodeHere(png, width, height, fault);
        EXPECT_EQ(fault, "") << r.name;
        EXPECT_EQ(width, r.width) << r.name;
        EXPECT_EQ(height, r.height) << r.name;
        EXPECT_TRUE(pixels == p.rgb) << r.name;

        const QImage image = QImage::fromData(png.data(), int(png.size()), "PNG");
        // Stops here on a wrong size, because the loop below reads pixels up to the expected width
        // and height; data the toolkit cannot load gives a null image of size 0 x 0.
        ASSERT_EQ(image.size(), QSize(r.width, r.height)) << r.name;
        EXPECT_FALSE(image.hasAlphaChannel()) << r.name;
        // Counted rather than checked one by one, so a broken large picture gives one message
        // instead of up to a million.
        int wrong = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const uint8_t* px = &p.rgb[(size_t(y) * size_t(r.width) + size_t(x)) * 3];
                wrong += image.pixel(x, y) != qRgb(px[0], px[1], px[2]);
            }
        EXPECT_EQ(wrong, 0) << r.name;
    }
}

TEST(PngWriter, StripingDoesNotChangeThePixels)
{
    const Picture p = makePicture(17, 23);
    // All 23 rows in one strip on one thread, as the reference. Decoded pixels are compared, not
    // file bytes, since the compressed data may differ with the strips.
    const std::vector<uint8_t> whole = writeToMemory(p, {23, 1});
    for (int stripRows : {1, 2, 5, 22}) {
        int width = 0, height = 0;
        std::string fault;
        EXPECT_EQ(decodeHere(whole, width, height, fault), decodeHere(writeToMemory(p, {stripRows, 2}), width, height, fault))
            << stripRows << " " << fault;
    }
}

TEST(PngWriter, FailuresAreReported)
{
    const Picture p = makePicture(40, 30);
    // Written with the same options as the limited runs below, because the limits are measured
    // against this length.
    const size_t full = writeToMemory(p, {3, 2}).size();
    // A sink that takes only so many bytes: in the signature, in IHDR, inside
    // the image data, before IEND.
    for (size_t limit : {size_t(0), size_t(10), full / 2, full - 12}) {
        size_t taken = 0;
        const bool ok = Lp::writePngRgb(p.width, p.height, rowsOf(p), [&taken, limit](const uint8_t*, size_t n) {
            taken += n;
            // taken only grows, so once the limit is passed every later write is refused too.
            return taken <= limit;
        }, {3, 2});
        EXPECT_FALSE(ok) << limit;
    }

    // Fails the test if a row is asked for before the size is refused; the sink accepts
    // everything, so the size alone can cause the failure.
    const auto noRows = [](int, uint8_t*) { ADD_FAILURE() << "no row should be read"; };
    const auto anySink = [](const uint8_t*, size_t) { return true; };
    EXPECT_FALSE(Lp::writePngRgb(0, 5, noRows, anySink));
    EXPECT_FALSE(Lp::writePngRgb(5, 0, noRows, anySink));
    EXPECT_FALSE(Lp::writePngRgb(-3, 5, noRows, anySink));

    EXPECT_FALSE(Lp::writePngRgbFile("/nonexistent-folder/page.png", p.width, p.height, rowsOf(p)));
}

TEST(PngWriter, FullDiskIsReported)
{
    // Wine opens the host's /dev/full for a Windows program but reports its
    // writes as done; Windows has no such device.
    if (QSysInfo::kernelType() == QLatin1String("winnt"))
        GTEST_SKIP() << "no device that is always full on Windows";
    const Picture p = makePicture(40, 30);
    // Opening the device works while writes to it fail for lack of space. Where it does not exist,
    // fopen fails and nothing is checked.
    if (std::FILE* full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        // A file this small can fit in an output buffer, so the error may first appear on flushing
        // or closing, and must still be returned.
        EXPECT_FALSE(Lp::writePngRgbFile("/dev/full", p.width, p.height, rowsOf(p)));
    }
}

} // namespace
