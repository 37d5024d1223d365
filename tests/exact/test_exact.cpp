// The exact renderer: reading the component's BMP back, the bitmap size it is
// asked for, the messages for failed calls, and real renders through the
// system PDF layer.

#include "exact/RenderExact.h"

#include "tests/common/EncryptedPdf.h"
#include "tests/common/PdfBuilder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ---- helpers -------------------------------------------------------------

QString noComponent()
{
    // Stands for two codes in the ExactErrorMessage test, and in a build without Poppler for a
    // file that exists, readable PDF or not.
    return QStringLiteral("这台电脑上没有系统 PDF 组件（需要 Windows 8.1 及以上），请用「快速」模式。");
}
QString fileMissing() { return QStringLiteral("文件不在了（可能被移走或改名）。"); }
// hex goes into the text as it stands, so callers pass eight uppercase digits without the 0x. The
// message under test must pad small codes the same way: 0xABCD shows as 0000ABCD.
QString cannotRead(const char* hex)
{
    return QStringLiteral("系统 PDF 组件读不出这个文件（0x") + QLatin1String(hex) +
           QStringLiteral("）。\n可能不是 AI/PDF 文件、文件已损坏，或者是很老的 AI 格式。");
}
std::wstring wide(const std::string& path) { return QString::fromStdString(path).toStdWString(); }

// Stores the low size bytes of v, lowest byte first, as BMP fields are laid out: putLe(b, 10, 54,
// 4) writes 36 00 00 00 in hex. It does not make room, so at + size must stay within the array.
void putLe(QByteArray& bytes, int at, quint32 v, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

// A 32-bit BMP of image with rows in the given order and every alpha byte 0
// (a component may write any alpha; it must not show). gap puts bytes between
// the header and the pixels, as writers with longer info headers do.
QByteArray bmp32(const QImage& image, bool topDown, int gap = 0)
{
    const int w = image.width();
    const int h = image.height();
    // The pixels start after a 14-byte file header and a 40-byte info header, plus gap. The info
    // header size written at byte 14 stays 40 even with a gap, so only the offset field at byte 10
    // tells a reader where the pixels are.
    const int offset = 54 + gap;
    // Filling with zeros also sets the fields not written below, among them the compression field,
    // where 0 means plain uncompressed pixels.
    QByteArray bytes(offset + w * h * 4, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe(bytes, 2, quint32(bytes.size()), 4);
    putLe(bytes, 10, quint32(offset), 4);
    putLe(bytes, 14, 40, 4);
    putLe(bytes, 18, quint32(w), 4);
    // A negative height is how BMP marks rows stored from the top down. The cast keeps its two's
    // complement bits, so -4 is written as FC FF FF FF.
    putLe(bytes, 22, quint32(topDown ? -h : h), 4);
    putLe(bytes, 26, 1, 2);
    putLe(bytes, 28, 32, 2);
    for (int y = 0; y < h; ++y) {
        // In a bottom-up file of four rows, image row 0 lands in file row 3 and image row 3 in
        // file row 0.
        const int fileRow = topDown ? y : h - 1 - y;
        for (int x = 0; x < w; ++x) {
            const QRgb c = image.pixel(x, y);
            // BMP rows are padded to a multiple of 4 bytes; at 4 bytes a pixel they already are,
            // so no padding enters this sum.
            const int at = offset + (fileRow * w + x) * 4;
            bytes[at] = char(qBlue(c));
            bytes[at + 1] = char(qGreen(c));
            bytes[at + 2] = char(qRed(c));
            bytes[at + 3] = 0;
        }
    }
    return bytes;
}

// Every pixel different, so a flipped or shifted row shows.
QImage pattern(int w, int h)
{
    // Red depends on the column alone and green on the row alone, so no two pixels match. Red
    // stays within a byte up to x = 6 (247) and green up to y = 4 (243), which covers the sizes
    // used here, at most 5 by 5.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(40 * x + 7, 60 * y + 3, 10 * x + 20 * y));
    return image;
}

QByteArray readAll(const SysPdf::InMemoryStream& stream)
{
    // The whole stream is read in one call. The check below is an EXPECT because an ASSERT returns
    // without a value, which a function that returns bytes cannot do; after a failed read the
    // caller still gets an array of the full size.
    QByteArray bytes(int(SysPdf::streamSize(stream)), '\0');
    EXPECT_EQ(SysPdf::readBytes(stream, 0, std::uint32_t(bytes.size()), reinterpret_cast<std::uint8_t*>(bytes.data())),
              SysPdf::Ok);
    return bytes;
}

// ---- fixtures ------------------------------------------------------------

// "HH" in 40-point Helvetica on a 200 × 100 page, baseline 30 points up.
std::string textPage()
{
    // Object 5 is the font that /F1 in the resources points to, so the two numbers must agree.
    // Helvetica is one of the standard PDF fonts, so no font data has to be embedded.
    return TestPdf::pageWith("/MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >>",
                             "BT /F1 40 Tf 10 30 Td (HH) Tj ET",
                             {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
}

// ---- decodeRenderedBitmap --------------------------------------------------

TEST(DecodeRenderedBitmap, ThirtyTwoBitRowsComeOutUpright)
{
    const QImage expected = pattern(3, 4);
    struct Row {
        const char* name;
        QByteArray bmp;
    } rows[] = {
        {"top-down", bmp32(expected, true)},
        {"bottom-up", bmp32(expected, false)},
        {"bottom-up after a gap", bmp32(expected, false, 14)},
    };
    for (const Row& row : rows) {
        // bmp32 leaves every alpha byte at 0, so a result in a format with alpha would be fully
        // transparent. The format check pins RGB32, where that byte does not count; comparing with
        // the pattern then shows flipped, shifted or recoloured rows.
        const QImage image = decodeRenderedBitmap(row.bmp);
        EXPECT_EQ(image.format(), QImage::Format_RGB32) << row.name;
        EXPECT_EQ(image, expected) << row.name;
    }
}

TEST(DecodeRenderedBitmap, OtherDepthsGoThroughQtReader)
{
    // At 24 bits a row of five pixels takes 15 bytes and is padded to 16, so this width also
    // exercises the row padding that 32-bit files never have.
    const QImage expected = pattern(5, 3);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(expected.convertToFormat(QImage::Format_RGB888).save(&buffer, "BMP"));
    // Byte 28 holds the low byte of the bit depth. Were the file written with 32 bits, the test
    // would pass without ever leaving the 32-bit path, so it stops here instead.
    ASSERT_EQ(bytes[28], char(24)); // Qt writes opaque images as 24-bit BMP
    EXPECT_EQ(decodeRenderedBitmap(bytes).convertToFormat(QImage::Format_RGB32), expected);
}

TEST(DecodeRenderedBitmap, UnusableBuffersGiveNull)
{
    // A valid file of 54 + 4 * 4 * 4 = 118 bytes. patched changes one field in a copy, so a row
    // made with it differs from a readable file in that field alone: 10 is the pixel offset, 18
    // the width, 22 the height and 28 the bit depth.
    const QByteArray good = bmp32(pattern(4, 4), true);
    auto patched = [&](int at, quint32 v, int size) {
        QByteArray b = good;
        putLe(b, at, v, size);
        return b;
    };
    // The depth of 24 takes the file off the 32-bit path, and the odd header size then makes Qt's
    // reader fail as well, so its null image has to come through.
    QByteArray unknown24 = patched(28, 24, 2);
    putLe(unknown24, 14, 7, 4); // an info header size no BMP version has
    // With 4 bytes a pixel these sizes ask for 2^64 - 2^33 bytes, and the offset adds 2^32 - 1.
    // The sum just fits an unsigned 64-bit number but overflows a signed one.
    QByteArray huge = patched(18, 0x7FFFFFFF, 4);
    putLe(huge, 22, 0x80000000u, 4); // height INT_MIN: |height| needs 64 bits
    putLe(huge, 10, 0xFFFFFFFFu, 4);
    struct Row {
        const char* name;
        QByteArray bmp;
    } rows[] = {
        {"empty", QByteArray()},
        {"shorter than a header", good.left(53)},
        {"not BM", QByteArray("XM") + good.mid(2)},
        {"zero width", patched(18, 0, 4)},
        {"negative width", patched(18, quint32(-4), 4)},
        {"zero height", patched(22, 0, 4)},
        {"one byte short", good.left(good.size() - 1)},
        {"offset past the end", patched(10, quint32(good.size()), 4)},
        {"offset + size wraps 32 bits", patched(10, 0xFFFFFFF0u, 4)},
        {"largest width, height and offset", huge},
        {"24-bit file Qt cannot read", unknown24},
    };
    // Two rows sit right at a limit. An offset of 118 equals the file size, leaving no pixel bytes
    // at all. Offset 0xFFFFFFF0 plus 64 pixel bytes wraps to 48 in 32-bit arithmetic, which would
    // look as if it fitted in the 118 bytes.
    for (const Row& row : rows)
        EXPECT_TRUE(decodeRenderedBitmap(row.bmp).isNull()) << row.name;
}

// ---- the BMP stream of the system PDF layer -------------------------------

TEST(BmpStream, RoundTripsThroughOurDecoderAndQtReader)
{
    const QImage expected = pattern(5, 3);
    struct Row {
        const char* name;
        QImage image;
    } rows[] = {
        {"RGB32", expected},
        {"ARGB32", expected.convertToFormat(QImage::Format_ARGB32)},
        {"RGB888 is converted", expected.convertToFormat(QImage::Format_RGB888)},
    };
    // Each stream is read by two independent decoders. A mistake that the writer and our decoder
    // had in common, such as swapped colours, would cancel out in the first comparison but show in
    // Qt's.
    for (const Row& row : rows) {
        const SysPdf::InMemoryStream stream = SysPdf::bmpStreamFromImage(row.image);
        ASSERT_EQ(SysPdf::streamSize(stream), 54u + 5 * 3 * 4) << row.name;
        const QByteArray bytes = readAll(stream);
        EXPECT_EQ(decodeRenderedBitmap(bytes), expected) << row.name;
        EXPECT_EQ(QImage::fromData(bytes, "BMP").convertToFormat(QImage::Format_RGB32), expected) << row.name;
    }
}

TEST(BmpStream, PiecesMatchTheWholeAndReadsStopAtTheEnd)
{
    // Three pixels by five rows give 54 + 60 = 114 bytes. The pieces start 5 bytes apart and are 7
    // long, so neighbours overlap by 2, and the one starting at 50 spans the header end.
    const SysPdf::InMemoryStream stream = SysPdf::bmpStreamFromImage(pattern(3, 5));
    const QByteArray whole = readAll(stream);
    // Pieces of 7 bytes cross the header end (54) and every 12-byte row end.
    for (int at = 0; at + 7 <= whole.size(); at += 5) {
        std::uint8_t piece[7];
        ASSERT_EQ(SysPdf::readBytes(stream, std::uint64_t(at), 7, piece), SysPdf::Ok) << at;
        EXPECT_EQ(QByteArray(reinterpret_cast<char*>(piece), 7), whole.mid(at, 7)) << at;
    }
    std::uint8_t byte = 0;
    EXPECT_EQ(SysPdf::readBytes(stream, std::uint64_t(whole.size()), 1, &byte), SysPdf::Bounds);
    // An offset of 2^64 - 1 plus one byte wraps to 0, so a bounds check that simply adds the two
    // would let this read through. A read of zero bytes exactly at the end, below, is still valid.
    EXPECT_EQ(SysPdf::readBytes(stream, ~std::uint64_t(0), 1, &byte), SysPdf::Bounds);
    EXPECT_EQ(SysPdf::readBytes(stream, std::uint64_t(whole.size()), 0, &byte), SysPdf::Ok);
}

TEST(BmpStream, NullImageGivesEmptyStream)
{
    // The stream is wholly empty, without even the 54 header bytes, so a null image cannot be
    // taken for a picture of zero size.
    EXPECT_EQ(SysPdf::streamSize(SysPdf::bmpStreamFromImage(QImage())), 0u);
}

// ---- bitmap size and messages --------------------------------------------

TEST(ExactRenderOptions, LongerSideGetsThePixels)
{
    // 595 points at 96 units to the inch instead of 72, about 793.33. This size is not a whole
    // number, and the square must still come out at exactly 2000 on both sides.
    const float square = 595.0f * 96 / 72;
    struct Row {
        const char* name;
        float w, h;
        int pixels;
        std::uint32_t expectedW, expectedH;
    } rows[] = {
        {"square 595 pt", square, square, 2000, 2000, 2000},
        {"landscape A4", 1122.5f, 793.7f, 2000, 2000, 1414},
        {"portrait A4", 793.7f, 1122.5f, 2000, 1414, 2000},
        {"thin strip keeps one pixel", 10000.0f, 1.0f, 100, 100, 1},
        {"zero pixels", 100.0f, 50.0f, 0, 1, 1},
        {"negative pixels", 100.0f, 50.0f, -5, 1, 1},
    };
    // The longer side gets the pixel count and the other follows in proportion: 2000 * 793.7 /
    // 1122.5 = 1414.2, so 1414. The strip's short side works out at 0.01 and is raised to 1, and
    // pixel counts of zero or less give a 1 × 1 bitmap.
    for (const Row& row : rows) {
        const SysPdf::PdfPageRenderOptions o = exactRenderOptions(row.w, row.h, row.pixels);
        EXPECT_EQ(o.destinationWidth, row.expectedW) << row.name;
        EXPECT_EQ(o.destinationHeight, row.expectedH) << row.name;
        EXPECT_EQ(o.bitmapEncoderId, SysPdf::BitmapEncoderId::Bmp) << row.name;
    }
    // The largest pixel count still fits the 32-bit destination size.
    const SysPdf::PdfPageRenderOptions big = exactRenderOptions(100.0f, 100.0f, INT_MAX);
    // INT_MAX is 2147483647. The bound sits a little below it to leave room for floating-point
    // rounding, while a size that wrapped or was cut down would still fail.
    EXPECT_GT(big.destinationWidth, 2147483000u);
    EXPECT_EQ(big.destinationWidth, big.destinationHeight);
}

TEST(ExactErrorMessage, CodesMapToTheirMessages)
{
    // Codes of the form 0x8007xxxx carry a Win32 error number in the low 16 bits, so 0x80070002 is
    // error 2, file not found. A code without a message of its own, even 0, gets the general text
    // with its eight digits.
    struct Row {
        SysPdf::HResult code;
        QString expected;
    } rows[] = {
        {0x80004002, noComponent()},
        {0x80040154, noComponent()},
        {0x80070002, fileMissing()},
        {0x80070003, fileMissing()},
        {0x80070020, QStringLiteral("文件正被别的程序占用，读不了。")},
        {0x80004005, cannotRead("80004005")},
        {0x8007052B, QStringLiteral("这个文件加了密码，要输入正确的密码才能打开。")},
        {0x80070005, cannotRead("80070005")},
        {0x0000ABCD, cannotRead("0000ABCD")},
        {0x00000000, cannotRead("00000000")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(exactErrorMessage(row.code), row.expected) << std::hex << row.code;
}

// ---- renders -------------------------------------------------------------

TEST(RenderExact, FailuresBeforeAnyPageIsKnown)
{
    const TestPdf::TempFile text("just some words, not a PDF\n");
    const TestPdf::TempFile locked(TestPdf::encryptedSquare("user", "owner"));
    const TestPdf::TempFile good(textPage());
    // The temporary file's own folder, which surely exists, so that in the first row only the last
    // part of the path is missing. This relies on a '/' in the path; without one rfind finds
    // nothing and substr returns the whole path.
    const std::string folder = text.path.substr(0, text.path.rfind('/'));
    // The part before the NUL names a good file, so code that stopped at the NUL would render it
    // and report success. The NUL is appended as a character because a string literal starting
    // with one would append nothing.
    std::wstring withNul = wide(good.path);
    withNul += L'\0';
    withNul += L"x";
    struct Row {
        const char* name;
        std::wstring path;
        QString expected;
    } rows[] = {
        {"missing file", wide(folder + "/missing.pdf"), fileMissing()},
        {"missing folder", wide(folder + "/gone/missing.pdf"), fileMissing()},
        {"a file used as a folder", wide(text.path + "/x.pdf"), fileMissing()},
#if LP_HAVE_POPPLER
        {"folder", wide(folder), cannotRead("80070057")},
        {"text file named .pdf", wide(text.path), cannotRead("80004005")},
        {"needs a user password", wide(locked.path), QStringLiteral("这个文件加了密码，要输入正确的密码才能打开。")},
        {"NUL inside the path", withNul, cannotRead("80070057")},
#else
        {"text file named .pdf", wide(text.path), noComponent()},
        {"good file", wide(good.path), noComponent()},
#endif
    };
    // The missing-path rows hold with and without Poppler, so a missing file is reported as
    // missing even where there is no component. Page count and size stay 0 because no document was
    // opened, unlike a failure at the drawing stage.
    for (const Row& row : rows) {
        const RenderResult r = renderExact(row.path, 0, 200);
        EXPECT_FALSE(r.ok) << row.name;
        EXPECT_EQ(r.error, row.expected) << row.name;
        EXPECT_EQ(r.pageCount, 0) << row.name;
        EXPECT_EQ(r.pageWidthPt, 0) << row.name;
        EXPECT_TRUE(r.image.isNull()) << row.name;
    }
}

#if LP_HAVE_POPPLER

QString tooLarge() { return QStringLiteral("这一页太大，画不出来，请调小像素。"); }

int darkPixels(const QImage& image, const QRect& area)
{
    // QRect's bottom() and right() are the last row and column inside the area, hence the <=. The
    // area must lie within the image. Faint pixels at the edges of a shape, with a gray of 100 or
    // more, are not counted.
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    return dark;
}

// The mask drops the alpha byte. Only pure white passes, so even a light tint from a smoothed edge
// counts as not white.
bool isWhite(const QImage& image, int x, int y) { return (image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; }

// Page 1 is 200 × 100 points, page 2 is 100 × 300.
std::string twoPages()
{
    // The two pages differ in shape, so the reported width and the image size tell which one was
    // drawn. Neither content stream sets a colour, and the PDF default fill is black.
    TestPdf::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>");
    b.addStream(4, "<<", "0 0 50 50 re f");
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 300] /Contents 6 0 R >>");
    b.addStream(6, "<<", "0 0 50 50 re f");
    return b.build();
}

TEST(RenderExact, UnreadableFileIsAccessDeniedNotInUse)
{
    const TestPdf::TempFile file(textPage());
    ASSERT_EQ(::chmod(file.path.c_str(), 0), 0);
    // Root can read a file whatever its mode, and the render would then succeed; the test can only
    // run where the mode really blocks reading.
    if (::access(file.path.c_str(), R_OK) == 0)
        GTEST_SKIP() << "permissions do not bind this user";
    const RenderResult r = renderExact(wide(file.path), 0, 200);
    EXPECT_EQ(r.error, cannotRead("80070005"));
}

TEST(RenderExact, DrawsTextDarkOnWhite)
{
    // Users' files often have Chinese names; the name must reach Poppler intact.
    const TestPdf::TempFile file(textPage(), " 样稿.pdf");
    const RenderResult r = renderExact(wide(file.path), 0, 400);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.pageCount, 1);
    EXPECT_NEAR(r.pageWidthPt, 200, 1e-3);
    EXPECT_NEAR(r.pageHeightPt, 100, 1e-3);
    ASSERT_EQ(r.image.size(), QSize(400, 200));
    EXPECT_TRUE(r.note.isEmpty());
    // The counts stay 0 although the page shows two letters: this renderer does not report how
    // many images or texts it drew.
    EXPECT_EQ(r.imageCount, 0);
    EXPECT_EQ(r.textCount, 0);
    EXPECT_FALSE(r.textOnly);
    // Capitals 40 points tall from baseline 30: image rows 60 to 140 at 2 px/pt.
    EXPECT_GT(darkPixels(r.image, QRect(20, 60, 180, 80)), 1000);
    EXPECT_EQ(darkPixels(r.image, QRect(0, 0, 400, 50)), 0);
    EXPECT_EQ(darkPixels(r.image, QRect(0, 150, 400, 50)), 0);
    for (const QPoint& corner : {QPoint(0, 0), QPoint(399, 0), QPoint(0, 199), QPoint(399, 199)})
        EXPECT_TRUE(isWhite(r.image, corner.x(), corner.y())) << corner.x() << ',' << corner.y();
}

TEST(RenderExact, PageIndexOutsideTheDocumentRendersPageOne)
{
    const TestPdf::TempFile file(twoPages());
    struct Row {
        int index;
        double expectedWidthPt;
        QSize expectedImage;
    } rows[] = {
        {0, 200, QSize(300, 150)},      {1, 100, QSize(100, 300)}, {-1, 200, QSize(300, 150)},
        {2, 200, QSize(300, 150)},      {INT_MIN, 200, QSize(300, 150)},
        {INT_MAX, 200, QSize(300, 150)},
    };
    // Page one scales by 1.5 to 300 × 150 and page two by 1 to 100 × 300. An index that is
    // negative or past the last page falls back to page one and is no error.
    for (const Row& row : rows) {
        const RenderResult r = renderExact(wide(file.path), row.index, 300);
        ASSERT_TRUE(r.ok) << row.index << ' ' << r.error.toStdString();
        EXPECT_EQ(r.pageCount, 2) << row.index;
        EXPECT_NEAR(r.pageWidthPt, row.expectedWidthPt, 1e-3) << row.index;
        EXPECT_EQ(r.image.size(), row.expectedImage) << row.index;
        // The square sits in the lower-left corner of both pages.
        EXPECT_LT(qGray(r.image.pixel(5, r.image.height() - 5)), 50) << row.index;
        EXPECT_TRUE(isWhite(r.image, r.image.width() - 5, 5)) << row.index;
    }
}

TEST(RenderExact, PageWithAHugelyStretchedImageIsDrawnSmallerThenBroughtUp)
{
    const TestPdf::TempFile file(twoPages());
    const std::wstring path = wide(file.path);
    std::vector<int> asked;
    // The callback is given the longer side in pixels and answers with a pixel total for that
    // size. Sixteen times the limit calls for a sixteenth of the area, so each side shrinks by the
    // square root, 4, and 300 becomes 75.
    const RenderResult r = renderExact(path, 0, 300, {}, [&](int pixels) {
        asked.push_back(pixels);
        return kMaxPlacedImagePixels * 16; // drawn at a quarter, 75 pixels
    });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(asked, std::vector<int>{300});
    ASSERT_EQ(r.image.size(), QSize(300, 150));
    EXPECT_LT(qGray(r.image.pixel(5, 145)), 50);
    EXPECT_TRUE(isWhite(r.image, 295, 5));
    // Brought up from a quarter, the square's edge is soft.
    const RenderResult plain = renderExact(path, 0, 300);
    ASSERT_TRUE(plain.ok);
    EXPECT_NE(r.image, plain.image);
    // At the limit nothing changes.
    const RenderResult fits = renderExact(path, 0, 300, {}, [](int) { return kMaxPlacedImagePixels; });
    // An answer exactly at the limit still counts as fitting, so the page is drawn at full size
    // and matches the plain render.
    EXPECT_EQ(fits.image, plain.image);
}

TEST(RenderExact, RotatedPageComesOutTurned)
{
    const TestPdf::TempFile file(
        TestPdf::pageWith("/MediaBox [0 0 100 200] /Rotate 90 /Resources << >>", "0 0 50 50 re f"));
    const RenderResult r = renderExact(wide(file.path), 0, 200);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Width and height are reported after the turn: the 100 × 200 MediaBox with /Rotate 90 counts
    // as 200 × 100, which gives one pixel per point here.
    EXPECT_NEAR(r.pageWidthPt, 200, 1e-3);
    EXPECT_NEAR(r.pageHeightPt, 100, 1e-3);
    ASSERT_EQ(r.image.size(), QSize(200, 100));
    // Turned clockwise, the lower-left square moves to the upper left.
    EXPECT_LT(qGray(r.image.pixel(10, 10)), 50);
    EXPECT_TRUE(isWhite(r.image, 10, 90));
}

TEST(RenderExact, HugePixelCountIsRefusedAndKeepsWhatWasLearned)
{
    const TestPdf::TempFile file(textPage());
    // At 100000 pixels the bitmap would be 100000 × 50000 at 4 bytes each, 20 GB. The page has
    // been opened by the time the size is refused, so its count and measurements stay in the
    // result.
    for (int pixels : {100000, INT_MAX}) {
        const RenderResult r = renderExact(wide(file.path), 0, pixels);
        EXPECT_FALSE(r.ok) << pixels;
        EXPECT_EQ(r.error, tooLarge()) << pixels;
        EXPECT_EQ(r.pageCount, 1) << pixels;
        EXPECT_NEAR(r.pageWidthPt, 200, 1e-3) << pixels;
        EXPECT_NEAR(r.pageHeightPt, 100, 1e-3) << pixels;
        EXPECT_TRUE(r.image.isNull()) << pixels;
    }
}

// Address space mapped by this process now, from /proc; 0 when unknown.
std::uint64_t mappedBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The line reads like "VmSize:   123456 kB". Dropping the 7 characters of the label and
    // trimming leaves the number as the first word, and the factor 1024 turns it into bytes.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toULongLong() * 1024;
    return 0;
}

// Whether Poppler's library is mapped into this process.
bool popplerMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libpoppler");
}

// The component's libraries come with the first document the exact mode
// opens: a fast render starts without them. In a process of its own, which
// no earlier test has rendered in.
TEST(RenderExactDeathTest, ComponentIsLoadedWithTheFirstDocument)
{
    if (!LP_HAVE_POPPLER)
        GTEST_SKIP() << "built without Poppler";
    const TestPdf::TempFile file(textPage());
    // The threadsafe style starts the test binary afresh for the child and runs only this test
    // there. A plain fork would inherit the libraries an earlier render had loaded, and the check
    // before the render would fail.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = popplerMapped();
            const RenderResult r = renderExact(wide(file.path), 0, 100);
            std::_Exit(!before && r.ok && popplerMapped() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RenderExactDeathTest, PageThatDoesNotFitInMemoryEndsWithAMessage)
{
    const TestPdf::TempFile file(textPage());
    // The component is loaded first, so that its libraries are not counted
    // in the room left below.
    renderExact(wide(file.path), 0, 100);
    const std::uint64_t mapped = mappedBytes();
    // The upper bound, 1 TiB, leaves out builds such as those under AddressSanitizer, which
    // reserve terabytes of address space, so that a limit of 64 MB above it would mean little.
    if (mapped == 0 || mapped > (std::uint64_t(1) << 40))
        GTEST_SKIP() << "address space cannot be measured or limited here";
    // In a child whose address space has 64 MB to spare, the 128 MB bitmap of
    // an 8000 × 4000 render cannot be allocated; Poppler then draws a 1 × 1
    // page, which must not pass for the render.
    EXPECT_EXIT(
        {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = mapped + (std::uint64_t(64) << 20);
            ::setrlimit(RLIMIT_AS, &limit);
            const RenderResult r = renderExact(wide(file.path), 0, 8000);
            std::_Exit(!r.ok && r.error == tooLarge() && r.image.isNull() && r.pageCount == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RenderExact, DocumentWithoutPagesSaysSo)
{
    // The file is well formed but its page tree is empty, so the error must say that and not call
    // the file unreadable.
    TestPdf::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const TestPdf::TempFile file(b.build());
    const RenderResult r = renderExact(wide(file.path), 0, 200);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("这个文件里一页内容都没有。"));
    EXPECT_EQ(r.pageCount, 0);
}

#if LP_HAVE_POPPLER
// The user's password opens the file, in UTF-8 or, for old files written in
// a single-byte encoding, byte for byte; nothing else does, and the result
// says a password is needed rather than that the file is damaged.
TEST(RenderExact, PasswordOpensAnEncryptedFile)
{
    const std::string latin1Password = "mot-cl\xE9"; // "mot-clé" as the file's writer stored it
    struct Row {
        const char* name;
        std::string userPassword;
        std::wstring typed;
        bool opens;
    } rows[] = {
        {"right password", "user", L"user", true},
        {"wrong password", "user", L"usr", false},
        {"no password", "user", L"", false},
        {"a password with an accent", latin1Password, L"mot-cl\u00E9", true},
        {"its UTF-8 bytes are another password", latin1Password, L"mot-cl\u00C3\u00A9", false},
    };
    // The typed é is C3 A9 in UTF-8, which does not open the file, but E9 as a single byte, which
    // does. In the last row the typed characters give the single bytes C3 A9, which are not the
    // stored password. A missing password and a wrong one both set needsPassword.
    for (const Row& row : rows) {
        const TestPdf::TempFile file(TestPdf::encryptedSquare(row.userPassword, "owner"));
        const RenderResult r = renderExact(wide(file.path), 0, 100, {}, {}, row.typed);
        EXPECT_EQ(r.ok, row.opens) << row.name;
        EXPECT_EQ(r.needsPassword, !row.opens) << row.name;
        if (row.opens)
            EXPECT_LT(qGray(r.image.pixel(25, 75)), 50) << row.name; // the decrypted square
        else
            EXPECT_EQ(r.error, QStringLiteral("这个文件加了密码，要输入正确的密码才能打开。")) << row.name;
    }
}
#endif

TEST(RenderExact, FileWithOnlyAnOwnerPasswordRenders)
{
    // With an empty user password the file is encrypted yet opens without asking; the owner
    // password only governs permissions.
    const TestPdf::TempFile file(TestPdf::encryptedSquare("", "owner"));
    const RenderResult r = renderExact(wide(file.path), 0, 100);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ASSERT_EQ(r.image.size(), QSize(100, 100));
    EXPECT_LT(qGray(r.image.pixel(25, 75)), 50); // the decrypted square
    EXPECT_TRUE(isWhite(r.image, 75, 25));
}

// A superseded render must stop drawing once its caller loses interest, not
// run the page to its end. The page has thousands of operators, so Poppler
// asks many times when nobody cancels; counting the questions shows where
// drawing stopped without timing anything.
TEST(RenderExact, CancelledRenderStopsAtTheFirstYes)
{
    std::string content;
    // The remainders keep the squares on the page: x ends at 189 + 10 = 199 and y at 89 + 10 = 99,
    // inside 200 × 100.
    for (int i = 0; i < 3000; ++i)
        content += std::to_string(i % 190) + " " + std::to_string(i % 90) + " 10 10 re f\n";
    const TestPdf::TempFile file(TestPdf::pageWith("/MediaBox [0 0 200 100] /Resources << >>", content));
    struct Row {
        const char* name;
        int yesFrom; // the question from which on the check says true; 0: never
    } rows[] = {{"never cancelled", 0}, {"cancelled before drawing", 1}, {"cancelled while drawing", 4}};
    // Set by the first row and compared with in the later ones, so the row that never cancels must
    // stay first.
    int asksWhenNeverCancelled = 0;
    for (const Row& row : rows) {
        int asks = 0;
        const RenderResult r = renderExact(wide(file.path), 0, 400, [&] {
            ++asks;
            return row.yesFrom > 0 && asks >= row.yesFrom;
        });
        if (row.yesFrom == 0) {
            ASSERT_TRUE(r.ok) << r.error.toStdString();
            EXPECT_EQ(r.image.size(), QSize(400, 200));
            asksWhenNeverCancelled = asks;
            EXPECT_GT(asks, 50) << "Poppler must ask while it draws";
            continue;
        }
        EXPECT_FALSE(r.ok) << row.name;
        // Cancelling has no message of its own; it arrives as the general text with this code. The
        // page count is known even when the very first question is answered yes.
        EXPECT_EQ(r.error, cannotRead("800704C7")) << row.name;
        EXPECT_TRUE(r.image.isNull()) << row.name;
        EXPECT_EQ(r.pageCount, 1) << row.name;
        // Up to two more questions are allowed after the first yes, so a render cancelled at
        // question 4 may ask 6 times at most.
        EXPECT_LE(asks, row.yesFrom + 2) << row.name << ": drawing went on after the first yes";
        EXPECT_LT(asks, asksWhenNeverCancelled) << row.name;
    }
}

TEST(RenderExact, ConcurrentRendersMatchAsingleRender)
{
    const TestPdf::TempFile text(textPage());
    const TestPdf::TempFile square(TestPdf::encryptedSquare("", "owner"));
    const RenderResult alone = renderExact(wide(text.path), 0, 300);
    ASSERT_TRUE(alone.ok);
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    // One list per thread, all created before the threads start. Each thread appends only to its
    // own, so no lock is needed, and the lists are read only after every join.
    std::vector<std::vector<RenderResult>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Odd threads also open and close an encrypted file in between.
            for (int i = 0; i < kRounds; ++i) {
                results[size_t(t)].push_back(renderExact(wide(text.path), 0, 300));
                // This render's result is dropped; it is there to have other documents opened and
                // closed while the text page is being drawn.
                if (t % 2)
                    renderExact(wide(square.path), 0, 50);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        for (const RenderResult& r : results[size_t(t)]) {
            ASSERT_TRUE(r.ok) << "thread " << t << ' ' << r.error.toStdString();
            EXPECT_EQ(r.image, alone.image) << "thread " << t;
        }
}

TEST(RenderExact, CorpusFilesEndInAnImageOrAMessage)
{
    const QDir corpus(QStringLiteral(LP_CORPUS_DIR));
    if (!corpus.exists())
        GTEST_SKIP() << "no corpus at " << LP_CORPUS_DIR;
    for (const QFileInfo& info : corpus.entryInfoList(QDir::Files, QDir::Name)) {
        // The files are not known in advance, so each may succeed or fail, but never halfway:
        // success means pages, no error text and a longer side of exactly 300, failure means a
        // message and no image.
        const RenderResult r = renderExact(info.absoluteFilePath().toStdWString(), 0, 300);
        const std::string name = info.fileName().toStdString();
        if (r.ok) {
            EXPECT_TRUE(r.error.isEmpty()) << name;
            EXPECT_GE(r.pageCount, 1) << name;
            EXPECT_EQ(std::max(r.image.width(), r.image.height()), 300) << name;
        } else {
            EXPECT_FALSE(r.error.isEmpty()) << name;
            EXPECT_TRUE(r.image.isNull()) << name;
        }
    }
}

#endif // LP_HAVE_POPPLER

} // namespace
