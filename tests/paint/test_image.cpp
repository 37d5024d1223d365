// Image jobs: made from small generated files, decoded, checked pixel by pixel.

#include "paint/Image.h"
#include "paint/Jpeg.h"
#include "tests/common/OpenDoc.h"
#include "tests/common/PdfBuilder.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <system_error>

#include <cstdio>
#include <jpeglib.h>

using namespace LpPdf;

namespace {

// A document holding one image XObject (object 10) and any extra objects.
std::string imageFileBytes(const std::string& dict, const std::string& data, const std::map<int, std::string>& extra)
{
    // The page tree has no kids because the tests make their jobs straight from object 10, so no
    // page is needed. Numbers 1, 2 and 10 are taken; extra objects use others, such as 11 and 12.
    TestPdf::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The dictionary goes in without its closing brackets, since the builder still has to add
    // Length. Extra objects are different: each body must be complete, with its own brackets,
    // Length and stream keywords.
    b.addStream(10, "<< /Type /XObject /Subtype /Image " + dict, data);
    for (const auto& [num, body] : extra)
        b.add(num, body);
    return b.build();
}

// That document open.
struct ImageFile : TestPdf::OpenDoc {
    ImageFile(const std::string& dict, const std::string& data, const std::map<int, std::string>& extra = {})
        : OpenDoc(imageFileBytes(dict, data, extra))
    {
        // An EXPECT is used because the ASSERT macros return from the function, which a
        // constructor does not allow. A file that does not open is recorded as a failure and the
        // test carries on.
        EXPECT_TRUE(ok) << error;
    }

    // The two bounds are the placement size. At 1000 they exceed most images here, so pixels come
    // out one for one unless a test passes less. num picks another image object from the same
    // file.
    ImgJobPtr job(int maxWidth = 1000, int maxHeight = 1000, int num = 10)
    {
        // The role asked for is ColorImage even for stencils; an ImageMask entry in the dictionary
        // turns the job into a StencilMask. The final 0 is the nesting depth, and a depth of 3
        // gives an empty job.
        return makeImageJob(doc.get(), doc->getObject(num), maxWidth, maxHeight, ImageRole::ColorImage, 0);
    }

    // What a worker thread does with one job.
    ImgJobPtr decoded(int maxWidth = 1000, int maxHeight = 1000)
    {
        // The shared job stays owned here while runImageJobs works on the raw pointer. That call
        // returns once the job has been handled, so tests can read the result at once.
        ImgJobPtr j = job(maxWidth, maxHeight);
        runImageJobs(file, {j.get()});
        return j;
    }
};

// A stream's bytes with a stream-safe binary payload: the file helper writes
// them verbatim, Length is computed.
std::string bytes(std::initializer_list<int> values)
{
    // Taking a list of ints lets zero bytes into the payload, where a string made from a plain
    // literal would stop at the first one. Values from 128 up may turn negative as char, so code
    // reading them back casts to uint8_t first.
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

// Alpha bytes for Alpha8 rasters, 0xAARRGGBB otherwise; row by row.
std::vector<uint32_t> pixelsOf(const QImage& image)
{
    // The two kinds of raster give different numbers: an opaque stencil pixel is 255, an opaque
    // black colour pixel 0xFF000000. A null image has no rows and gives an empty list, which then
    // fails the comparison instead of crashing.
    std::vector<uint32_t> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            out.push_back(image.format() == QImage::Format_Alpha8 ? image.constScanLine(y)[x]
                                                                   : image.pixel(x, y));
    return out;
}

// An opaque pixel with the same value in each channel: grey(0x80) is 0xFF808080. The value must
// lie in 0 to 255, or its bits would spill into the next channel.
constexpr uint32_t grey(int v) { return 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v); }
constexpr uint32_t rgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

std::string jpegOf(const QImage& image)
{
    QByteArray out;
    // The buffer writes into out without owning it, so out is declared first and outlives it.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // Even at quality 100 JPEG is lossy, so tests built on this compare colours with a tolerance.
    EXPECT_TRUE(image.save(&buffer, "JPEG", 100));
    // The size is passed explicitly because JPEG data contains zero bytes.
    return std::string(out.constData(), size_t(out.size()));
}

// A JPEG written by libjpeg from raw samples (components per pixel as `in`
// says), stored as `stored`, at full quality without chroma subsampling;
// adobe chooses whether the Adobe marker is written.
std::string jpegOfSamples(int width, int height, J_COLOR_SPACE in, int components, J_COLOR_SPACE stored, bool adobe,
                          const std::vector<uint8_t>& samples)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the process on a fatal error, so the arguments given
    // to this helper have to be valid.
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // With a null pointer and size 0, jpeg_mem_dest allocates the output itself and enlarges it as
    // needed. Both variables hold the final values only after jpeg_finish_compress.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = in;
    // The defaults are derived from in_color_space, so that must be set first. The calls after
    // this one replace parts of the defaults and would be lost if made earlier.
    jpeg_set_defaults(&info);
    // This sets the component count, the sampling factors and the Adobe marker flag for the stored
    // space. The loop over comp_info and the marker assignment must therefore come later, or they
    // would be overwritten.
    jpeg_set_colorspace(&info, stored);
    jpeg_set_quality(&info, 100, TRUE);
    // Factors of 1 keep a chroma sample for each pixel. Otherwise YCbCr and YCCK would be stored
    // with reduced chroma, and the fine stripes of detailed() would bleed into each other.
    for (int c = 0; c < info.num_components; ++c)
        info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    info.write_Adobe_marker = adobe ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // next_scanline moves on with each write, so it serves as row index: with 16 CMYK pixels a
        // row is 64 bytes and row 2 starts at byte 128. samples must hold width x height x
        // components bytes. The cast is needed because JSAMPROW is not const, though the
        // compressor just reads the row.
        JSAMPROW row = const_cast<uint8_t*>(&samples[size_t(info.next_scanline) * size_t(width) * size_t(components)]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last bytes and stores the final pointer and size. Destroying the
    // compressor afterwards does not release the output buffer, so it can still be copied.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    // The library allocated this buffer with malloc and leaves it to the caller, hence free and
    // not delete.
    free(out);
    return bytes;
}

// width x height pixels of one colour.
std::vector<uint8_t> flat(int width, int height, std::initializer_list<int> components)
{
    // Components are interleaved pixel by pixel, the layout jpegOfSamples expects: 16 x 8 pixels
    // of four inks make 512 bytes.
    std::vector<uint8_t> samples;
    for (int i = 0; i < width * height; ++i)
        for (int c : components)
            samples.push_back(uint8_t(c));
    return samples;
}

// PNG row filtering, forward, to feed the decoder rows of every type.
std::string pngFiltered(const std::vector<std::string>& rows, const std::vector<int>& types, size_t bpp)
{
    // Needs at least one row, rows of equal length and one type for each row. bpp is the distance
    // in bytes to the left neighbour, at least 1 and rounded up for pixels that are not whole
    // bytes.
    std::string out;
    // PNG treats the row above the first one as zeros, so Up, Average and Paeth have defined
    // neighbours there too.
    std::string prev(rows[0].size(), '\0');
    for (size_t r = 0; r < rows.size(); ++r) {
        const std::string& row = rows[r];
        // Each row is preceded by its type byte, so stored rows are one byte longer than the rows
        // the decoder yields.
        out.push_back(char(types[r]));
        for (size_t i = 0; i < row.size(); ++i) {
            const int x = uint8_t(row[i]);
            // a is the byte to the left, b the one above and c the one above left, with 0 where
            // there is no left neighbour. They are taken from the unfiltered rows because the
            // decoder predicts from bytes it has already restored.
            const int a = i >= bpp ? uint8_t(row[i - bpp]) : 0;
            const int b = uint8_t(prev[i]);
            const int c = i >= bpp ? uint8_t(prev[i - bpp]) : 0;
            int pred = 0;
            switch (types[r]) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            // The sum is formed in int before halving: 200 and 100 give 150, while a sum cut to
            // eight bits would give 22.
            case 3: pred = (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                // Ties go to a, then b, then c, and the decoder must use the same order. For a 0,
                // b 3, c 1 the estimate p is 2 and the distances are 2, 1 and 1, so b wins over c.
                pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            // Type 0 and unknown types predict 0, which leaves the bytes as they are.
            default: break;
            }
            // The difference wraps modulo 256: 5 with a prediction of 250 is stored as 11, and the
            // decoder gets 261 back, which is 5 again.
            out.push_back(char(x - pred));
        }
        prev = row;
    }
    return out;
}

// Deterministic bytes that deflate cannot squeeze much.
std::string noise(size_t n)
{
    std::string s(n, '\0');
    // A fixed seed gives the same bytes in each run, so tests can take the expected pixel straight
    // from the string by its index.
    uint32_t v = 12345;
    for (char& c : s) {
        v = v * 1103515245u + 12345u;
        // The multiplication wraps modulo 2 to the 32nd. The top byte is used because the low bits
        // of such a generator repeat after short periods, which deflate would exploit.
        c = char(v >> 24);
    }
    return s;
}

// ---------------------------------------------------------------------------
// Sample path: bit depths, Decode arrays, palettes, predictors.

struct PixelCase {
    // Cases share one test body, so the name is what tells them apart in a failure message.
    const char* name;
    std::string dict; // image dictionary entries, without Length
    std::string data;
    // Bounds of 100 leave these small images at their own size; bounds below the source size bring
    // in averaging.
    int maxWidth, maxHeight;
    // Values in the form pixelsOf returns: ARGB for colour images, plain alpha for image masks, 0
    // for transparent.
    std::vector<uint32_t> expected;
};

TEST(ImageDecode, SamplePathPixels)
{
    const std::string gray8 = "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    // Five rows, so that each PNG row type from 0 to 4 can be used once. Steep changes such as 0
    // to 255 make the byte arithmetic wrap.
    const std::vector<std::string> rgbRows = {
        bytes({10, 20, 30, 200, 100, 50, 7, 8, 9, 250, 251, 252}),
        bytes({11, 25, 31, 190, 90, 40, 17, 18, 19, 240, 241, 242}),
        bytes({0, 255, 128, 1, 254, 127, 60, 70, 80, 90, 100, 110}),
        bytes({255, 0, 3, 4, 5, 6, 200, 201, 202, 203, 204, 205}),
        bytes({9, 99, 199, 29, 129, 229, 39, 139, 239, 49, 149, 249}),
    };
    // The expected pixels come from the rows before filtering, so a wrong predictor shows up as a
    // wrong colour.
    std::vector<uint32_t> rgbExpected;
    for (const std::string& row : rgbRows)
        for (size_t i = 0; i < row.size(); i += 3)
            rgbExpected.push_back(rgb(uint8_t(row[i]), uint8_t(row[i + 1]), uint8_t(row[i + 2])));
    // Colors and BitsPerComponent are left to their defaults, 1 and 8. In the first tie case the
    // lower row stores 255 and 7. The first byte is predicted from the 1 above and becomes 256, so
    // 0. The second has left 0, above 3 and upper left 1, takes 3 and gives 10; choosing the upper
    // left would give 8.
    const std::string paeth1 = " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 2 >>";
    // Columns 4 x Colors 3 x 8 bits make rows of 12 bytes with a pixel distance of 3, matching the
    // last argument of pngFiltered in the cases that use it.
    const std::string png15 = " /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 3 /Columns 4 >>";

    // Some results by hand. Two-bit 0x1B is 0, 1, 2, 3, and steps of 85 give 0 to 255. Three 4-bit
    // samples fill a byte and a half, and the rest of the second byte is padding. Decode 0 to 0.5
    // maps 255 to 127.5, rounded to 128. Three columns into two put 30 and 60 in the first, giving
    // 45, and leave 90 alone. A keyed 0 averaged with a kept 100 has half coverage, alpha 0x80,
    // and keeps the colour 100, which is 0x64.
    const PixelCase cases[] = {
        {"gray 8", gray8, bytes({0x00, 0x80, 0xFF}), 100, 100, {grey(0), grey(0x80), grey(0xFF)}},
        {"decode 1 0 inverts", gray8 + " /Decode [1 0]", bytes({0x00, 0x80, 0xFF}), 100, 100,
         {grey(0xFF), grey(0x7F), grey(0)}},
        {"decode 0 0.5 makes white mid grey", gray8 + " /Decode [0 0.5]", bytes({0x00, 0xFF, 0xFF}), 100, 100,
         {grey(0), grey(128), grey(128)}},
        {"gray 1", "/Width 8 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", bytes({0xB0}), 100, 100,
         {grey(255), grey(0), grey(255), grey(255), grey(0), grey(0), grey(0), grey(0)}},
        {"gray 2", "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 2", bytes({0x1B}), 100, 100,
         {grey(0), grey(85), grey(170), grey(255)}},
        {"gray 4 with padded rows", "/Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 4",
         bytes({0x3C, 0xF0, 0x01, 0x20}), 100, 100, {grey(51), grey(204), grey(255), grey(0), grey(17), grey(34)}},
        {"rgb 16 uses the high byte", "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 16",
         bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}), 100, 100, {rgb(0x12, 0x56, 0x9A)}},
        {"gray 16", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16", bytes({0x40, 0xFF, 0xC0, 0x00}),
         100, 100, {grey(0x40), grey(0xC0)}},
        {"rgb 8", "/Width 2 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8", bytes({255, 0, 0, 1, 2, 3}), 100,
         100, {rgb(255, 0, 0), rgb(1, 2, 3)}},
        {"cmyk 8", "/Width 2 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", bytes({0, 0, 0, 0, 0, 0, 0, 255}),
         100, 100, {rgb(255, 255, 255), rgb(44, 46, 53)}},
        {"indexed clamps to hival", "/Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8",
         bytes({0, 1, 200}), 100, 100, {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 255, 0)}},
        {"indexed 2-bit with short table", "/Width 3 /Height 1 /ColorSpace [/Indexed /DeviceRGB 2 <0000FF11>] /BitsPerComponent 2",
         bytes({0x18}), 100, 100, {rgb(0, 0, 255), rgb(0x11, 0, 0), rgb(0, 0, 0)}},
        {"separation, memoised", "/Width 3 /Height 1 /ColorSpace [/Separation /All /DeviceCMYK null] /BitsPerComponent 8",
         bytes({0, 255, 0}), 100, 100, {grey(255), grey(0), grey(255)}},
        {"colour space by resource name is gray", "/Width 3 /Height 1 /ColorSpace /CS0 /BitsPerComponent 8",
         bytes({0, 100, 255}), 100, 100, {grey(0), grey(100), grey(255)}},
        {"block average", "/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
         bytes({0, 10, 100, 110, 20, 30, 120, 130}), 2, 1, {grey(15), grey(115)}},
        {"1-bit average rounds half up", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1",
         bytes({0x80}), 1, 1, {grey(128)}},
        {"uneven columns", "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({30, 60, 90}),
         2, 1, {grey(45), grey(90)}},
        {"predictor 15, row types 0 to 4", "/Width 4 /Height 5 /ColorSpace /DeviceRGB /BitsPerComponent 8" + png15,
         TestPdf::deflate(pngFiltered(rgbRows, {0, 1, 2, 3, 4}, 3)), 100, 100, rgbExpected},
        {"predictor 15, Paeth after Sub", "/Width 4 /Height 5 /ColorSpace /DeviceRGB /BitsPerComponent 8" + png15,
         TestPdf::deflate(pngFiltered(rgbRows, {1, 4, 4, 3, 2}, 3)), 100, 100, rgbExpected},
        // Three 4-bit samples make a 12-bit pixel: Sub and Paeth reach two bytes back.
        {"predictor 15, 4-bit RGB, Sub and Paeth rows",
         "/Width 3 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 4 /Filter /FlateDecode "
         "/DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 4 /Columns 3 >>",
         TestPdf::deflate(pngFiltered({bytes({0x12, 0x34, 0x56, 0x78, 0x90}), bytes({0xF0, 0xA3, 0x33, 0xC1, 0xE0}),
                                       bytes({0x0F, 0x29, 0xB4, 0x6D, 0x80})},
                                      {1, 4, 4}, 2)),
         100, 100,
         {rgb(17, 34, 51), rgb(68, 85, 102), rgb(119, 136, 153), rgb(255, 0, 170), rgb(51, 51, 51), rgb(204, 17, 238),
          rgb(0, 255, 34), rgb(153, 187, 68), rgb(102, 221, 136)}},
        // Paeth ties: b over c (a 0, b 3, c 1), a over c (a 3, b 0, c 1).
        {"Paeth prefers up to upper left", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8" + paeth1,
         TestPdf::deflate(bytes({0, 1, 3, 4, 255, 7})), 100, 100, {grey(1), grey(3), grey(0), grey(10)}},
        {"Paeth prefers left to upper left", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8" + paeth1,
         TestPdf::deflate(bytes({0, 1, 0, 4, 2, 7})), 100, 100, {grey(1), grey(0), grey(3), grey(10)}},
        {"predictor 15, unknown row type left as stored",
         "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
         "/DecodeParms << /Predictor 15 /Columns 2 >>",
         TestPdf::deflate(bytes({7, 40, 50})), 100, 100, {grey(40), grey(50)}},
        {"gzip-wrapped Flate", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
         TestPdf::deflate(bytes({40, 50}), 31), 100, 100, {grey(40), grey(50)}},
        {"headerless deflate decodes as streams do", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
         TestPdf::deflate(bytes({40, 50}), -15), 100, 100, {grey(40), grey(50)}},
        {"predictor 2 adds the left neighbour",
         "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
         "/DecodeParms << /Predictor 2 /Columns 3 >>",
         TestPdf::deflate(bytes({10, 5, 5})), 100, 100, {grey(10), grey(15), grey(20)}},
        {"absurd predictor colours give no row", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /Fl "
                                     "/DecodeParms << /Predictor 15 /Colors 2000000000 /BitsPerComponent 16 >>",
         TestPdf::deflate(bytes({1, 40, 50})), 100, 100, {0, 0}},
        {"length 0 is transparent", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "", 100, 100,
         {0, 0}},
        {"short raw data draws what is there", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
         bytes({9, 8, 7}), 100, 100, {grey(9), grey(8), 0, 0}},
        // Colour keys: stored values within every component's range (both
        // ends included, before Decode) are transparent; an averaged pixel is
        // as opaque as the share of its pixels that are kept, in their colour.
        {"colour key", "/Width 4 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [250 255 0 10 0 10]",
         bytes({255, 5, 5, 200, 0, 0, 255, 20, 0, 250, 10, 10}), 100, 100, {0, rgb(200, 0, 0), rgb(255, 20, 0), 0}},
        {"colour key before Decode", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0] /Mask [0 0]",
         bytes({0, 255}), 100, 100, {0, grey(0)}},
        {"colour key in an averaged pixel", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 0]",
         bytes({0, 100}), 1, 1, {0x80646464u}},
        {"colour key on palette indices", "/Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] "
                                          "/BitsPerComponent 8 /Mask [1 1]",
         bytes({0, 1}), 100, 100, {rgb(255, 0, 0), 0}},
        {"colour key on 4-bit samples", "/Width 4 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 4 /Mask [15 15]",
         bytes({0xF0, 0x5F}), 100, 100, {0, grey(0), grey(85), 0}},
        {"colour key on all 16 bits", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 16 /Mask [4660 4660]",
         bytes({0x12, 0x34, 0x12, 0x35}), 100, 100, {0, grey(0x12)}},
        {"colour key short of ranges is ignored", "/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 255]",
         bytes({1, 2, 3}), 100, 100, {rgb(1, 2, 3)}},
        {"image mask 0 1 0", "/Width 3 /Height 1 /ImageMask true", bytes({0x40}), 100, 100, {255, 0, 255}},
        {"image mask with Decode 1 0", "/Width 3 /Height 1 /ImageMask true /Decode [1 0]", bytes({0x40}), 100, 100,
         {0, 255, 0}},
    };
    for (const PixelCase& c : cases) {
        // A new document is built for each case, so no decoded state carries over from one case to
        // the next.
        ImageFile f(c.dict, c.data);
        const ImgJobPtr job = f.decoded(c.maxWidth, c.maxHeight);
        // Stops at the first case that does not decode, since there is no raster to compare then.
        ASSERT_TRUE(job->decoded) << c.name;
        EXPECT_EQ(pixelsOf(job->decodedImage), c.expected) << c.name;
    }
}

// The predictor's rows are laid out by DecodeParms (Columns x Colors x
// BitsPerComponent bits), whatever the image's own layout; the un-predicted
// bytes are then read as image rows (ai-0034: BitsPerComponent 4 in DecodeParms
// of an 8-bit image came out as noise).
TEST(ImageDecode, PredictorRowsFollowDecodeParms)
{
    // The 120 bytes divide evenly by each rowLen in the table, from 1 to 24. That gives
    // pngFiltered rows of equal length and leaves no partial row at the end.
    const size_t width = 12, height = 10;
    const std::string pixels = noise(width * height);
    std::vector<uint32_t> expected;
    for (char c : pixels)
        expected.push_back(grey(uint8_t(c)));
    struct Row {
        const char* name;
        int predictor, colors, bits, columns;
        // rowLen is columns x colors x bits rounded up to bytes, and bpp is colors x bits rounded
        // up likewise. Six columns of five 4-bit samples are 120 bits, so 15 bytes, while one such
        // pixel has 20 bits and counts as 3 bytes.
        size_t rowLen, bpp;
    };
    const Row rows[] = {
        {"PNG, the image's own rows", 15, 1, 8, 12, 12, 1},
        {"PNG, RGB rows over a gray image", 15, 3, 8, 4, 12, 3},
        {"PNG, 4-bit parameters on an 8-bit image", 15, 1, 4, 48, 24, 1},
        {"PNG, rows shorter than the image's", 12, 4, 8, 2, 8, 4},
        {"PNG, 16-bit pairs", 15, 2, 16, 5, 20, 4},
        {"PNG, 8-byte pixels", 15, 4, 16, 3, 24, 8},
        {"PNG, row not a whole number of pixels", 15, 5, 4, 6, 15, 3},
        {"PNG, Columns defaults to 1", 15, 1, 8, 1, 1, 1},
        {"TIFF, RGB rows over a gray image", 2, 3, 8, 4, 12, 3},
        {"TIFF, 16-bit rows", 2, 1, 16, 10, 20, 2},
        {"TIFF, 4-bit parameters on an 8-bit image", 2, 1, 4, 16, 8, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> stored;
        for (size_t at = 0; at < pixels.size(); at += r.rowLen)
            stored.push_back(pixels.substr(at, r.rowLen));
        std::vector<int> types;
        // Types 0 to 4 take turns, so even the layout with the fewest rows, five of 24 bytes, uses
        // each of them once.
        for (size_t i = 0; i < stored.size(); ++i)
            types.push_back(int(i % 5));
        // PNG predictors, 10 and up, put a type byte before each row, and that byte picks the
        // filter. This is why the case with Predictor 12 can still mix types. Predictor 2 has no
        // such byte and takes differences between samples of the same colour.
        const std::string data =
            r.predictor >= 10 ? pngFiltered(stored, types, r.bpp)
                              : TestPdf::tiffDifferences(pixels, r.rowLen, r.colors, r.bits, r.columns);
        std::string parms = "/Predictor " + std::to_string(r.predictor) + " /Colors " + std::to_string(r.colors) +
                            " /BitsPerComponent " + std::to_string(r.bits);
        // Columns is written only when it differs from 1, so the one-byte rows rely on its default
        // value.
        if (r.columns != 1)
            parms += " /Columns " + std::to_string(r.columns);
        ImageFile f("/Width 12 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode "
                    "/DecodeParms << " + parms + " >>",
                    TestPdf::deflate(data));
        const ImgJobPtr job = f.decoded();
        ASSERT_TRUE(job->decoded);
        // The same expectation holds for each layout: however the bytes were grouped for
        // prediction, undoing it must return the same 120 grey pixels.
        EXPECT_EQ(pixelsOf(job->decodedImage), expected);
    }
}

// DeviceN images read rows with every ink and convert (and memoise) colours by
// all of them: a 5-ink image whose pixels differ only in the fifth ink, and
// 9- and 12-ink images whose tint transform reads the last ink.
TEST(ImageDecode, ManyInkImages)
{
    // Builds the ink name array, for example [/Ink0 /Ink1 ] for two inks.
    const auto inks = [](int n) {
        std::string names = "[";
        for (int i = 0; i < n; ++i)
            names += "/Ink" + std::to_string(i) + " ";
        return names + "]";
    };
    // Red is the last ink, green the first.
    const auto tint = [](int n) {
        // The inks are pushed in order, so the last one is on top and 0 index copies it as red.
        // That copy moves the first ink down to position n, where the second index finds it for
        // green. The final 0 is blue. For five inks the code is 0 index 5 index 0.
        const std::string code = "{ 0 index " + std::to_string(n) + " index 0 }";
        return "<< /FunctionType 4 /Range [0 1 0 1 0 1] /Length " + std::to_string(code.size()) +
               " >>\nstream\n" + code + "\nendstream";
    };
    for (int n : {5, 9, 12}) {
        SCOPED_TRACE(std::to_string(n) + " inks");
        // Two pixels: the first ink at 0x33 in both, the last ink 0 then 0xFF.
        std::string data(size_t(2 * n), '\0');
        // For five inks the data is 33 00 00 00 00, then 33 00 00 00 FF. The pixels agree in their
        // first four inks, so a colour cache keyed by just those would give the second pixel the
        // colour of the first.
        data[0] = data[size_t(n)] = '\x33';
        data[size_t(2 * n - 1)] = '\xFF';
        // Object 11 is the tint transform named in the colour space, so it has to be passed as an
        // extra object.
        ImageFile f("/Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/DeviceN " + inks(n) +
                        " /DeviceRGB 11 0 R]",
                    data, {{11, tint(n)}});
        const ImgJobPtr job = f.decoded();
        ASSERT_TRUE(job->decoded);
        EXPECT_EQ(pixelsOf(job->decodedImage), (std::vector<uint32_t>{rgb(0, 0x33, 0), rgb(0xFF, 0x33, 0)}));
    }
}

TEST(ImageDecode, RasterFormatFollowsRole)
{
    ImageFile colour("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({1}));
    EXPECT_EQ(colour.decoded()->decodedImage.format(), QImage::Format_ARGB32);
    // The helper asks for a ColorImage; ImageMask in the dictionary changes that to a stencil,
    // which is stored as bare alpha and has no colour channels.
    ImageFile stencil("/Width 1 /Height 1 /ImageMask true", bytes({0}));
    const ImgJobPtr job = stencil.decoded();
    EXPECT_EQ(job->role, ImageRole::StencilMask);
    EXPECT_EQ(job->decodedImage.format(), QImage::Format_Alpha8);
}

TEST(ImageDecode, TruncatedFlateKeepsTopRows)
{
    // The noise hardly compresses, so half of the packed stream holds roughly half of the rows.
    // With pixels that compress well the cut could fall somewhere quite different.
    const std::string pixels = noise(64 * 64);
    const std::string packed = TestPdf::deflate(pixels);
    ImageFile f("/Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                packed.substr(0, packed.size() / 2));
    const ImgJobPtr job = f.decoded();
    // Running out of input before the stream's end mark still counts as decoded, because complete
    // rows have been produced by then.
    ASSERT_TRUE(job->decoded);
    EXPECT_EQ(job->decodedImage.pixel(5, 0), grey(uint8_t(pixels[5])));
    EXPECT_EQ(job->decodedImage.pixel(5, 63), 0u) << "rows past the cut stay transparent";
}

TEST(ImageDecode, LargeFlateStreamSpansReadWindows)
{
    // Several 4 MiB file windows feed one inflate stream; rows cross their edges.
    const int w = 1501, h = 4000;
    // This is 6,004,000 bytes, and noise stays about that size when packed, so the stored stream
    // is longer than one 4 MiB window.
    const std::string pixels = noise(size_t(w) * h);
    ImageFile f("/Width 1501 /Height 4000 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                TestPdf::deflate(pixels));
    // The bounds are given because the default of 1000 would scale this image down and the pixels
    // could no longer be compared directly.
    const ImgJobPtr job = f.decoded(w, h);
    ASSERT_TRUE(job->decoded);
    // Rows 1397 and 2795 lie about 2 MiB and 4 MiB into the pixels, and 0 and 3999 are the ends.
    // The last column is read because a byte lost or doubled at a window edge would shift
    // everything after it.
    for (int y : {0, 1397, 2795, 3999})
        EXPECT_EQ(job->decodedImage.pixel(1500, y), grey(uint8_t(pixels[size_t(y) * w + 1500]))) << "row " << y;
}

TEST(ImageDecode, Failures)
{
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
    };
    const std::string gray = "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8";
    // A real JPEG whose frame header claims 30000 x 30000 pixels.
    QImage small(8, 8, QImage::Format_Grayscale8);
    small.fill(Qt::gray);
    std::string giant = jpegOf(small);
    // After the two marker bytes come two length bytes, the sample precision, then height and
    // width in two bytes each. Height therefore starts at offset 5, and 0x7530 is 30000.
    const size_t sof = giant.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    giant.replace(sof + 5, 4, bytes({0x75, 0x30, 0x75, 0x30}));
    // libjpeg's fatal errors, in the header and in the picture data.
    std::string twelveBits = jpegOf(small);
    // Offset 4 from the marker is the sample precision, normally 8.
    twelveBits[twelveBits.find("\xFF\xC0") + 4] = 12;
    std::string badScan = jpegOf(small);
    // A scan header has two marker bytes, two length bytes and a component count, so offset 5 is
    // the first component's identifier.
    badScan[badScan.find("\xFF\xDA") + 5] = 9; // a component the frame does not have
    // The cases fail at different stages: values the dictionary may not hold, filter chains this
    // path does not take, errors inside the JPEG, and sizes too large to allocate. Rows of two
    // billion RGB pixels would need 6 GB each, and two billion 1-bit pixels 250 MB.
    const Case cases[] = {
        {"no Width", "/Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({1, 2})},
        {"Height 0", "/Width 2 /Height 0 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({1, 2})},
        {"BitsPerComponent 12", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 12", bytes({1, 2, 3})},
        {"BitsPerComponent -8", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent -8", bytes({1, 2})},
        {"ASCII85 then Flate", gray + " /Filter [/ASCII85Decode /FlateDecode]", TestPdf::deflate(bytes({1, 2}))},
        {"Flate twice", gray + " /Filter [/FlateDecode /FlateDecode]",
         TestPdf::deflate(TestPdf::deflate(bytes({1, 2})))},
        {"LZW", gray + " /Filter /LZWDecode", bytes({1, 2})},
        {"JPEG of length 0", gray + " /Filter /DCTDecode", ""},
        {"JPEG garbage", gray + " /Filter /DCTDecode", bytes({1, 2, 3, 4})},
        {"ASCII85 before JPEG", gray + " /Filter [/ASCII85Decode /DCTDecode]", bytes({1, 2})},
        {"JPEG header of 900 million pixels", gray + " /Filter /DCTDecode", giant},
        {"12-bit JPEG", gray + " /Filter /DCTDecode", twelveBits},
        {"JPEG scan of an unknown component", gray + " /Filter /DCTDecode", badScan},
        // Hostile sizes: refused before any buffer is made, not a crash.
        {"rows of 6 GB", "/Width 2000000000 /Height 2000000000 /ColorSpace /DeviceRGB /BitsPerComponent 8",
         bytes({1, 2})},
        {"1-bit rows of 250 MB", "/Width 2000000000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1",
         bytes({1})},
    };
    for (const Case& c : cases) {
        ImageFile f(c.dict, c.data);
        // The largest possible bounds keep the placement from shrinking the target, so the
        // declared image size alone decides what would be allocated.
        const ImgJobPtr job = f.decoded(2147483647, 2147483647);
        EXPECT_FALSE(job->decoded) << c.name;
        // A failed job must leave no raster behind, neither a blank nor a partly filled one.
        EXPECT_TRUE(job->decodedImage.isNull()) << c.name;
    }
}

TEST(ImageDecode, HugeDeclaredSizesCostOnlyTheirData)
{
    // Two billion rows of one pixel but three bytes of data: three rows drawn.
    ImageFile tall("/Width 1 /Height 2000000000 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({7, 7, 7}));
    // The target is 1 x 10, so each target row stands for 200 million source rows. The three rows
    // present fall into the first one, and their mean is taken over the rows that arrived: 7,
    // fully opaque.
    const ImgJobPtr job = tall.decoded(10, 10);
    ASSERT_TRUE(job->decoded);
    EXPECT_EQ(job->decodedImage.size(), QSize(1, 10));
    EXPECT_EQ(job->decodedImage.pixel(0, 0), grey(7));

    // A raster a hundred million pixels wide is refused, whatever the placement.
    ImageFile wide("/Width 100000000 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 1", bytes({0xFF}));
    // The packed source row is just 12.5 MB here, so it is the width of the raster to be made that
    // leads to the refusal.
    EXPECT_FALSE(wide.decoded(2147483647, 10)->decoded);
}

TEST(ImageDecode, UnreadableDataOffsetFails)
{
    ImageFile f("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({1, 2}));
    // The job is made but not yet decoded, so its stream position can be altered by hand before
    // decodeImageJob runs on this thread.
    ImgJobPtr job = f.job();
    job->dataOffset = f.file.size + 10;
    decodeImageJob(f.file, *job);
    EXPECT_FALSE(job->decoded);

    ImgJobPtr clipped = f.job();
    // Two raised to 40 bytes is far more than the file holds. The image needs two bytes, which are
    // there, so the excess length does no harm.
    clipped->dataLength = uint64_t(1) << 40; // runs past the end of the file: reads what is there
    decodeImageJob(f.file, *clipped);
    ASSERT_TRUE(clipped->decoded);
    EXPECT_EQ(clipped->decodedImage.pixel(1, 0), grey(2));
}

// ---------------------------------------------------------------------------
// JPEG path.

TEST(ImageDecode, JpegFiltersAndTargetSize)
{
    QImage source(64, 32, QImage::Format_RGB32);
    // A flat colour survives scaling unchanged, so a single pixel is enough to check the result at
    // any size.
    source.fill(QColor(200, 40, 40));
    const std::string jpeg = jpegOf(source);
    const std::string head = "/Width 64 /Height 32 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";

    struct Case {
        const char* name;
        std::string dict;
        std::string data;
    };
    const Case cases[] = {
        {"DCTDecode", head + "/Filter /DCTDecode", jpeg},
        {"abbreviated DCT", head + "/Filter /DCT", jpeg},
        {"Flate then DCT", head + "/Filter [/FlateDecode /DCTDecode]", TestPdf::deflate(jpeg)},
    };
    for (const Case& c : cases) {
        ImageFile f(c.dict, c.data);
        // One eighth of 64 x 32 is 8 x 4, too small for 9 x 5, so the JPEG is decoded at a
        // quarter, 16 x 8, and then averaged down to the exact target.
        const ImgJobPtr job = f.decoded(9, 5);
        ASSERT_TRUE(job->decoded) << c.name;
        EXPECT_EQ(job->decodedImage.size(), QSize(9, 5)) << c.name;
        EXPECT_EQ(job->decodedImage.format(), QImage::Format_ARGB32) << c.name;
        const QColor centre = job->decodedImage.pixelColor(4, 2);
        // The tolerance of 4 allows for JPEG rounding and colour conversion.
        EXPECT_NEAR(centre.red(), 200, 4) << c.name;
        EXPECT_NEAR(centre.green(), 40, 4) << c.name;
        EXPECT_NEAR(centre.blue(), 40, 4) << c.name;
        EXPECT_EQ(centre.alpha(), 255) << c.name;
    }
}

// A JPEG with comment segments of about commentBytes after its start marker:
// still a valid picture, as large as wanted.
std::string paddedJpeg(const std::string& jpeg, size_t commentBytes)
{
    std::string comments;
    const size_t segment = 65533; // the largest a two-byte length allows
    // Whole segments are added until the amount is reached, so the total is rounded up: 3 MiB
    // takes 49 segments and 5 MiB takes 81.
    for (size_t done = 0; done < commentBytes; done += segment) {
        // The length field counts its own two bytes but not the marker, so it comes to 65535, the
        // largest value that fits.
        const size_t length = segment + 2;
        comments += bytes({0xFF, 0xFE, int(length >> 8), int(length & 0xFF)});
        comments += std::string(segment, 'c');
    }
    // The first two bytes are the start marker, which must stay in front; the comment segments go
    // between it and the original headers.
    return jpeg.substr(0, 2) + comments + jpeg.substr(2);
}

TEST(ImageDecode, JpegDataIsCutAtACapByDeclaredSize)
{
    // An 8 x 8 picture may hold a few megabytes of headers; one far larger is
    // cut before the picture data, as a Flate bomb would be, whether the bytes
    // come straight from the file or out of a Flate stage.
    QImage source(8, 8, QImage::Format_RGB32);
    source.fill(QColor(200, 40, 40));
    const std::string jpeg = jpegOf(source);
    const std::string head = "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 ";
    // The two sizes lie on either side of the cap for an 8 x 8 picture. If the cap is changed,
    // they have to stay on either side of it or the test no longer shows where the cut falls.
    const std::string within = paddedJpeg(jpeg, size_t(3) << 20);
    const std::string beyond = paddedJpeg(jpeg, size_t(5) << 20);
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        // Under Flate the repeated comment bytes pack down to very little, so these cases show
        // that the size after inflating is what counts.
        bool decodes;
    } cases[] = {
        {"3 MiB of headers", head + "/Filter /DCTDecode", within, true},
        {"3 MiB of headers under Flate", head + "/Filter [/FlateDecode /DCTDecode]", TestPdf::deflate(within), true},
        {"5 MiB of headers", head + "/Filter /DCTDecode", beyond, false},
        {"5 MiB of headers under Flate", head + "/Filter [/FlateDecode /DCTDecode]", TestPdf::deflate(beyond), false},
    };
    for (const Case& c : cases) {
        ImageFile f(c.dict, c.data);
        // Both files carry the same picture, so a difference in the outcome can come only from the
        // amount of headers before it.
        EXPECT_EQ(f.decoded(8, 8)->decoded, c.decodes) << c.name;
    }
}

TEST(ImageDecode, JpegMasksTakeTheirGrey)
{
    QImage source(16, 16, QImage::Format_Grayscale8);
    source.fill(QColor(60, 60, 60));
    const std::string jpeg = jpegOf(source);
    // The same grey JPEG serves once as SMask and once as Mask; the second adds ImageMask to its
    // dictionary and so takes the stencil path.
    for (const char* role : {"soft", "stencil"}) {
        const bool soft = std::string(role) == "soft";
        ImageFile f("/Width 16 /Height 16 /ColorSpace /DeviceGray /BitsPerComponent 8 " +
                        std::string(soft ? "/SMask" : "/Mask") + " 11 0 R",
                    std::string(256, '\x80'),
                    {{11, "<< /Type /XObject /Subtype /Image /Width 16 /Height 16 /ColorSpace /DeviceGray "
                          "/BitsPerComponent 8 /Filter /DCTDecode " +
                              std::string(soft ? "" : "/ImageMask true ") + "/Length " +
                              std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream"}});
        const ImgJobPtr job = f.decoded(8, 8);
        ASSERT_TRUE(job->mask) << role;
        // The mask is a job of its own with its own result, decoded along with the image that
        // refers to it.
        ASSERT_TRUE(job->mask->decoded) << role;
        EXPECT_EQ(job->mask->decodedImage.format(), QImage::Format_Alpha8) << role;
        // A soft mask takes grey as opacity, so 60 stays 60. In a stencil 0 paints and 255 leaves
        // clear, so 60 turns into 255 - 60 = 195.
        EXPECT_NEAR(qAlpha(job->decodedImage.pixel(3, 3)), soft ? 60 : 195, 4) << role;
    }
}

TEST(ImageDecode, JpegSamplesAsStoredThenDecode)
{
    // CMYK is ink as stored whether or not an Adobe marker is there (readers
    // of PDF invert only by a Decode array), YCCK comes back as that CMYK,
    // and Decode maps every kind of sample.
    const int c = 30, m = 150, y = 220, k = 20;
    const std::vector<uint8_t> cmyk = flat(16, 8, {c, m, y, k});
    // The expected colour comes from the library's own CMYK conversion. The test thus checks which
    // samples reach that conversion, not the conversion formula itself.
    const auto ink = [](std::initializer_list<double> values) {
        // The array has room for the largest number of components, with unused entries at zero.
        // The list passed in must not be longer than that.
        double comps[kMaxColorComponents] = {};
        int i = 0;
        for (double v : values)
            comps[i++] = v / 255.0;
        return toColor(*makeDeviceSpace(ColorKind::Cmyk, 4), comps);
    };
    struct Case {
        const char* name;
        std::string dict;
        std::string jpeg;
        QColor expected;
    };
    const std::string head = "/Width 16 /Height 8 /BitsPerComponent 8 /Filter /DCTDecode ";
    // Decode works on the stored value as a share of 255. Ink 30 under 1 0 becomes 225. For RGB
    // 200, 40, 90 the array 1 0 0 1 0 0.5 gives 55, 40 and 45. In the last case the picture has
    // four components and the dictionary names an RGB space; the picture's own components win and
    // it is read as CMYK.
    const Case cases[] = {
        {"CMYK with Adobe marker", head + "/ColorSpace /DeviceCMYK",
         jpegOfSamples(16, 8, JCS_CMYK, 4, JCS_CMYK, true, cmyk), ink({c, m, y, k})},
        {"CMYK without Adobe marker", head + "/ColorSpace /DeviceCMYK",
         jpegOfSamples(16, 8, JCS_CMYK, 4, JCS_CMYK, false, cmyk), ink({c, m, y, k})},
        {"YCCK", head + "/ColorSpace /DeviceCMYK", jpegOfSamples(16, 8, JCS_CMYK, 4, JCS_YCCK, true, cmyk),
         ink({c, m, y, k})},
        {"CMYK with Decode 1 0", head + "/ColorSpace /DeviceCMYK /Decode [1 0 1 0 1 0 1 0]",
         jpegOfSamples(16, 8, JCS_CMYK, 4, JCS_CMYK, true, cmyk), ink({255 - c, 255 - m, 255 - y, 255 - k})},
        {"RGB stored as YCbCr", head + "/ColorSpace /DeviceRGB",
         jpegOfSamples(16, 8, JCS_RGB, 3, JCS_YCbCr, false, flat(16, 8, {200, 40, 90})), QColor(200, 40, 90)},
        {"RGB stored as RGB", head + "/ColorSpace /DeviceRGB",
         jpegOfSamples(16, 8, JCS_RGB, 3, JCS_RGB, true, flat(16, 8, {200, 40, 90})), QColor(200, 40, 90)},
        {"RGB with Decode", head + "/ColorSpace /DeviceRGB /Decode [1 0 0 1 0 0.5]",
         jpegOfSamples(16, 8, JCS_RGB, 3, JCS_YCbCr, false, flat(16, 8, {200, 40, 90})), QColor(55, 40, 45)},
        {"grey with Decode 1 0", head + "/ColorSpace /DeviceGray /Decode [1 0]",
         jpegOfSamples(16, 8, JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false, flat(16, 8, {60})), QColor(195, 195, 195)},
        {"CMYK picture under an RGB space", head + "/ColorSpace /DeviceRGB",
         jpegOfSamples(16, 8, JCS_CMYK, 4, JCS_CMYK, true, cmyk), ink({c, m, y, k})},
    };
    for (const Case& t : cases) {
        ImageFile f(t.dict, t.jpeg);
        const ImgJobPtr job = f.decoded(16, 8);
        ASSERT_TRUE(job->decoded) << t.name;
        // The points are the first pixel, one inside the second 8 x 8 block and the last pixel, so
        // an error at a block or row boundary has a chance to show.
        for (const QPoint& p : {QPoint(0, 0), QPoint(9, 5), QPoint(15, 7)}) {
            const QColor got = job->decodedImage.pixelColor(p);
            EXPECT_NEAR(got.red(), t.expected.red(), 3) << t.name;
            EXPECT_NEAR(got.green(), t.expected.green(), 3) << t.name;
            EXPECT_NEAR(got.blue(), t.expected.blue(), 3) << t.name;
            EXPECT_EQ(got.alpha(), 255) << t.name;
        }
    }
}

// A 64 x 48 RGB picture with detail at every scale: stripes, blocks and a ramp.
std::vector<uint8_t> detailed()
{
    std::vector<uint8_t> samples;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // Red is a checkerboard of 8 x 8 squares, which matches the JPEG block size.
            samples.push_back(uint8_t((x / 8 + y / 8) % 2 ? 230 : 30));
            // Green rises with x from 0 to 252, so a sideways shift changes its value.
            samples.push_back(uint8_t(x * 4));
            // Blue changes every two pixels, the finest detail here. Over an eighth-size pixel it
            // averages to (250 + 10) / 2 = 130.
            samples.push_back(uint8_t(x % 4 < 2 ? 250 : 10));
        }
    return samples;
}

TEST(ImageDecode, JpegScaleNeverBelowTheNeededSize)
{
    const std::string jpeg = jpegOfSamples(64, 48, JCS_RGB, 3, JCS_YCbCr, false, detailed());
    struct Case {
        int minWidth, minHeight;
        QSize decoded;
    };
    // The decoder offers an eighth, a quarter, a half and the full size, and takes the smallest
    // that covers both minimums. Width 9 is just more than 8, so it moves up to 16 x 12, and 33 is
    // more than 32 and needs the full picture. A request for 500 x 500 does not enlarge anything.
    const Case cases[] = {
        {1, 1, {8, 6}},   {8, 6, {8, 6}},   {9, 6, {16, 12}},  {8, 7, {16, 12}},
        {30, 20, {32, 24}}, {33, 1, {64, 48}}, {64, 48, {64, 48}}, {500, 500, {64, 48}},
    };
    for (const Case& c : cases) {
        JpegDecoder decoder;
        ASSERT_TRUE(decoder.start(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), c.minWidth,
                                  c.minHeight, int64_t(1) << 28, false));
        EXPECT_EQ(QSize(decoder.width(), decoder.height()), c.decoded) << c.minWidth << " x " << c.minHeight;
        EXPECT_EQ(decoder.components(), 3);
        // The buffer can be sized only after start, because width() reports the scaled width, not
        // the one in the JPEG header.
        std::vector<uint8_t> row(size_t(decoder.width()) * 3);
        int rows = 0;
        // readRow returns false once the rows are used up, so the count must equal the scaled
        // height exactly.
        while (decoder.readRow(row.data()))
            ++rows;
        EXPECT_EQ(rows, c.decoded.height());
    }
}

TEST(ImageDecode, JpegScaledDecodeMatchesTheFullDecodeScaledDown)
{
    const std::string jpeg = jpegOfSamples(64, 48, JCS_RGB, 3, JCS_YCbCr, false, detailed());
    ImageFile f("/Width 64 /Height 48 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", jpeg);
    // The full-size decode is the reference; the smaller ones are compared with block means
    // computed from it.
    const ImgJobPtr full = f.decoded(64, 48);
    ASSERT_TRUE(full->decoded);
    // These are exactly an eighth, a quarter and a half of 64 x 48, so the JPEG decoder reaches
    // the target by itself and no averaging is added afterwards.
    for (const QSize target : {QSize(8, 6), QSize(16, 12), QSize(32, 24)}) {
        const ImgJobPtr small = f.decoded(target.width(), target.height());
        ASSERT_TRUE(small->decoded);
        ASSERT_EQ(small->decodedImage.size(), target);
        // Each target pixel against the mean of the full picture's block.
        for (int ty = 0; ty < target.height(); ++ty)
            for (int tx = 0; tx < target.width(); ++tx) {
                // The mean is kept in doubles so that rounding does not use up part of the
                // tolerance. count cannot be zero, since the target is smaller than the source and
                // each target pixel covers 64, 16 or 4 source pixels.
                double sum[3] = {};
                int count = 0;
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 64; ++x)
                        if (x * target.width() / 64 == tx && y * target.height() / 48 == ty) {
                            const QRgb p = full->decodedImage.pixel(x, y);
                            sum[0] += qRed(p);
                            sum[1] += qGreen(p);
                            sum[2] += qBlue(p);
                            ++count;
                        }
                const QRgb got = small->decodedImage.pixel(tx, ty);
                // A scaled DCT and a box filter agree closely, not to the byte.
                EXPECT_NEAR(qRed(got), sum[0] / count, 6) << target.width() << " at " << tx << "," << ty;
                EXPECT_NEAR(qGreen(got), sum[1] / count, 6) << target.width() << " at " << tx << "," << ty;
                EXPECT_NEAR(qBlue(got), sum[2] / count, 6) << target.width() << " at " << tx << "," << ty;
            }
    }
}

// ---------------------------------------------------------------------------
// Masks.

TEST(ImageMasks, SoftMaskIsScaledToTheImage)
{
    // 4 x 4 image, 2 x 2 soft mask: top row clear, bottom row opaque.
    ImageFile f("/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 11 0 R",
                std::string(48, '\x40'),
                {{11, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Length 4 >>\nstream\n" + bytes({0, 0, 255, 255}) + "\nendstream"}});
    const ImgJobPtr job = f.decoded();
    ASSERT_TRUE(job->mask);
    EXPECT_EQ(job->mask->role, ImageRole::SoftMask);
    // The placement bound is 1000, so the mask keeps its own width of 2 and is enlarged to 4 x 4
    // when it is combined with the image.
    EXPECT_EQ(job->mask->targetWidth, 2);
    ASSERT_TRUE(job->decoded);
    const QImage& image = job->decodedImage;
    EXPECT_EQ(image.size(), QSize(4, 4));
    // The limits are loose because enlarging two rows to four may blend clear into opaque; the
    // outer rows 0 and 3 must still be clearly on their own side.
    EXPECT_LT(qAlpha(image.pixel(1, 0)), 64);
    EXPECT_GT(qAlpha(image.pixel(1, 3)), 192);
    EXPECT_EQ(image.pixel(1, 3) & 0xFFFFFFu, 0x404040u) << "colour kept, not premultiplied";
}

TEST(ImageMasks, WhichMaskApplies)
{
    const std::string image = "/Width 3 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ";
    // The bits of 0x40 begin 0, 1, 0. In a stencil 0 paints, so the alpha values are 255, 0, 255.
    const std::string stencil = "<< /Type /XObject /Subtype /Image /Width 3 /Height 1 /ImageMask true /Length 1 >>"
                                "\nstream\n" + bytes({0x40}) + "\nendstream";
    const std::string soft = "<< /Type /XObject /Subtype /Image /Width 3 /Height 1 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 /Length 3 >>\nstream\n" + bytes({10, 20, 30}) + "\nendstream";
    struct Case {
        const char* name;
        std::string dict;
        // False also for colour keys: they are applied while the samples are read and need no
        // second job.
        bool hasMask;
        std::vector<int> alpha;
    };
    // The samples are 0x40, which is 64: the key 0 to 10 misses them and 60 to 70 catches them
    // all. When read as an image mask, the first data byte gives the same 0, 1, 0 pattern as the
    // stencil.
    const Case cases[] = {
        {"Mask stream stencils", image + "/Mask 11 0 R", true, {255, 0, 255}},
        {"colour-key Mask array outside the values", image + "/Mask [0 10]", false, {255, 255, 255}},
        {"colour-key Mask array over the values", image + "/Mask [60 70]", false, {0, 0, 0}},
        {"SMask shuts out Mask", image + "/SMask 12 0 R /Mask 11 0 R", true, {10, 20, 30}},
        {"image mask ignores its SMask", "/Width 3 /Height 1 /ImageMask true /SMask 12 0 R", false, {255, 0, 255}},
    };
    for (const Case& c : cases) {
        ImageFile f(c.dict, bytes({0x40, 0x40, 0x40}), {{11, stencil}, {12, soft}});
        const ImgJobPtr job = f.decoded();
        ASSERT_TRUE(job->decoded) << c.name;
        EXPECT_EQ(bool(job->mask), c.hasMask) << c.name;
        for (int x = 0; x < 3; ++x) {
            const QImage& im = job->decodedImage;
            // An image mask yields an Alpha8 raster, where the byte is the alpha itself; other
            // images carry it in the top byte of the pixel.
            const int a = im.format() == QImage::Format_Alpha8 ? im.constScanLine(0)[x] : qAlpha(im.pixel(x, 0));
            EXPECT_EQ(a, c.alpha[size_t(x)]) << c.name << " column " << x;
        }
    }
}

// Drawn unmasked, the image would be a solid rectangle where the file shows a
// shape; it counts as not decoded instead.
TEST(ImageMasks, UndecodableMaskLeavesTheImageUndecoded)
{
    // The head is left open so that each case can add its own entries, Length and data.
    const std::string maskHead = "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 ";
    const struct Case {
        const char* name;
        std::string key, mask;
    } cases[] = {
        {"12-bit soft mask", "/SMask", maskHead + "/BitsPerComponent 12 /Length 3 >>\nstream\n" + bytes({1, 2, 3}) +
                                           "\nendstream"},
        {"CCITT soft mask", "/SMask", maskHead + "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode "
                                                 "/Length 2 >>\nstream\n" + bytes({0, 1}) + "\nendstream"},
        {"CCITT stencil mask", "/Mask", maskHead + "/ImageMask true /Filter /CCITTFaxDecode /DecodeParms << /K -1 >> "
                                                   "/Length 2 >>\nstream\n" + bytes({0, 1}) + "\nendstream"},
        {"damaged JPEG soft mask", "/SMask", maskHead + "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode "
                                                        "/Length 4 >>\nstream\n" + bytes({1, 2, 3, 4}) + "\nendstream"},
    };
    for (const Case& c : cases) {
        ImageFile f("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 " + c.key + " 11 0 R",
                    bytes({5, 6}), {{11, c.mask}});
        const ImgJobPtr job = f.decoded();
        // A mask that cannot be decoded still gets its job. That is how the image can tell a
        // failed mask from having none.
        ASSERT_TRUE(job->mask) << c.name;
        EXPECT_FALSE(job->mask->decoded) << c.name;
        // The image's own samples, 5 and 6, are well formed, so the failure here comes from the
        // mask alone.
        EXPECT_FALSE(job->decoded) << c.name;
        EXPECT_TRUE(job->decodedImage.isNull()) << c.name;
    }
}

// A 2 x 2 colour image with a large soft mask draws a flat colour in the
// mask's shape (pdf-0063, pdf-0028): the mask is decoded at its own placement
// size and the colour is brought up to it.
TEST(ImageMasks, MaskKeepsItsOwnResolution)
{
    // 40 x 40 mask: a diagonal, clear above it and opaque below.
    std::string maskData;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            maskData.push_back(x < y ? char(255) : char(0));
    // The colour image has 2 x 2 x 3 = 12 bytes, each 0x80, so colour cannot vary and just the
    // mask can give a shape.
    ImageFile f("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 11 0 R",
                std::string(12, '\x80'),
                {{11, "<< /Type /XObject /Subtype /Image /Width 40 /Height 40 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Length 1600 >>\nstream\n" + maskData + "\nendstream"}});
    const ImgJobPtr job = f.decoded(20, 20);
    ASSERT_TRUE(job->decoded);
    // The colour job is limited by its source of 2 pixels, the mask by the placement of 20. The
    // finished raster takes the larger size, 20 x 20.
    EXPECT_EQ(job->targetWidth, 2);
    EXPECT_EQ(job->mask->targetWidth, 20) << "placement size, not the colour image's";
    const QImage& image = job->decodedImage;
    ASSERT_EQ(image.size(), QSize(20, 20));
    // Mask and result differ by a factor of two, so the point (15, 2) corresponds to the mask
    // around (30, 4), where x is greater than y and the mask is clear. The next check mirrors it,
    // and both lie well away from the blended diagonal.
    EXPECT_EQ(qAlpha(image.pixel(15, 2)), 0) << "above the diagonal";
    EXPECT_EQ(qAlpha(image.pixel(2, 15)), 255) << "below the diagonal";
    EXPECT_EQ(image.pixel(2, 15) & 0xFFFFFFu, 0x808080u);
}

// ---------------------------------------------------------------------------
// Job creation: target sizes and fields.

TEST(ImageJobCreation, TargetSizeNeverExceedsSourceAndIsAtLeastOne)
{
    struct Case {
        const char* name;
        int maxWidth, maxHeight;
        int width, height;
    };
    // Each side is the smaller of source and placement, then raised to at least 1, so 11 x 7 stays
    // while 0 and negative values give 1 x 1. The lowest int is written as a subtraction because
    // the literal 2147483648 does not fit an int.
    const Case cases[] = {
        {"placement larger than source", 1000, 1000, 40, 30},
        {"placement smaller", 11, 7, 11, 7},
        {"zero placement", 0, 0, 1, 1},
        {"negative placement", -5, -2147483647 - 1, 1, 1},
    };
    ImageFile f("/Width 40 /Height 30 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(1200, '\0'));
    for (const Case& c : cases) {
        const ImgJobPtr job = f.job(c.maxWidth, c.maxHeight);
        EXPECT_EQ(job->targetWidth, c.width) << c.name;
        EXPECT_EQ(job->targetHeight, c.height) << c.name;
    }
}

TEST(ImageJobCreation, CapturesStreamAndParameters)
{
    // The three data bytes are not a valid Flate stream, which does not matter: making a job reads
    // the dictionary and the position of the data but decodes nothing.
    ImageFile f("/Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 16 /Decode [1 0 0 1 0 1] "
                "/Filter [/FlateDecode /DCTDecode] /DecodeParms [<< /Predictor 12 /Colors 3 /Columns 4 >> null]",
                "abc");
    const ImgJobPtr job = f.job(3, 9);
    EXPECT_EQ(job->sourceWidth, 4);
    EXPECT_EQ(job->sourceHeight, 2);
    // Width is limited by the placement, 3 against 4, and height by the source, 2 against 9, so
    // the sides are treated separately.
    EXPECT_EQ(job->targetWidth, 3);
    EXPECT_EQ(job->targetHeight, 2);
    EXPECT_EQ(job->bitsPerComponent, 16);
    EXPECT_EQ(job->decode, (std::vector<double>{1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(job->filters, (std::vector<std::string>{"FlateDecode", "DCTDecode"}));
    // DecodeParms is an array parallel to Filter: the predictor values belong to the Flate stage
    // and the null to the DCT stage.
    EXPECT_EQ(job->predictor, 12);
    EXPECT_EQ(job->predictorColors, 3);
    EXPECT_EQ(job->predictorColumns, 4);
    EXPECT_EQ(job->dataLength, 3u);
    ASSERT_TRUE(job->colorSpace);
    EXPECT_EQ(job->colorSpace->spaceKind, ColorKind::Rgb);
    EXPECT_EQ(job->role, ImageRole::ColorImage);
    EXPECT_FALSE(job->mask);
}

TEST(ImageJobCreation, NotADictionaryOrTooDeepGivesAnEmptyJob)
{
    PdfObject number;
    number.kind = Number;
    number.number = 3;
    const ImgJobPtr job = makeImageJob(nullptr, &number, 10, 10, ImageRole::ColorImage, 0);
    // A value that is not an image still gives a job, with a source size of 0, and not a null
    // pointer.
    ASSERT_TRUE(job);
    EXPECT_EQ(job->sourceWidth, 0);
    ImageFile f("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", bytes({1, 2}));
    // Object 10 is a proper image, so it is the depth of 3 that leads to the empty job. The limit
    // ends chains of masks that refer to further masks.
    EXPECT_EQ(makeImageJob(f.doc.get(), f.doc->getObject(10), 10, 10, ImageRole::SoftMask, 3)->sourceWidth, 0);
    PdfFile none;
    // Decoding an empty job against an empty file must return with decoded still false.
    decodeImageJob(none, *job);
    EXPECT_FALSE(job->decoded);
}

// ---------------------------------------------------------------------------
// Threads.

TEST(ImageThreads, ThreadCount)
{
    struct Case {
        size_t jobs;
        unsigned hardware;
        int threads;
    };
    // The count is the smallest of jobs, cores and 16, so 40 jobs on 32 cores get 16 threads. Zero
    // cores means the number is unknown and counts as one; zero jobs need no thread.
    const Case cases[] = {{0, 8, 0}, {1, 8, 1}, {40, 32, 16}, {40, 4, 4}, {3, 0, 1}, {3, 2, 2}, {2, 16, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(imageThreadCount(c.jobs, c.hardware), c.threads) << c.jobs << " jobs, " << c.hardware << " cores";
}

TEST(ImageThreads, LargestFirstHandOut)
{
    std::vector<ImgJob> jobs(4);
    // By pixel count these are 100, 100,000,000, 2,500 and 100,000, which gives the order 1, 3, 2,
    // 0. The last entry is very wide but one row high, so sorting by height would place it
    // wrongly.
    const int sizes[][2] = {{10, 10}, {10000, 10000}, {50, 50}, {100000, 1}};
    std::vector<ImgJob*> list;
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].sourceWidth = sizes[i][0];
        jobs[i].sourceHeight = sizes[i][1];
        list.push_back(&jobs[i]);
    }
    std::vector<ImgJob*> order;
    // A single worker makes the order of handling visible and lets the callback append without a
    // lock. The list is read after the call returns, when the worker is done.
    const int started =
        runJobsOnThreads(imageJobOrder(list), 1, [&order](ImgJob& job) { order.push_back(&job); });
    EXPECT_EQ(started, 1);
    EXPECT_EQ(order, (std::vector<ImgJob*>{&jobs[1], &jobs[3], &jobs[2], &jobs[0]}));
}

TEST(ImageThreads, EveryJobOnceOnWorkerThreads)
{
    std::vector<ImgJob> jobs(40);
    std::vector<ImgJob*> list;
    for (ImgJob& j : jobs)
        list.push_back(&j);
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::map<ImgJob*, int> seen;
    const int started = runJobsOnThreads(list, 4, [&](ImgJob& job) {
        // Up to four workers run this callback at once, and neither the set nor the map may be
        // changed by two threads at a time.
        std::lock_guard<std::mutex> guard(lock);
        threads.insert(std::this_thread::get_id());
        ++seen[&job];
    });
    EXPECT_EQ(started, 4);
    // Not exactly 4: a worker that starts early may take several jobs, and another may then find
    // none left.
    EXPECT_LE(threads.size(), 4u);
    // When workers could be started, the calling thread handles no job itself.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(seen.size(), jobs.size());
    for (const auto& [job, n] : seen)
        EXPECT_EQ(n, 1);
}

TEST(ImageThreads, ThreadsThatCannotStart)
{
    std::vector<ImgJob> jobs(5);
    std::vector<ImgJob*> list;
    for (ImgJob& j : jobs)
        list.push_back(&j);
    struct Case {
        const char* name;
        int allowed; // threads the system grants before refusing
        int started;
    };
    for (const Case& c : {Case{"none", 0, 0}, Case{"one of three", 1, 1}}) {
        int granted = 0;
        // Stands in for the creation of threads, so a refusal can be produced at will. It throws
        // what std::thread throws when the system has no more threads to give.
        const ThreadStarter starter = [&](std::function<void()> body) {
            if (granted >= c.allowed)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++granted;
            return std::thread(std::move(body));
        };
        // Atomic because the count may be raised from a worker and from the calling thread at the
        // same time.
        std::atomic<int> done{0};
        // Three threads are asked for. With one granted, the five jobs must still be finished;
        // with none, the caller has to handle them itself.
        const int started = runJobsOnThreads(list, 3, [&](ImgJob&) { ++done; }, starter);
        EXPECT_EQ(started, c.started) << c.name;
        EXPECT_EQ(done.load(), 5) << c.name << ": every job still handled";
    }
}

TEST(ImageThreads, WaitForHandsOverOneJobWhileOthersRun)
{
    std::vector<ImgJob> jobs(3);
    std::promise<void> release;
    // Jobs 1 and 2 both wait on this gate, and a single set_value opens it for both, since a
    // shared future stays ready once set.
    const std::shared_future<void> gate = release.get_future().share();
    JobRun run;
    // With one worker the jobs run in list order: job 0 passes freely, then the worker stops at
    // job 1 and job 2 cannot begin.
    run.start({&jobs[0], &jobs[1], &jobs[2]}, 1, [&](ImgJob& job) {
        if (&job != &jobs[0])
            gate.wait();
        job.decoded = true;
    });
    // Must return as soon as job 0 is done. Waiting for the whole run would hang here, because the
    // gate is still closed.
    run.waitFor(&jobs[0]);
    EXPECT_TRUE(jobs[0].decoded);
    ImgJob foreign;
    run.waitFor(&foreign); // not the run's: no wait, though jobs are still held up
    // The worker is held at the gate, so job 2 cannot be written while it is read here.
    EXPECT_FALSE(jobs[2].decoded);
    // The gate has to open before the next wait, which would otherwise not return.
    release.set_value();
    run.waitFor(&jobs[2]);
    EXPECT_TRUE(jobs[2].decoded);
    // finish waits for what is left, so job 1, which was not waited for by name, can be checked
    // afterwards.
    run.finish();
    EXPECT_TRUE(jobs[1].decoded);
}

TEST(ImageThreads, RunImageJobsDecodesJobsAndMasks)
{
    ImageFile f("/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /SMask 11 0 R", bytes({5, 6}),
                {{11, "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Length 2 >>\nstream\n" + bytes({100, 200}) + "\nendstream"},
                 {12, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 12 /Length 1 >>"
                      "\nstream\nx\nendstream"}});
    ImgJobPtr good = f.job();
    // Object 12 has 12 bits per component, a depth that does not decode.
    ImgJobPtr bad = f.job(10, 10, 12);
    // The failing job is listed first to show that it does not hold up the next one. The mask of
    // the good image is not listed; it is decoded through the job that owns it.
    runImageJobs(f.file, {bad.get(), good.get()});
    EXPECT_FALSE(bad->decoded);
    ASSERT_TRUE(good->decoded);
    // The alpha comes from the mask and the grey from the image: 100 is 0x64 over grey 5, and 200
    // is 0xC8 over grey 6 in the next pixel.
    EXPECT_EQ(good->decodedImage.pixel(0, 0), 0x64050505u);
    EXPECT_EQ(good->decodedImage.pixel(1, 0), 0xC8060606u);
    runImageJobs(f.file, {}); // no job, no thread, no trouble
}

} // namespace
