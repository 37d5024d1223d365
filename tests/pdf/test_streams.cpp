/*
 * Checks how the data of a PDF stream is located, inflated and taken back through predictors. The
 * end-to-end tests build a small PDF in memory around one stream, open it and compare what
 * decodeStream returns and leaves in its output with values known beforehand. Others call
 * inflateData, undoPngPredictor or streamExtent directly, where a limit or a refusal must be seen
 * without the layers around it. The returned flag and the output are checked separately, because a
 * failed decode can leave either nothing or a usable first part. Expected bytes come from
 * hand-worked tables or from encoders run on reproducible data.
 */
#include "pdf/PdfDoc.h"

#include "tests/common/OpenDoc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace LpPdf;
using TestPdf::OpenDoc;
using TestPdf::RawPdf;

namespace {

constexpr uint64_t kMiB = 1048576;

// Appends numbered drawing lines until at least n bytes are there, then cuts to exactly n, so the
// last line may be incomplete. The repetition makes the text compress well.
std::string sampleText(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i)
        s += "q 1 0 0 1 " + std::to_string(i) + " 0 cm 0 0 10 10 re f Q\n";
    s.resize(n);
    return s;
}

// The same seed gives the same bytes on each run, so a failure can be repeated. Such data hardly
// compresses, which keeps the deflated size close to n.
std::string randomBytes(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

// One stream (object 10) with the given dictionary head, data and Length text
// (nullptr: the data size; "": no Length), plus extra objects from 11 on.
struct StreamDoc {
    // Kept after the decode so that a test can still ask for the file size or for the position of
    // object 10.
    std::unique_ptr<OpenDoc> d;
    bool ok = false;
    std::string out;

    StreamDoc(const std::string& dictHead, const std::string& data, const char* length = nullptr,
              const std::map<int, std::string>& extra = {}, bool decodeNow = true)
    {
        // The dictionary head comes without its closing brackets, because the builder still has to
        // add the Length entry before it closes the dictionary.
        RawPdf raw;
        raw.obj(1, "<< /Type /Catalog >>");
        raw.stream(10, dictHead, data, length);
        int maxNum = 10;
        for (const auto& [num, body] : extra) {
            raw.obj(num, body);
            maxNum = std::max(maxNum, num);
        }
        // One subsection runs from 0 to the highest number used: with extras 11 and 12 it is {0,
        // 13}. The numbers 2 to 9 have no object.
        const size_t at = raw.table({{0, maxNum + 1}}, "<< /Root 1 0 R >>");
        d = std::make_unique<OpenDoc>(raw.finish(at));
        if (decodeNow)
            ok = d->doc->decodeStream(*d->doc->getObject(10), out);
    }
};

// A Length that resolves to a number of zero or more is taken as it is, with its fraction cut off.
// Otherwise the data is found by searching for "endstream", and the line feed the builder writes
// before that keyword then counts as data. That is why the scanning rows expect eleven bytes and
// not ten.
TEST(Streams, LengthSources)
{
    const std::string data = "0123456789";
    struct Row {
        const char* name;
        const char* length;
        std::map<int, std::string> extra;
        std::string expected;
    };
    // Reference 99 lies outside the table, which ends at 10 here, and object 11 in the loop row
    // names itself. Neither yields a number, and both must lead to the scan rather than to a
    // failed decode.
    const Row rows[] = {
        {"direct", "4", {}, "0123"},
        {"indirect", "11 0 R", {{11, "6"}}, "012345"},
        {"indirect chain", "11 0 R", {{11, "12 0 R"}, {12, "3"}}, "012"},
        {"minus one scans", "-1", {}, data + "\n"},
        {"missing scans", "", {}, data + "\n"},
        {"name scans", "/Auto", {}, data + "\n"},
        {"unreadable reference scans", "99 0 R", {}, data + "\n"},
        {"reference loop scans", "11 0 R", {{11, "11 0 R"}}, data + "\n"},
        {"zero", "0", {}, ""},
        {"fraction truncates", "2.9", {}, "01"},
    };
    for (const Row& r : rows) {
        StreamDoc s("<<", data, r.length, r.extra);
        EXPECT_TRUE(s.ok) << r.name;
        EXPECT_EQ(s.out, r.expected) << r.name;
    }
}

// A Length larger than the file is cut at the end of the file and does not start a scan. The
// output therefore holds "abc" followed by everything behind it, including "endstream" and the
// cross-reference table.
TEST(Streams, LengthPastTheEndReadsToTheEnd)
{
    StreamDoc s("<<", "abc", "1000000");
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.out.substr(0, 3), "abc");
    EXPECT_EQ(s.out.size(), s.d->file.size - s.d->doc->getObject(10)->streamPos);
}

// The search reads the file in pieces, so a keyword split between two of them must still be found.
// A missed match would run on and give a longer output, which the size check catches.
TEST(Streams, EndstreamScanAcrossWindows)
{
    struct Row {
        const char* name;
        uint64_t keywordAt; // from the first data byte
    };
    // The keyword has nine bytes. At kMiB - 10 it ends one byte before the boundary; at kMiB - 4
    // the first window holds "ends" and the next one "tream".
    const Row rows[] = {
        {"inside the first window", 100},
        {"ends just inside the first window", kMiB - 10},
        {"straddles the boundary", kMiB - 4},
        {"starts at the boundary", kMiB},
        {"third window", 2 * kMiB + 5},
    };
    for (const Row& r : rows) {
        // The builder puts a line feed before "endstream", part of the data.
        StreamDoc s("<<", std::string(r.keywordAt - 1, 'x'), "");
        EXPECT_TRUE(s.ok) << r.name;
        EXPECT_EQ(s.out.size(), r.keywordAt) << r.name;
    }
}

// Without "endstream" and without a Length there is no extent, and the decode must fail and also
// clear what the caller's string held before.
TEST(Streams, EndstreamMissing)
{
    RawPdf raw;
    raw.obj(1, "<< /Type /Catalog >>");
    const size_t at = raw.table({{0, 2}}, "<< /Root 1 0 R >>");
    raw.finish(at);
    // Object 2 is written behind the finished file and is in no table, so it is read by its
    // offset. The test does not ask whether the document opened, since readObjectAt needs no table
    // entry for this.
    raw.offsets[2] = raw.here();
    raw.text("2 0 obj\n<< >>\nstream\n" + std::string(3 * kMiB, 'x'));
    OpenDoc d(raw.bytes);
    PdfObject s;
    ASSERT_TRUE(d.doc->readObjectAt(raw.offsets[2], 2, s));
    uint64_t start = 0;
    uint64_t length = 0;
    EXPECT_FALSE(d.doc->streamExtent(s, start, length));
    std::string out = "stale";
    EXPECT_FALSE(d.doc->decodeStream(s, out));
    EXPECT_TRUE(out.empty());
    // A plain dictionary that was not read as a stream has no extent either.
    PdfObject notStream;
    notStream.kind = Dict;
    EXPECT_FALSE(d.doc->streamExtent(notStream, start, length));
}

// A Filter that is neither a name nor an array counts as no filter, and the data comes back as
// stored. Inside an array an element that is not a name is an error. One unsupported filter makes
// the whole decode fail with empty output, even if a Flate step before it could have run.
TEST(Streams, Filters)
{
    const std::string text = sampleText(200000);
    const std::string zlib = TestPdf::deflate(text);
    struct Row {
        const char* name;
        std::string dict;
        std::string data;
        bool ok;
        std::string expected;
    };
    // The second argument of deflate is zlib's window setting: 31 writes a gzip wrapper and -15
    // writes no wrapper at all. The decoder has to recognise all three forms by itself, since the
    // dictionary is the same for each.
    const Row rows[] = {
        {"no filter", "<<", text, true, text},
        {"zlib", "<< /Filter /FlateDecode", zlib, true, text},
        {"gzip", "<< /Filter /FlateDecode", TestPdf::deflate(text, 31), true, text},
        {"raw deflate", "<< /Filter /FlateDecode", TestPdf::deflate(text, -15), true, text},
        {"abbreviation", "<< /Filter /Fl", zlib, true, text},
        {"twice", "<< /Filter [/FlateDecode /Fl]", TestPdf::deflate(zlib), true, text},
        {"filter by reference", "<< /Filter 11 0 R", zlib, true, text},
        {"array element by reference", "<< /Filter [11 0 R]", zlib, true, text},
        {"filter not a name", "<< /Filter 5", text, true, text},
        {"ASCII85 first", "<< /Filter [/ASCII85Decode /FlateDecode]", zlib, false, ""},
        {"unsupported after Flate", "<< /Filter [/FlateDecode /ASCIIHexDecode]", TestPdf::deflate(zlib), false, ""},
        {"unsupported alone", "<< /Filter /LZWDecode", text, false, ""},
        {"element not a name", "<< /Filter [(FlateDecode)]", zlib, false, ""},
        {"not deflate data", "<< /Filter /FlateDecode", text, false, ""},
        {"empty Flate data", "<< /Filter /FlateDecode", "", false, ""},
    };
    for (const Row& r : rows) {
        // Object 11 is present in each document, but only the two "by reference" rows name it.
        StreamDoc s(r.dict, r.data, nullptr, {{11, "/FlateDecode"}});
        EXPECT_EQ(s.ok, r.ok) << r.name;
        // Compared inside EXPECT_TRUE so that a mismatch prints the size and not 200000 bytes of
        // text.
        EXPECT_TRUE(s.out == r.expected) << r.name << ": " << s.out.size() << " bytes";
    }
}

// Damaged data returns false but keeps what was inflated before the break, so that a caller can
// still use it. The kept part must be an exact prefix of the original.
TEST(Streams, TruncatedFlateKeepsItsFirstPart)
{
    const std::string text = randomBytes(300000, 1);
    const std::string zlib = TestPdf::deflate(text);
    // Random bytes barely shrink, so half of the compressed data stands for about 150000 of the
    // 300000 bytes. The bounds below leave room for what the inflater has not yet handed out when
    // the input ends.
    StreamDoc s("<< /Filter /FlateDecode", zlib.substr(0, zlib.size() / 2));
    EXPECT_FALSE(s.ok);
    EXPECT_GT(s.out.size(), 50000u);
    EXPECT_LT(s.out.size(), text.size());
    EXPECT_EQ(s.out, text.substr(0, s.out.size()));
    // A later filter is not applied to the partial data.
    const std::string outer = TestPdf::deflate(zlib);
    // The first filter yields only the beginning of zlib. The output must be that beginning
    // itself, still compressed, and not text inflated from it.
    StreamDoc twice("<< /Filter [/FlateDecode /FlateDecode]", outer.substr(0, outer.size() / 2));
    EXPECT_FALSE(twice.ok);
    EXPECT_FALSE(twice.out.empty());
    EXPECT_EQ(twice.out, zlib.substr(0, twice.out.size()));
}

// The limit guards against small input that grows enormously. Crossing it is a failure, yet the
// bytes produced up to then stay in the output.
TEST(Streams, InflateLimit)
{
    const std::string zeros(8 * kMiB, '\0');
    const std::string zlib = TestPdf::deflate(zeros);
    std::string out;
    EXPECT_FALSE(inflateData(zlib, out, kMiB));
    EXPECT_GT(out.size(), kMiB);
    // The limit is a point to stop at and not an exact cap: the output may exceed it by up to
    // 65536 bytes.
    EXPECT_LE(out.size(), kMiB + 65536);
    EXPECT_TRUE(inflateData(zlib, out, kInflateLimit));
    EXPECT_EQ(out.size(), zeros.size());
    // Bytes after the end of the deflate data do not matter.
    EXPECT_TRUE(inflateData(TestPdf::deflate("abc") + "garbage", out, kInflateLimit));
    // The same string held 8 MiB from the call before, so this also shows that each call replaces
    // the old content.
    EXPECT_EQ(out, "abc");
    EXPECT_FALSE(inflateData("", out, kInflateLimit));
}

// Rows of four bytes, each with its own PNG filter type.
const std::string kPredicted = std::string("\x00\x01\x02\x03\x04", 5) + // None
                               std::string("\x01\x01\x01\x01\x01", 5) + // Sub
                               std::string("\x02\x01\x01\x01\x01", 5) + // Up
                               std::string("\x03\x02\x02\x02\x02", 5) + // Average
                               std::string("\x04\x00\x00\x00\x00", 5);  // Paeth
// Decoded by hand: None 1 2 3 4; Sub 1 2 3 4; Up 2 3 4 5;
// Average 2+(0+2)/2=3, 2+(3+3)/2=5, 2+(5+4)/2=6, 2+(6+5)/2=7; Paeth with
// zero differences repeats the row above.
const std::string kDecoded = std::string("\x01\x02\x03\x04\x01\x02\x03\x04\x02\x03\x04\x05\x03\x05\x06\x07"
                                         "\x03\x05\x06\x07", 20);

// The dictionary decides whether the inflated bytes pass through the predictor. When it does not
// apply, the decode still succeeds and the 25 bytes of kPredicted come back with their row type
// bytes; when it does, 20 bytes remain.
TEST(Streams, PredictorParameters)
{
    const std::string flate = TestPdf::deflate(kPredicted);
    struct Row {
        const char* name;
        std::string dict;
        bool ok;
        std::string expected;
    };
    // A parameters array belongs to a filter array and is ignored beside a single filter name. In
    // the last row 2 colors of 16 bits make a pixel of 4 bytes, as long as the row, so the left
    // neighbour is 0 throughout: Sub keeps 1, Up gives 1+1=2, Average 2+(0+2)/2=3, and Paeth
    // repeats the 3 above.
    const Row rows[] = {
        {"PNG predictor", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", true, kDecoded},
        {"predictor 15 same rows", "<< /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 4 >>", true,
         kDecoded},
        {"DP abbreviation", "<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 4 >>", true, kDecoded},
        {"parameters by reference", "<< /Filter /FlateDecode /DecodeParms 11 0 R", true, kDecoded},
        {"values by reference", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 0 R /Columns 13 0 R >>",
         true, kDecoded},
        {"parameters array for filter array", "<< /Filter [/FlateDecode] /DecodeParms [11 0 R]", true, kDecoded},
        {"parameters array beside one filter", "<< /Filter /FlateDecode /DecodeParms [11 0 R]", true, kPredicted},
        {"null parameters in array", "<< /Filter [/FlateDecode] /DecodeParms [null]", true, kPredicted},
        {"colors and bits", "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Colors 2 /BitsPerComponent 16 /Columns 1 >>",
         // one pixel of 4 bytes per row: no left neighbour anywhere
         true, std::string("\x01\x02\x03\x04\x01\x01\x01\x01\x02\x02\x02\x02\x03\x03\x03\x03\x03\x03\x03\x03", 20)},
    };
    for (const Row& r : rows) {
        StreamDoc s(r.dict, flate, nullptr, {{11, "<< /Predictor 12 /Columns 4 >>"}, {12, "12"}, {13, "4"}});
        EXPECT_EQ(s.ok, r.ok) << r.name;
        EXPECT_TRUE(s.out == r.expected) << r.name;
    }
    std::string bad = kPredicted;
    // Each row takes five bytes, so index 10 is the type byte of the third row, and 5 is one past
    // Paeth, the last known type. Unlike broken Flate data, a failed predictor leaves no partial
    // output.
    bad[10] = 5;
    StreamDoc s("<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >>", TestPdf::deflate(bad));
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.out.empty());
}

// The PNG filters applied forwards, each row with the given type.
std::string pngFilter(const std::string& rows, size_t rowLen, size_t bpp, const std::vector<int>& types)
{
    std::string out;
    // Stands in for the row above the first one, which the PNG rules treat as zeros.
    const std::string zero(rowLen, '\0');
    // Neighbours are read from the unfiltered rows and not from the output, because the decoder
    // has the restored bytes at hand when it reverses a row.
    for (size_t r = 0; r * rowLen < rows.size(); ++r) {
        const unsigned char* cur = reinterpret_cast<const unsigned char*>(rows.data() + r * rowLen);
        const unsigned char* up = reinterpret_cast<const unsigned char*>(r ? rows.data() + (r - 1) * rowLen : zero.data());
        // The list of types repeats when there are more rows than types.
        const int type = types[r % types.size()];
        out += static_cast<char>(type);
        for (size_t i = 0; i < rowLen; ++i) {
            // Here a is the byte one pixel to the left, b the one above and c the one above a.
            // Left of the first pixel both a and c are 0.
            const int a = i >= bpp ? cur[i - bpp] : 0;
            const int b = up[i];
            const int c = i >= bpp ? up[i - bpp] : 0;
            int pred = 0;
            if (type == 1)
                pred = a;
            else if (type == 2)
                pred = b;
            else if (type == 3)
                pred = (a + b) / 2;
            else if (type == 4) {
                // With a=3, b=5, c=3 the estimate p is 5, at distances 2, 0 and 2, so b is chosen.
                // On a tie a goes before b and b before c; another order would not match the
                // decoder.
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                pred = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            }
            // The difference wraps modulo 256: 2 - 5 is stored as 253, and adding 5 again gives 2.
            out += static_cast<char>(cur[i] - pred);
        }
    }
    return out;
}

// Filters random rows forwards and expects the exact original back, over pixel sizes from one bit
// to six bytes.
TEST(Streams, PredictorRoundTrips)
{
    struct Row {
        const char* name;
        int colors, bits, columns;
        size_t rowLen, bpp;
    };
    // Both lengths round up to whole bytes. RGB with 4 bits has 12 bits per pixel, so bpp is 2,
    // and five columns take 60 bits, so rowLen is 8. For pixels below one byte the neighbour is
    // the previous byte.
    const Row rows[] = {
        {"gray 8", 1, 8, 7, 7, 1},
        {"RGB 8", 3, 8, 2, 6, 3},
        {"CMYK 8", 4, 8, 5, 20, 4},
        {"gray 16", 1, 16, 3, 6, 2},
        {"RGB 16", 3, 16, 4, 24, 6},
        {"1 bit", 1, 1, 10, 2, 1},
        {"2 bits, 3 colors", 3, 2, 5, 4, 1},
        {"4 bits", 1, 4, 9, 5, 1},
        {"RGB 4 bits reach a whole pixel back", 3, 4, 5, 8, 2},
        {"5 colours of 4 bits", 5, 4, 4, 10, 3},
    };
    for (const Row& r : rows) {
        const std::string original = randomBytes(r.rowLen * 25, static_cast<unsigned>(r.rowLen));
        // Twenty-five rows run through the nine types almost three times, so the types meet in
        // both rising and falling order.
        std::string data = pngFilter(original, r.rowLen, r.bpp, {0, 1, 2, 3, 4, 4, 3, 2, 1});
        // A filtered row has rowLen + 1 bytes with its type, so these rowLen bytes are one short
        // of a row.
        data += std::string(r.rowLen, '\x01'); // a short tail is dropped
        ASSERT_TRUE(undoPngPredictor(data, r.colors, r.bits, r.columns)) << r.name;
        EXPECT_TRUE(data == original) << r.name;
    }
}

// The TIFF predictor works on rows laid out by DecodeParms, as the PNG ones do.
TEST(Streams, TiffPredictorRows)
{
    struct Row {
        const char* name;
        int colors, bits, columns;
        size_t rowLen;
    };
    // The fourth value is the row length rounded up to bytes. Seven samples of 4 bits take 28
    // bits, so a row has 4 bytes and its last nibble belongs to no sample.
    const Row rows[] = {
        {"gray 8", 1, 8, 9, 9},
        {"RGB 8", 3, 8, 5, 15},
        {"CMYK 8", 4, 8, 3, 12},
        {"gray 16", 1, 16, 4, 8},
        {"RGB 16", 3, 16, 2, 12},
        {"4 bits with a padding nibble", 1, 4, 7, 4},
        {"2 bits, 3 colors", 3, 2, 5, 4},
        {"1 bit", 1, 1, 10, 2},
    };
    for (const Row& r : rows) {
        // The random bytes fill the padding bits too, and the comparison includes them, so they
        // have to survive the round trip.
        const std::string original = randomBytes(r.rowLen * 6, static_cast<unsigned>(r.rowLen + 100));
        const std::string parms = "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors " +
                                  std::to_string(r.colors) + " /BitsPerComponent " + std::to_string(r.bits) +
                                  " /Columns " + std::to_string(r.columns) + " >>";
        StreamDoc s(parms, TestPdf::deflate(TestPdf::tiffDifferences(original, r.rowLen, r.colors, r.bits,
                                                                     r.columns)));
        EXPECT_TRUE(s.ok) << r.name;
        EXPECT_TRUE(s.out == original) << r.name;
    }
}

// Calls the predictor directly with layouts and data that a broken file could supply.
TEST(Streams, PredictorEdgeCases)
{
    std::string data = kPredicted;
    // Index 15 is the type byte of the fourth row. The three rows before it are good, yet on
    // failure the data must be as it was, with no row already decoded in place.
    data[15] = 7;
    const std::string before = data;
    EXPECT_FALSE(undoPngPredictor(data, 1, 8, 4)) << "unknown row type";
    EXPECT_EQ(data, before);

    // Three bytes do not fill a row of 1 + 4, so nothing is left, and that counts as success.
    data = "\x01\x02\x03";
    EXPECT_TRUE(undoPngPredictor(data, 1, 8, 4)) << "shorter than a row";
    EXPECT_TRUE(data.empty());

    data = kPredicted;
    EXPECT_FALSE(undoPngPredictor(data, 0, 8, 4)) << "row length 0";
    EXPECT_FALSE(undoPngPredictor(data, 1, 8, -4)) << "negative row length";

    // The product of the three factors is 2 to the power of 90, which fits no 64-bit integer. It
    // must count as a very long row and must not wrap round to a small one.
    data = kPredicted;
    EXPECT_TRUE(undoPngPredictor(data, 1 << 30, 1 << 30, 1 << 30)) << "rows longer than any data";
    EXPECT_TRUE(data.empty());

    // The two signs cancel: -1 * 8 * -2 is 16 bits, a row of 2 bytes. Sub then gives 5 and 5+5=10,
    // so the pixel distance has to be one byte although its own product is negative.
    data = std::string("\x01\x05\x05", 3);
    EXPECT_TRUE(undoPngPredictor(data, -1, 8, -2)) << "negative factors";
    EXPECT_EQ(data, std::string("\x05\x0A", 2));
}

} // namespace
