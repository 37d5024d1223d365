// Illustrator's thumbnail beside the page: reading it from a file with the
// region of the page it shows, and comparing a page with it.

#include "render/Thumbnail.h"

#include "pdf/PdfXmp.h"
#include "tests/common/XmpFixture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace LpPdf;

std::string jpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
}

QImage picture(int w, int h, const std::function<void(QPainter&)>& draw = nullptr)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (draw) {
        QPainter p(&image);
        draw(p);
    }
    return image;
}

Thumbnail readFrom(const std::string& pdf)
{
    TestPdf::TempFile file(pdf);
    return readThumbnail(std::wstring(file.path.begin(), file.path.end()));
}

std::string pdfWithJpeg(const std::string& jpeg, const std::string& mediaBox = "[0 0 200 100]",
                        const std::string& artBox = "")
{
    using namespace TestPdf;
    return pdfWithMetadataObject(metadataStream(xmpPacket(thumbnailItem(base64(jpeg)))), mediaBox, artBox);
}

TEST(ReadThumbnail, ImageAndRegion)
{
    const std::string jpeg = jpegBytes(picture(64, 32, [](QPainter& p) { p.fillRect(8, 8, 16, 16, Qt::blue); }));
    struct Row {
        const char* name;
        std::string artBox;
        QRectF region;
    };
    const Row rows[] = {
        {"no ArtBox: the page", "", QRectF(0, 0, 1, 1)},
        // The region is measured from the top: the box ends 10 units below it.
        {"ArtBox with the picture's proportions", "[50 40 150 90]", QRectF(0.25, 0.1, 0.5, 0.5)},
        {"ArtBox of other proportions: the page", "[0 0 100 100]", QRectF(0, 0, 1, 1)},
        {"ArtBox beyond the page is cut to it", "[-100 -50 300 150]", QRectF(0, 0, 1, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Thumbnail t = readFrom(pdfWithJpeg(jpeg, "[0 0 200 100]", row.artBox));
        ASSERT_EQ(t.image.size(), QSize(64, 32));
        EXPECT_EQ(QColor(t.image.pixel(16, 16)).blue() > 200 && QColor(t.image.pixel(16, 16)).red() < 60, true);
        EXPECT_EQ(t.region, row.region);
    }
    // Neither box has the picture's proportions (art beyond the artboard).
    EXPECT_TRUE(readFrom(pdfWithJpeg(jpeg, "[0 0 100 100]")).region.isEmpty());
}

TEST(ReadThumbnail, SeveralPagesGiveNoRegion)
{
    using namespace TestPdf;
    PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 100] >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R >>");
    b.add(5, metadataStream(xmpPacket(thumbnailItem(base64(jpegBytes(picture(64, 32)))))));
    const Thumbnail t = readFrom(b.build());
    EXPECT_EQ(t.image.size(), QSize(64, 32));
    EXPECT_TRUE(t.region.isEmpty());
}

TEST(ReadThumbnail, NothingUsableGivesNoImage)
{
    using namespace TestPdf;
    const std::string jpeg = jpegBytes(picture(64, 32));
    struct Row {
        const char* name;
        std::string file;
    };
    const Row rows[] = {
        {"not a PDF", "%!PS-Adobe-3.0\n%AI5_FileFormat 3\n"},
        {"no Metadata", pdfWithMetadataObject("<< >>")},
        {"damaged JPEG", pdfWithJpeg(jpeg.substr(0, 20) + std::string(200, '\x55'))},
        {"bytes that are no JPEG", pdfWithJpeg("GIF89a and then some")},
        {"picture larger than any thumbnail", pdfWithJpeg(jpegBytes(picture(kMaxThumbnailSide + 1, 8)))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Thumbnail t = readFrom(row.file);
        EXPECT_TRUE(t.image.isNull());
        EXPECT_TRUE(t.region.isEmpty());
    }
}

// Pages are drawn in page units of 200 x 100 at the given pixel width;
// the thumbnail shows the same 200 x 100 units at 256 x 128.
using Drawing = std::function<void(QPainter&)>;

QImage drawn(int width, const Drawing& draw)
{
    return picture(width, width / 2, [&](QPainter& p) {
        p.scale(width / 200.0, width / 200.0);
        if (draw)
            draw(p);
    });
}

TEST(ThumbnailSimilarity, GeneratedPairs)
{
    const Drawing logo = [](QPainter& p) {
        p.fillRect(QRectF(20, 20, 60, 40), QColor(20, 40, 160));
        p.setBrush(QColor(200, 30, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(110, 30, 50, 50));
    };
    const Drawing hairlines = [](QPainter& p) {
        p.setPen(QPen(Qt::black, 0)); // one device pixel, whatever the scale
        p.drawRect(QRectF(10, 10, 180, 80));
        p.drawLine(QPointF(10, 10), QPointF(190, 90));
    };
    const QRectF whole(0, 0, 1, 1);
    struct Row {
        const char* name;
        Drawing page;
        Drawing thumb;
        bool textOnly;
        QRectF region;
        bool differs;
        int pageWidth = 2000;
    };
    const Row rows[] = {
        {"same artwork", logo, logo, false, whole, false},
        {"hairlines on a small page", hairlines, hairlines, false, whole, false, 500},
        {"hairlines on a large page", hairlines, hairlines, false, whole, false, 4000},
        {"shifted by half a cell",
         [&](QPainter& p) { p.translate(2, 1); logo(p); }, logo, false, whole, false},
        {"two blank pictures", nullptr, nullptr, false, whole, false},
        {"artwork missing from the page", nullptr, logo, false, whole, true},
        {"most of the artwork missing",
         [](QPainter& p) { p.fillRect(QRectF(20, 20, 20, 20), QColor(20, 40, 160)); }, logo, false, whole, true},
        {"a hidden layer covering the page shown",
         [&](QPainter& p) { logo(p); p.fillRect(QRectF(0, 0, 200, 100), QColor(230, 60, 60)); }, logo, false, whole, true},
        {"artwork moved across the page",
         [&](QPainter& p) { p.translate(0, 40); p.scale(1, 0.5); logo(p); }, logo, false, whole, true},
        {"a text-only page, even where no region is known", nullptr, logo, true, QRectF(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Thumbnail thumb{drawn(256, row.thumb), row.region};
        const double s = thumbnailSimilarity(drawn(row.pageWidth, row.page), row.textOnly, thumb);
        EXPECT_GE(s, 0);
        EXPECT_LE(s, 1);
        EXPECT_EQ(differsFromThumbnail(s), row.differs) << "similarity " << s;
    }
}

TEST(ThumbnailSimilarity, ComparesOnlyTheRegion)
{
    // The thumbnail shows the right half of the page, where the logo is; the
    // left half holds a bar the picture does not show.
    const QImage page = picture(2000, 500, [](QPainter& p) {
        p.fillRect(50, 50, 100, 400, Qt::black);
        p.fillRect(1200, 100, 400, 300, QColor(20, 40, 160));
    });
    const QImage thumb = picture(256, 128, [](QPainter& p) { p.fillRect(51, 26, 102, 77, QColor(20, 40, 160)); });
    EXPECT_FALSE(differsFromThumbnail(thumbnailSimilarity(page, false, {thumb, QRectF(0.5, 0, 0.5, 1)})));
    EXPECT_TRUE(differsFromThumbnail(thumbnailSimilarity(page, false, {thumb, QRectF(0, 0, 0.5, 1)})));
}

// A text-heavy page: Illustrator's picture shows the text that the fast
// mode does not draw. That is no difference; artwork missing still is.
TEST(ThumbnailSimilarity, TextTheFastModeDidNotDrawIsNoDifference)
{
    const Drawing logo = [](QPainter& p) { p.fillRect(QRectF(20, 20, 60, 40), QColor(20, 40, 160)); };
    const Drawing logoAndText = [&](QPainter& p) {
        logo(p);
        for (int line = 0; line < 6; ++line) // lines of dark text to the right
            p.fillRect(QRectF(100, 15 + line * 12, 90, 5), Qt::black);
    };
    const Thumbnail thumb{drawn(256, logoAndText), QRectF(0, 0, 1, 1)};
    const QImage fastPage = drawn(2000, logo);
    EXPECT_TRUE(differsFromThumbnail(thumbnailSimilarity(fastPage, false, thumb))) << "the fault this guards";
    EXPECT_FALSE(differsFromThumbnail(thumbnailSimilarity(fastPage, false, thumb, true)));
    const QImage nothingButText = drawn(2000, [](QPainter& p) { p.fillRect(QRectF(150, 80, 5, 5), Qt::black); });
    EXPECT_TRUE(differsFromThumbnail(thumbnailSimilarity(nothingButText, false, thumb, true)));
}

// Illustrator pictures all artboards together; page 2 of a two-artboard file
// is found in its own part of the picture, and other artwork is not.
TEST(ThumbnailSimilarity, OneArtboardOfTwoIsFoundInThePicture)
{
    const Drawing first = [](QPainter& p) { p.fillRect(QRectF(20, 20, 60, 60), QColor(20, 40, 160)); };
    const Drawing second = [](QPainter& p) {
        p.setBrush(QColor(200, 30, 30));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(110, 20, 60, 60));
        p.fillRect(QRectF(20, 40, 60, 10), Qt::black);
    };
    // Two 200 x 100 artboards side by side with a gap of 20, at 256 pixels across.
    const double scale = 256.0 / 420;
    const QImage both = picture(256, int(100 * scale), [&](QPainter& p) {
        p.scale(scale, scale);
        first(p);
        p.translate(220, 0);
        second(p);
    });
    const Thumbnail thumb{both, QRectF()};
    const double found = thumbnailSimilarity(drawn(2000, second), false, thumb);
    EXPECT_GE(found, 0);
    EXPECT_FALSE(differsFromThumbnail(found)) << found;
    const Drawing other = [](QPainter& p) {
        p.fillRect(QRectF(10, 60, 180, 30), QColor(20, 120, 40));
        p.fillRect(QRectF(150, 5, 40, 40), Qt::black);
    };
    // Not found is no verdict: the page may be pictured too small to find.
    EXPECT_LT(thumbnailSimilarity(drawn(2000, other), false, thumb), 0);
}

TEST(ThumbnailSimilarity, NoVerdictWithoutRegionOrImages)
{
    const QImage page = drawn(400, nullptr);
    const QImage thumb = drawn(256, [](QPainter& p) { p.fillRect(10, 10, 50, 50, Qt::black); });
    // Looked for inside the picture, a blank page fits any blank spot.
    EXPECT_LT(thumbnailSimilarity(page, false, {thumb, QRectF()}), 0);
    EXPECT_LT(thumbnailSimilarity(QImage(), false, {thumb, QRectF(0, 0, 1, 1)}), 0);
    EXPECT_LT(thumbnailSimilarity(page, true, {QImage(), QRectF(0, 0, 1, 1)}), 0);
    // A blank picture says nothing against a text-only page.
    EXPECT_LT(thumbnailSimilarity(page, true, {drawn(256, nullptr), QRectF()}), 0);
    EXPECT_FALSE(differsFromThumbnail(-1));
}

} // namespace
