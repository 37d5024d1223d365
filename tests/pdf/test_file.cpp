/*
 * Reads files back through PdfFile and FileStream and compares the result with the bytes that were
 * written. Each case puts known bytes in a temporary file, opens it with openPdfFile, then checks
 * ranged reads, a windowed stream, the header search or a path given as a wide string. One PdfFile
 * can serve several opens in a row, and a failed open leaves it closed even if it held a file
 * before.
 */
#include "pdf/ByteStream.h"
#include "pdf/PdfFileWide.h"

#include "tests/common/PdfBuilder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace LpPdf;
using TestPdf::TempFile;

namespace {

TEST(File, ReadAtClipsToSize)
{
    std::string bytes(1000, '\0');
    // Since 7 is odd, 256 neighbouring bytes all differ, so a read that starts a few bytes off
    // cannot match.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    TempFile t(bytes);
    PdfFile f;
    ASSERT_TRUE(openPdfFile(t.path, f));
    EXPECT_EQ(f.size, 1000u);
    std::string out = "stale";
    // Offset 1000 is one past the last byte, so the read fails, and it must also clear the stale
    // text.
    EXPECT_FALSE(f.readAt(1000, 10, out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(f.readAt(UINT64_MAX, UINT64_MAX, out));
    EXPECT_TRUE(f.readAt(990, 100, out));
    EXPECT_EQ(out, bytes.substr(990));
    // In 64 bits 3 + UINT64_MAX wraps round to 2, so the length has to be clipped against the
    // bytes left, not through the sum.
    EXPECT_TRUE(f.readAt(3, UINT64_MAX, out));
    EXPECT_EQ(out, bytes.substr(3));
    EXPECT_TRUE(f.readAt(0, 0, out) == false && out.empty());
}

// A stream read through a window much shorter than itself, in pieces that
// do not line up with the window, then the rest at once; a range reaching
// past the end of the file stops at the end.
TEST(File, StreamReadsThroughAShortWindow)
{
    std::string bytes(10000, '\0');
    // The i / 256 term shifts the pattern by one every 256 bytes, so serving the same window twice
    // gives wrong bytes.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 + i / 256);
    TempFile t(bytes);
    PdfFile f;
    ASSERT_TRUE(openPdfFile(t.path, f));
    const struct {
        uint64_t offset, length;
        size_t piece;
    } cases[] = {{5, 9000, 97}, {0, 10000, 1000}, {9000, 5000, 333}, {100, 1, 7}};
    // The third range asks for 5000 bytes with only 1000 left, and substr clips the expected text
    // the same way. In the last one the piece of 7 exceeds the range of 1, so the first read
    // already takes it all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        const std::string expected = bytes.substr(c.offset, c.length);
        FileStream stream(f, c.offset, c.length, 256);
        ASSERT_TRUE(stream.readable());
        std::string got(c.piece, '\0');
        const size_t n = stream.read(reinterpret_cast<uint8_t*>(&got[0]), got.size());
        got.resize(n);
        std::string rest;
        stream.readRest(rest);
        EXPECT_EQ(got + rest, expected);
        uint8_t after;
        EXPECT_EQ(stream.read(&after, 1), 0u);
    }
}

TEST(File, ClosedFileReadsNothing)
{
    PdfFile f;
    std::string out;
    EXPECT_FALSE(f.readAt(0, 10, out));
    TempFile t("%PDF-1.4");
    ASSERT_TRUE(openPdfFile(t.path, f));
    f.close();
    EXPECT_FALSE(f.isOpen());
    EXPECT_FALSE(f.readAt(0, 10, out));
}

TEST(File, HeaderMustEndInFirstKilobyte)
{
    struct Row {
        const char* name;
        std::string bytes;
        bool hasHeader;
    };
    // All five bytes of the marker must lie in the first 1024: 1019 + 5 = 1024 is accepted, 1020 +
    // 5 = 1025 is not.
    const Row rows[] = {
        {"plain header", "%PDF-1.7\n", true},
        {"after 600 bytes", std::string(600, 'x') + "%PDF-1.4\n", true},
        {"ends at byte 1024", std::string(1019, 'x') + "%PDF-", true},
        {"starts at byte 1020", std::string(1020, 'x') + "%PDF-1.4", false},
        {"four bytes only", "%PDF", false},
        {"empty file", "", false},
        {"PostScript", "%!PS-Adobe-3.0 EPSF\n", false},
    };
    for (const Row& r : rows) {
        TempFile t(r.bytes);
        PdfFile f;
        ASSERT_TRUE(openPdfFile(t.path, f)) << r.name;
        EXPECT_EQ(hasPdfHeader(f), r.hasHeader) << r.name;
    }
}

TEST(File, WidePathsWithChineseNamesOpen)
{
    TempFile t("x");
    const std::string dir = t.path.substr(0, t.path.rfind('/'));
    namespace fs = std::filesystem;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened below.
    std::ofstream(fs::u8path(dir + u8"/\u6253\u5370\u9884\u89c8.pdf"), std::ios::binary) << "%PDF-1.7\n";
    // The folder's name is plain ASCII, so it widens byte by byte.
    const std::wstring wideDir(dir.begin(), dir.end());
    PdfFile f;
    ASSERT_TRUE(openPdfFile(wideDir + L"/\u6253\u5370\u9884\u89c8.pdf", f));
    EXPECT_EQ(f.size, 9u);
    EXPECT_TRUE(hasPdfHeader(f));
    EXPECT_TRUE(openPdfFile(dir + u8"/\u6253\u5370\u9884\u89c8.pdf", f));
    EXPECT_FALSE(openPdfFile(wideDir + L"/\u7f3a.pdf", f));
    EXPECT_FALSE(f.isOpen());
    std::error_code ignored;
    fs::remove(fs::u8path(dir + u8"/\u6253\u5370\u9884\u89c8.pdf"), ignored);
}

} // namespace
