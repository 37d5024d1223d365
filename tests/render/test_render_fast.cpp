// The fast render driver: page choice, box and output size, content assembly,
// the two passes end to end, counters and the note.
#include "RenderFixtures.h"
#include "render/PageDiagnosis.h"
#include "tests/common/XmpFixture.h"

#include <random>

namespace {

using namespace RenderTest;

// The expected strings are compared whole with the result's error or note, so a change of wording
// or punctuation in the driver has to be repeated here. This one is the error of a page whose box
// has no usable area.
const QString kNoSize = QString::fromUtf8("这一页的尺寸读不出来。");
// Expected when a content stream fails to decode, even if the other streams were drawn. It comes
// last when the note has several pieces.
const QString kDamaged = QString::fromUtf8("页面内容有一部分没解开");
const QString kTooMuchPainting = QString::fromUtf8("页面内容太多，有一部分没画出来");

// Builds the text piece of the expected note. The number counts text-showing operators, not
// characters or strings: "[] TJ Tj () '" gives 3 although it shows no glyph.
QString textNote(int n)
{
    return QString::fromUtf8("快速模式不画文字（这一页有 %1 段文字）").arg(n);
}

// The number counts draws, not image objects, so one undecodable image placed twice gives 2. In a
// combined note this piece follows the text piece, after a full-width semicolon.
QString imageNote(int n)
{
    return QString::fromUtf8("%1 张图快速模式解不了（换「精确」模式能看到）").arg(n);
}

// A stream whose Flate data is not deflate at all.
std::string damagedStream()
{
    // The filter entry promises Flate, but the first byte 't' (0x74) has 4 in its low four bits
    // where a zlib header needs 8, so decoding fails at the start and yields nothing to draw.
    return streamObject("<< /Filter /FlateDecode", "this is not deflate data");
}

// --- Box and output size ---

TEST(RenderFastSize, BoxAndPixels)
{
    // The requested pixels go to the longer side and the other side follows the page's
    // proportions: A4 at 2000 gives 2000 * 595.276 / 841.89 = 1414.1, so 1414. The thin page would
    // come to 100 * 0.01 / 1000 = 0.001 pixels and is held at 1. The CropBox row spans -50 to 250,
    // so its width is 300 although the MediaBox is only 200 wide.
    struct Row {
        const char* name;
        std::string pageEntries;
        int pixels;
        bool ok;
        int width, height;
        double widthPt, heightPt;
    } rows[] = {
        {"A4 at 2000", "/MediaBox [0 0 595.276 841.89]", 2000, true, 1414, 2000, 595.276, 841.89},
        {"Letter at 1600", "/MediaBox [0 0 612 792]", 1600, true, 1236, 1600, 612, 792},
        {"inverted box", "/MediaBox [612 792 0 0]", 1600, true, 1236, 1600, 612, 792},
        {"no box is Letter", "", 792, true, 612, 792, 612, 792},
        {"CropBox wins and is not intersected", "/CropBox [-50 0 250 100] /MediaBox [0 0 200 100]", 300, true, 300,
         100, 300, 100},
        {"CropBox of three numbers falls back", "/CropBox [0 0 50] /MediaBox [0 0 200 100]", 200, true, 200, 100, 200,
         100},
        {"square page", "/MediaBox [0 0 50 50]", 64, true, 64, 64, 50, 50},
        {"very thin page keeps one pixel", "/MediaBox [0 0 1000 0.01]", 100, true, 100, 1, 1000, 0.01},
        {"zero width", "/MediaBox [0 0 0 792]", 100, false, 0, 0, 0, 792},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const RenderResult res = renderBytes(pageWith(r.pageEntries, "0 0 1 rg 0 0 10 10 re f"), r.pixels);
        EXPECT_EQ(res.ok, r.ok);
        // For the zero-width row the image must be empty, 0 by 0, while the page count and the
        // size in points are still reported.
        EXPECT_EQ(res.image.width(), r.width);
        EXPECT_EQ(res.image.height(), r.height);
        EXPECT_DOUBLE_EQ(res.pageWidthPt, r.widthPt);
        EXPECT_DOUBLE_EQ(res.pageHeightPt, r.heightPt);
        EXPECT_EQ(res.pageCount, 1);
        // The pixel format is checked only on success, since a failed render has no picture to
        // ask.
        if (!r.ok)
            EXPECT_EQ(res.error, kNoSize);
        else
            EXPECT_EQ(res.image.format(), QImage::Format_RGB32);
    }
}

TEST(RenderFastSize, BoxOriginLandsTopLeft)
{
    // At one pixel a point the square from 100 to 150 sits at 0 to 50 once the box origin is
    // subtracted. PDF counts upwards and the image downwards, so it fills rows 50 to 99: (25, 75)
    // is blue and (75, 25) stays white.
    const RenderResult r = renderBytes(pageWith("/MediaBox [100 100 200 200]", "0 0 1 rg 100 100 50 50 re f"), 100);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(colorNear(r.image.pixel(25, 75), 0, 0, 255)) << rgbText(r.image.pixel(25, 75));
    EXPECT_TRUE(colorNear(r.image.pixel(75, 25), 255, 255, 255)) << rgbText(r.image.pixel(75, 25));
}

// A landscape page 200 x 100 points with a blue square in its lower left
// corner and a red one in its upper right, turned by Rotate: the picture and
// the reported size turn clockwise, as printers show the page.
TEST(RenderFastSize, RotateTurnsPictureAndSize)
{
    // The squares differ in colour and lie in opposite corners, so a turn the wrong way or a
    // mirrored picture moves at least one probe onto the wrong colour.
    const std::string content = "0 0 1 rg 0 0 50 50 re f 1 0 0 rg 150 50 50 50 re f";
    // A quarter turn clockwise sends (x, y) of the unturned picture to (100 - y, x): blue goes
    // from (25, 75) to (25, 25) and red from (175, 25) to (75, 175). Angles count modulo 360, so
    // -270 and 450 equal 90. A value that is no multiple of 90, or no number, leaves the page
    // unturned.
    const struct Row {
        const char* rotate;
        int width, height;
        // Pixel centres of the blue and the red square in the 200-pixel picture.
        int blueX, blueY, redX, redY;
    } rows[] = {
        {"", 200, 100, 25, 75, 175, 25},
        {"/Rotate 0", 200, 100, 25, 75, 175, 25},
        {"/Rotate 90", 100, 200, 25, 25, 75, 175},
        {"/Rotate -270", 100, 200, 25, 25, 75, 175},
        {"/Rotate 450", 100, 200, 25, 25, 75, 175},
        {"/Rotate 180", 200, 100, 175, 25, 25, 75},
        {"/Rotate 270", 100, 200, 75, 175, 25, 25},
        {"/Rotate -90", 100, 200, 75, 175, 25, 25},
        {"/Rotate 45", 200, 100, 25, 75, 175, 25},
        {"/Rotate 90.5", 200, 100, 25, 75, 175, 25},
        {"/Rotate /Ninety", 200, 100, 25, 75, 175, 25},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rotate);
        // The longer side is 200 points in either orientation, so 200 pixels keeps the scale at
        // one pixel a point for each row.
        const RenderResult res = renderBytes(pageWith(std::string("/MediaBox [0 0 200 100] ") + r.rotate, content), 200);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.image.width(), r.width);
        EXPECT_EQ(res.image.height(), r.height);
        // At one pixel a point the size in points equals the size in pixels, so the same expected
        // numbers serve both, with the sides swapped after a quarter turn.
        EXPECT_DOUBLE_EQ(res.pageWidthPt, r.width);
        EXPECT_DOUBLE_EQ(res.pageHeightPt, r.height);
        EXPECT_TRUE(colorNear(res.image.pixel(r.blueX, r.blueY), 0, 0, 255)) << rgbText(res.image.pixel(r.blueX, r.blueY));
        EXPECT_TRUE(colorNear(res.image.pixel(r.redX, r.redY), 255, 0, 0)) << rgbText(res.image.pixel(r.redX, r.redY));
    }
}

// Rotate is inherited from the page tree, and the page's own value wins.
TEST(RenderFastSize, RotateIsInherited)
{
    // Width alone tells whether the page was turned: 200 upright, 100 after a quarter turn. The
    // middle row shows that an explicit 0 on the page counts as a value and cancels the parent's
    // 90.
    const struct {
        const char* parent;
        const char* page;
        int width;
    } rows[] = {{"/Rotate 90", "", 100}, {"/Rotate 90", "/Rotate 0", 200}, {"", "/Rotate 270", 100}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.parent) + "|" + r.page);
        TestPdf::PdfBuilder b;
        b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
        // The MediaBox also sits on the parent, so each row depends on inheritance for the box as
        // well. The page has no Contents, which still renders successfully as white.
        b.add(2, std::string("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] ") + r.parent + " >>");
        b.add(3, std::string("<< /Type /Page /Parent 2 0 R ") + r.page + " >>");
        const RenderResult res = renderBytes(b.build(), 200);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.image.width(), r.width);
        EXPECT_DOUBLE_EQ(res.pageWidthPt, r.width);
    }
}

TEST(RenderFastSize, PageIndexOutOfRangeTakesTheFirst)
{
    // The three pages differ only in width, 100, 200 and 300 points, so the reported width
    // identifies the page that was rendered.
    TestPdf::PdfBuilder b;
    b.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.add(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>");
    b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    b.add(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
    b.add(5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] >>");
    const std::string pdf = b.build();
    // Indices start at 0, so with three pages 3 is the first one past the end. It falls back to
    // the first page just as 7 and -1 do, not to the last page, which would report 300.
    const struct {
        int index;
        double width;
    } rows[] = {{7, 100}, {-1, 100}, {3, 100}, {0, 100}, {1, 200}, {2, 300}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.index);
        const RenderResult res = renderBytes(pdf, 100, r.index);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.pageCount, 3);
        EXPECT_EQ(res.pageWidthPt, r.width);
    }
}

// --- Content assembly ---

TEST(RenderFastContent, Streams)
{
    // In the line feed row the first stream ends in "0 0 5" and the second starts with "0 100 re".
    // Joined directly they would read 0 0 50 100 and paint the left half red. Kept apart, the 5
    // and the 0 are separate numbers, the rectangle has no area, and the left probe stays white.
    struct Row {
        const char* name;
        std::string contentsEntry;
        std::map<int, std::string> objects;
        QString note;
        QRgb left, right; // pixels (25, 50) and (75, 50)
    } rows[] = {
        {"missing Contents renders white", "", {}, "", qRgb(255, 255, 255), qRgb(255, 255, 255)},
        {"damaged second stream keeps the first",
         "/Contents [4 0 R 5 0 R]",
         {{4, streamObject("<<", "1 0 0 rg 0 0 50 100 re f")}, {5, damagedStream()}},
         kDamaged,
         qRgb(255, 0, 0),
         qRgb(255, 255, 255)},
        {"a path continues into the next stream",
         "/Contents [4 0 R 5 0 R]",
         {{4, streamObject("<<", "0 0 1 rg 0 0 100 100 re")}, {5, streamObject("<<", "f")}},
         "",
         qRgb(0, 0, 255),
         qRgb(0, 0, 255)},
        {"streams are separated by a line feed",
         "/Contents [4 0 R 5 0 R]",
         {{4, streamObject("<<", "0 0 1 rg 50 0 50 100 re f 1 0 0 rg 0 0 5")}, {5, streamObject("<<", "0 100 re f")}},
         "",
         qRgb(255, 255, 255),
         qRgb(0, 0, 255)},
        {"elements that are not streams are skipped",
         "/Contents [6 0 R (text) 4 0 R 99 0 R]",
         {{4, streamObject("<<", "1 0 0 rg 0 0 100 100 re f")}, {6, "<< /Length 0 >>"}},
         "",
         qRgb(255, 0, 0),
         qRgb(255, 0, 0)},
        {"a direct stream reference", "/Contents 4 0 R", {{4, streamObject("<<", "0 1 0 rg 0 0 100 100 re f")}}, "",
         qRgb(0, 255, 0), qRgb(0, 255, 0)},
        {"a wholly damaged page is white with the note", "/Contents 4 0 R", {{4, damagedStream()}}, kDamaged,
         qRgb(255, 255, 255), qRgb(255, 255, 255)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The box is 100 points square and rendered at 100 pixels, so the probes at x = 25 and x =
        // 75 test the left and right halves of the page.
        TestPdf::PdfBuilder b = TestPdf::onePage("/MediaBox [0 0 100 100] " + r.contentsEntry);
        for (const auto& [num, body] : r.objects)
            b.add(num, body);
        const RenderResult res = renderBytes(b.build(), 100);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        // The skipped-elements row expects an empty note: a dictionary without a stream, a string
        // and a reference to an undefined object are passed over in silence. Only a stream that
        // fails to decode is reported.
        EXPECT_EQ(res.note, r.note);
        EXPECT_FALSE(res.textOnly);
        EXPECT_EQ(res.image.size(), QSize(100, 100));
        EXPECT_TRUE(colorNear(res.image.pixel(25, 50), qRed(r.left), qGreen(r.left), qBlue(r.left)))
            << rgbText(res.image.pixel(25, 50));
        EXPECT_TRUE(colorNear(res.image.pixel(75, 50), qRed(r.right), qGreen(r.right), qBlue(r.right)))
            << rgbText(res.image.pixel(75, 50));
    }
}

// --- Counters, text-only diagnosis and the note ---

const std::string kGoodImage = streamObject(
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB",
    std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\x00", 12));
// The data is 12 bytes, as long as the four raw RGB samples of kGoodImage, so the filter is what
// sets the two apart. The tests count it as an image that the fast mode cannot decode.
const std::string kBadImage = streamObject(
    "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
    "/Filter /CCITTFaxDecode",
    "abcdefghijkl");
// Binds the names to objects 5 and 6, so a page using these resources has to add kGoodImage as 5
// and kBadImage as 6.
const std::string kImageRes = "<< /XObject << /Good 5 0 R /Bad 6 0 R >> >>";

TEST(RenderFastCounters, DiagnosisAndNote)
{
    // These operators stand outside BT and ET and have no font set, yet each one must count as
    // text.
    std::string forty;
    for (int i = 0; i < 40; ++i)
        forty += "(a) Tj ";
    // textOnly needs at least one text operator and no painting. A white rectangle counts as
    // painting although it leaves no visible mark, while a path ended by n does not. A decodable
    // image drawn counts, an undecodable one does not. The resources hold no shading called /Sh,
    // so the sh operator itself counts, whether or not its name resolves.
    struct Row {
        const char* name;
        std::string content;
        bool damagedSecondStream;
        int images, texts;
        bool textOnly;
        QString note;
    } rows[] = {
        {"nothing at all", "", false, 0, 0, false, ""},
        {"one Tj only", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET", false, 0, 1, true, textNote(1)},
        {"forty text operators", forty, false, 0, 40, true, textNote(40)},
        {"white rectangle behind text", "1 g 0 0 100 100 re f BT (a) Tj ET", false, 0, 1, false, textNote(1)},
        {"invisible text counts", "BT 3 Tr (a) Tj ET", false, 0, 1, true, textNote(1)},
        {"empty TJ, bare Tj and empty quote count", "[] TJ Tj () '", false, 0, 3, true, textNote(3)},
        {"only decodable images", "q 100 0 0 100 0 0 cm /Good Do Q", false, 1, 0, false, ""},
        {"text and an undecodable image drawn twice", "(a) Tj q 10 0 0 10 0 0 cm /Bad Do /Bad Do Q", false, 2, 1,
         true, textNote(1) + QString::fromUtf8("；") + imageNote(2)},
        {"three pieces", "(a) Tj /Bad Do /Bad Do", true, 2, 1, true,
         textNote(1) + QString::fromUtf8("；") + imageNote(2) + QString::fromUtf8("；") + kDamaged},
        {"painting after n paints nothing", "0 0 10 10 re n f (a) Tj", false, 0, 1, true, textNote(1)},
        {"an inline image is an image and painting", "BI /W 1 /H 1 /BPC 8 /CS /G ID x EI (a) Tj", false, 1, 1,
         false, textNote(1)},
        {"sh counts as painting", "/Sh sh (a) Tj", false, 0, 1, false, textNote(1)},
        {"an image drawn counts as painting", "(a) Tj q 9 0 0 9 0 0 cm /Good Do Q", false, 1, 1, false, textNote(1)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The damaged stream is added to each file as object 7 but takes effect only where
        // Contents lists it, which keeps the rows otherwise alike.
        TestPdf::PdfBuilder b =
            TestPdf::onePage("/MediaBox [0 0 100 100] /Resources " + kImageRes +
                             (r.damagedSecondStream ? " /Contents [4 0 R 7 0 R]" : " /Contents 4 0 R"));
        b.addStream(4, "<<", r.content);
        b.add(5, kGoodImage);
        b.add(6, kBadImage);
        b.add(7, damagedStream());
        const RenderResult res = renderBytes(b.build(), 100);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.imageCount, r.images);
        EXPECT_EQ(res.textCount, r.texts);
        EXPECT_EQ(res.textOnly, r.textOnly);
        // Comparing the whole note also fixes the order of its pieces: text, then images, then
        // damage, joined by full-width semicolons, with no separator left over when a piece is
        // absent.
        EXPECT_EQ(res.note, r.note) << res.note.toStdString();
    }
}

// Beside an exact render the collect pass alone must reach the paint pass's
// verdict, except that an image our decoder fails still shows there.
TEST(PageDiagnosis, CollectPassJudgesTextOnlyWithoutPainting)
{
    // These rows mirror the ones for the fast render. The one with /Bad is where the two part: the
    // fast render calls such a page text only, while here the image counts as something to see. In
    // the clip row, W followed by n sets a clip and ends the path without painting.
    struct Row {
        const char* name;
        std::string content;
        int images, texts;
        bool textOnly;
    } rows[] = {
        {"one Tj only", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET", 0, 1, true},
        {"white rectangle behind text", "1 g 0 0 100 100 re f BT (a) Tj ET", 0, 1, false},
        {"a stroked line", "0 0 m 50 50 l S (a) Tj", 0, 1, false},
        {"painting after n paints nothing", "0 0 10 10 re n f (a) Tj", 0, 1, true},
        {"a clip alone paints nothing", "0 0 10 10 re W n (a) Tj", 0, 1, true},
        {"sh counts as painting", "/Sh sh (a) Tj", 0, 1, false},
        {"an undecodable image still shows in the exact picture", "(a) Tj q 10 0 0 10 0 0 cm /Bad Do Q", 1, 1,
         false},
        {"an inline image is an image and painting", "BI /W 1 /H 1 /BPC 8 /CS /G ID x EI (a) Tj", 1, 1, false},
        {"nothing at all", "", 0, 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestPdf::PdfBuilder b = TestPdf::onePage("/MediaBox [0 0 100 100] /Resources " + kImageRes +
                                                 " /Contents 4 0 R");
        b.addStream(4, "<<", r.content);
        b.add(5, kGoodImage);
        b.add(6, kBadImage);
        // diagnosePage reads from disk by wide path, so the bytes go to a temporary file first.
        // The path is widened one char at a time, which is exact for ASCII.
        TestPdf::TempFile file(b.build());
        const PageDiagnosis d = diagnosePage(std::wstring(file.path.begin(), file.path.end()), 0);
        EXPECT_TRUE(d.error.isEmpty()) << d.error.toStdString();
        EXPECT_EQ(d.imageCount, r.images);
        EXPECT_EQ(d.textCount, r.texts);
        EXPECT_EQ(d.textOnly, r.textOnly);
    }
}

// Only a file Illustrator wrote gets the diagnosis of a save without PDF
// content; both the fast render and the diagnosis say which.
TEST(PageDiagnosis, IllustratorIsRecognisedByNameMarkerOrCreator)
{
    // The page holds text and nothing else, so textOnly is expected in each row and only the
    // origin of the file varies.
    const std::string text = "BT (a) Tj ET";
    // The Producer stays the same neutral text in both uses, so the Creator entry alone decides.
    // The trailer is spelled out because it has to carry Info beside Root.
    auto withInfo = [&](const std::string& creator) {
        TestPdf::PdfBuilder b = TestPdf::onePage("/MediaBox [0 0 100 100] /Contents 4 0 R");
        b.addStream(4, "<<", text);
        b.add(5, "<< /Creator (" + creator + ") /Producer (Some PDF library) >>");
        return b.build("/Root 1 0 R /Info 5 0 R");
    };
    std::string xmp = TestPdf::xmpPacket("");
    std::string xmpOther = xmp;
    // 17 is the length of the creator name being replaced. The new name is one character longer,
    // which replace allows. If the packet stopped containing the old name, find would return npos
    // and replace would throw, so the test cannot quietly compare two equal packets.
    xmpOther.replace(xmpOther.find("Adobe Illustrator"), 17, "LibreOffice Writer");
    // The packet hangs on the catalogue's Metadata entry, so this file is built object by object
    // to control the catalogue. Nothing on the page itself hints at the creator.
    auto withXmp = [&](const std::string& packet) {
        TestPdf::PdfBuilder b;
        b.add(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>");
        b.add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        b.add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>");
        b.addStream(4, "<<", text);
        b.add(5, TestPdf::metadataStream(packet, true));
        return b.build();
    };
    // The first two rows hold the same PDF bytes and differ only in the suffix, so the name alone
    // can decide. It is written in capitals to show that case does not matter.
    struct Row {
        const char* name;
        std::string pdf;
        std::string suffix;
        bool illustrator;
    } rows[] = {
        {"a plain PDF", pageWith("/MediaBox [0 0 100 100]", text), ".pdf", false},
        {"an .ai name", pageWith("/MediaBox [0 0 100 100]", text), ".AI", true},
        {"Illustrator's private data on the page",
         pageWith("/MediaBox [0 0 100 100] /PieceInfo << /Illustrator << /Private 9 0 R >> >> /AIPrivateData1 9 0 R",
                  text, {{9, "<< >>"}}),
         ".pdf", true},
        {"Info Creator", withInfo("Adobe Illustrator 24.0 (Windows)"), ".pdf", true},
        {"another Info Creator", withInfo("Microsoft Word"), ".pdf", false},
        {"XMP CreatorTool", withXmp(xmp), ".pdf", true},
        {"another XMP CreatorTool", withXmp(xmpOther), ".pdf", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TestPdf::TempFile file(r.pdf, r.suffix);
        const std::wstring path(file.path.begin(), file.path.end());
        const PageDiagnosis d = diagnosePage(path, 0);
        EXPECT_TRUE(d.textOnly);
        EXPECT_EQ(d.fromIllustrator, r.illustrator);
        // The picture size is irrelevant here, so 50 pixels keeps the render cheap. The fast
        // render has to agree with the diagnosis on both flags for the same file.
        const RenderResult fast = renderFast(path, 0, 50);
        EXPECT_TRUE(fast.textOnly);
        EXPECT_EQ(fast.fromIllustrator, r.illustrator);
    }
}

// The explanation the window puts beside the component's code: only when the
// file opened but holds nothing the fast reader can use.
TEST(PageDiagnosis, ExplainsFilesItCannotRead)
{
    // The text names a creator but has no PDF header or objects, so the answer has to be the
    // missing PDF content.
    const TestPdf::TempFile notPdf("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator(R) 8.0\n");
    const TestPdf::TempFile noPages(TestPdf::catalogueOnly().build());
    // A name derived from an existing temporary file, with a suffix nothing here creates, stands
    // for a path that cannot be opened.
    const std::string missing = notPdf.path + ".gone";
    // An empty error means that the diagnosis has nothing to add. It is expected for the missing
    // file, so a failure to open must stay distinct from a file that opens and turns out
    // unreadable.
    struct Row {
        const char* name;
        std::string path;
        QString error;
    } rows[] = {
        {"no PDF part", notPdf.path,
         QString::fromUtf8("这个文件里没有 PDF 内容（可能是很老的 AI 格式或 EPS），打印软件通常也读不到它。")},
        {"no pages", noPages.path, QString::fromUtf8("文件结构损坏（找不到页面）。")},
        {"missing file: the exact renderer says it better", missing, QString()},
    };
    for (const Row& r : rows)
        EXPECT_EQ(diagnosePage(std::wstring(r.path.begin(), r.path.end()), 0).error, r.error) << r.name;
}

TEST(RenderFastImages, DecodedOnceAndDrawnUpright)
{
    // Placed twice at different sizes: one job serves both, and the first
    // sample row lies at the top.
    const RenderResult r =
        renderBytes(TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + kImageRes,
                                      "q 100 0 0 100 0 0 cm /Good Do Q q 10 0 0 10 0 0 cm /Good Do Q",
                                      {{5, kGoodImage}, {6, kBadImage}}),
                    100);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The count is of placements, so one image object drawn twice gives 2 although it is decoded
    // once.
    EXPECT_EQ(r.imageCount, 2);
    EXPECT_TRUE(r.note.isEmpty()) << r.note.toStdString();
    // The probes are the centres of the four samples once the 2 by 2 image is stretched over the
    // page: red and green above, blue and yellow below. The small second placement covers only the
    // 10 pixels at the bottom left and touches none of them.
    const struct {
        int x, y, r, g, b;
    } probes[] = {{25, 25, 255, 0, 0}, {75, 25, 0, 255, 0}, {25, 75, 0, 0, 255}, {75, 75, 255, 255, 0}};
    for (const auto& p : probes) {
        const QRgb pixel = r.image.pixel(p.x, p.y);
        // Smooth scaling blends a little even at the centre of a sample.
        EXPECT_TRUE(colorNear(pixel, p.r, p.g, p.b, 8)) << p.x << "," << p.y << ": " << rgbText(pixel);
    }
}

TEST(RenderFastImages, ImagesReachedThroughFormsAreDecoded)
{
    // The box is the unit square, which is also the space an image is drawn into. The page's scale
    // by 100 therefore stretches the image over the whole page at any nesting depth, without a
    // further cm in the Forms.
    const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1]";
    // The second row has a Form without Resources of its own, so the name /Good has to be looked
    // up in the page's. In the third, /Good is found only by following /F and then /G, each in the
    // resources of the Form that draws it.
    struct Row {
        const char* name;
        std::string pageResources;
        std::map<int, std::string> objects;
    } rows[] = {
        {"in the form's own resources", "<< /XObject << /F 7 0 R >> >>",
         {{7, streamObject(form + " /Resources << /XObject << /Good 5 0 R >> >>", "/Good Do")}}},
        {"in the page's resources, drawn by a form without any", "<< /XObject << /F 7 0 R /Good 5 0 R >> >>",
         {{7, streamObject(form, "/Good Do")}}},
        {"two forms deep", "<< /XObject << /F 7 0 R >> >>",
         {{7, streamObject(form + " /Resources << /XObject << /G 8 0 R >> >>", "/G Do")},
          {8, streamObject(form + " /Resources << /XObject << /Good 5 0 R >> >>", "/Good Do")}}},
    };
    // The reference is not const because the loop adds the shared image as object 5 to each row's
    // own map before building the file.
    for (Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.objects[5] = kGoodImage;
        const RenderResult res = renderBytes(TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + r.pageResources,
                                                               "100 0 0 100 0 0 cm /F Do", r.objects));
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.imageCount, 1);
        EXPECT_TRUE(res.note.isEmpty()) << res.note.toStdString();
        EXPECT_TRUE(colorNear(res.image.pixel(25, 25), 255, 0, 0, 8)) << rgbText(res.image.pixel(25, 25));
    }
}

// The area is that of the whole placement, not of the part on the page: the page is only 2000 by
// 1000 pixels at this size, a tenth of the 20 million expected.
TEST(RenderFastImages, LargestPlacementReadsLengthsAsRepairingReadersDo)
{
    // The image is stretched to 500 x 400 points on a 200 x 100 point page; the
    // content's Length stops before its Do, which readers that repair files see.
    const std::string content = "500 0 0 400 0 0 cm /Im Do";
    TestPdf::PdfBuilder b =
        TestPdf::onePage("/MediaBox [0 0 200 100] /Resources << /XObject << /Im 5 0 R >> >> /Contents 4 0 R");
    // Written with add rather than addStream so that Length can be wrong. The first 14 bytes are
    // "500 0 0 400 0 ", which ends inside the operands of cm, so a reader trusting Length sees
    // neither the scale nor the Do.
    b.add(4, "<< /Length 14 >>\nstream\n" + content + "\nendstream");
    b.add(5, kGoodImage);
    const TestPdf::TempFile file(b.build());
    const std::wstring path(file.path.begin(), file.path.end());
    // 10 pixels a point at 2000 pixels: 5000 x 4000.
    EXPECT_DOUBLE_EQ(largestImagePlacement(path, 0, 2000), 5000.0 * 4000.0);
    // The page itself is read as written: 14 bytes, no image.
    EXPECT_EQ(renderFast(path, 0, 200).imageCount, 0);

    // Zero is the answer both for a page without images and for a file that cannot be opened, so a
    // caller cannot tell the two apart by this value.
    const TestPdf::TempFile none(TestPdf::pageWith("/MediaBox [0 0 200 100]", "0 0 10 10 re f"));
    EXPECT_EQ(largestImagePlacement(std::wstring(none.path.begin(), none.path.end()), 0, 2000), 0);
    EXPECT_EQ(largestImagePlacement(L"/nonexistent/file.pdf", 0, 2000), 0);
}

// --- Painted work is bounded ---

// A page of page-sized red fills and then a blue square in a corner, at 1024
// pixels: each fill paints one raster's worth of area.
std::string fillsThenSquare(uint64_t fills, const std::string& more = "")
{
    // The blue square is the last operator, so it is the first thing lost when painting stops.
    // Whatever is passed as more runs between the fills and the square.
    std::string content;
    for (uint64_t i = 0; i < fills; ++i)
        content += "1 0 0 rg 0 0 100 100 re f\n";
    return pageWith("/MediaBox [0 0 100 100]", content + more + "0 0 1 rg 0 0 10 10 re f");
}

TEST(RenderFastBudget, PaintingStopsPastTheBudgetWithTheNote)
{
    // 16 page diagonals stroked 50 times with a pattern: [0.01] lays dashes out
    // a fifth of a pixel apart, over 100,000 pieces a stroke; [0] has no dash
    // longer than nothing, so the pen draws it solid and there are none.
    const auto dashed = [](const char* pattern) {
        // One stroke covers 16 diagonals of 141.42 points, about 2263 points. With [0.01] a dash
        // and its gap take 0.02 points, which makes some 113,000 dashes, or over 5.6 million in 50
        // strokes.
        std::string content = std::string("1 w ") + pattern + " 0 d\n";
        for (int i = 0; i < 50; ++i)
            content += "0 0 m 100 100 l 0 0 l 100 100 l 0 0 l 100 100 l 0 0 l 100 100 l 0 0 l 100 100 l 0 0 l "
                       "100 100 l 0 0 l 100 100 l 0 0 l 100 100 l 0 0 l S\n";
        return content;
    };
    // The area rows stand one fill either side of the budget; the square adds only a hundredth of
    // a raster, so the lower row stays under it. The last two rows stroke the same path equally
    // often, so the difference between them comes from the dashes and not from the number of
    // strokes.
    const struct Row {
        const char* name;
        std::string pdf;
        bool stopped;
    } rows[] = {
        {"just under the area budget", fillsThenSquare(kMaxPaintedRasters - 1), false},
        {"just past the area budget", fillsThenSquare(kMaxPaintedRasters + 1), true},
        {"dense dashes count as operations", fillsThenSquare(1, dashed("[0.01]")), true},
        {"a pattern drawn solid has no dashes to count", fillsThenSquare(1, dashed("[0]")), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const RenderResult res = renderBytes(r.pdf, 1024);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        ASSERT_EQ(res.image.size(), QSize(1024, 1024));
        EXPECT_EQ(res.note, r.stopped ? kTooMuchPainting : QString());
        // At 10.24 pixels a point this pixel lies about 4.9 points across and 2.3 up: inside the
        // 10-point square and clear of the black diagonals, which are 1 point wide. The probe at
        // (500, 500) misses them too, so the red there is the first fill.
        const QRgb corner = res.image.pixel(50, 1000);
        if (r.stopped)
            EXPECT_TRUE(colorNear(corner, 255, 0, 0)) << rgbText(corner);
        else
            EXPECT_TRUE(colorNear(corner, 0, 0, 255)) << rgbText(corner);
        EXPECT_TRUE(colorNear(res.image.pixel(500, 500), 255, 0, 0)) << rgbText(res.image.pixel(500, 500));
    }
}

// --- Every other limit that cuts a page short is named in the note ---

std::string repeated(const std::string& text, uint64_t times)
{
    std::string out;
    for (uint64_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// The box covers the whole page, so it never clips what these tests draw. The dictionary is left
// open for streamObject to finish, and entries are placed inside it as they stand.
std::string form(const std::string& entries, const std::string& content)
{
    return streamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + entries, content);
}

// A red square at the bottom left comes first on each page; what follows
// ends with a blue square at the centre, unless the limit left it out.
const std::string kRedFirst = "1 0 0 rg 0 0 10 10 re f\n";
// At 100 pixels this covers columns 50 to 59 and rows 40 to 49, so the probe at (55, 45) falls
// inside it, while the red square is probed at (5, 95).
const std::string kBlueLast = "0 0 1 rg 50 50 10 10 re f";

std::string limitPage(const std::string& resources, const std::string& content,
                      const std::map<int, std::string>& objects)
{
    // The red square comes before the tested content, so it must survive any limit reached later.
    // Resources have to be passed as a complete dictionary.
    return pageWith("/MediaBox [0 0 100 100] /Resources " + resources, kRedFirst + content, objects);
}

// A small Form placed placements times, then the blue one: 1 + placements + 1 runs.
std::string formsPlaced(uint64_t placements)
{
    // The repeated Form contains only "q Q" and paints nothing, so runs are used up without
    // touching the painting budget. With kMaxRuns - 2 placements the total is exactly kMaxRuns;
    // one more leaves no run for /G, which holds the blue square.
    return limitPage("<< /XObject << /F 5 0 R /G 6 0 R >> >>", repeated("/F Do\n", placements) + "/G Do",
                     {{5, form("", "q Q")}, {6, form("", kBlueLast)}});
}

// Forms drawing each other depth levels deep, the last the blue square; with
// layerState each is a transparency group placed under it, clipped to the
// centre (compositing a layer under Multiply shifts what it covers by a unit).
std::string formsNested(int depth, const std::string& layerState = "")
{
    // Level 1 is object 5 and each level draws the next number: a depth of 3 gives 5, 6 and 7,
    // where 7 paints. Each outer Form calls its successor /F in its own resources, so the same
    // content "/F Do" works at each level.
    std::map<int, std::string> objects;
    const std::string group = layerState.empty() ? "" : "/Group << /S /Transparency >> ";
    const std::string state = "/ExtGState << /L << /BM /Multiply >> >> ";
    for (int level = 1; level <= depth; ++level) {
        const int num = 4 + level;
        objects[num] = level == depth ? form(group, kBlueLast)
                                      : form(group + "/Resources << " + state + "/XObject << /F " +
                                                 std::to_string(num + 1) + " 0 R >> >>",
                                             layerState + "/F Do");
    }
    // The clip keeps 40 to 70 points each way, which holds the blue square and leaves out the red
    // one. layerState is put straight before "/F Do", so it has to end in a space.
    const std::string clip = layerState.empty() ? "" : "40 40 30 30 re W n ";
    return limitPage("<< " + state + "/XObject << /F 5 0 R >> >>", clip + layerState + "/F Do", objects);
}

// The same chain drawn by the cell of a tiling pattern, whose innermost Form
// paints the cell blue, filling the centre of the page.
std::string patternCellNested(int depth)
{
    // The chain takes objects 5 to 4 + depth and the pattern is object 30, stored after the loop.
    // Depth must stay at 25 or less, or the pattern would replace one of the Forms.
    std::map<int, std::string> objects;
    for (int level = 1; level <= depth; ++level) {
        const int num = 4 + level;
        objects[num] = level == depth ? form("", "0 0 1 rg 0 0 50 50 re f")
                                      : form("/Resources << /XObject << /F " + std::to_string(num + 1) + " 0 R >> >>",
                                             "/F Do");
    }
    // Step and box are both 50, so the blue cells join without gaps and the probe is blue wherever
    // a cell begins. The rows expect the same depth limit as for a page, so the cell itself does
    // not use up a level.
    objects[30] = streamObject("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 50 50] /XStep 50 /YStep 50 "
                               "/Resources << /XObject << /F 5 0 R >> >>",
                               "/F Do");
    return limitPage("<< /Pattern << /P 30 0 R >> >>", "/Pattern cs /P scn 40 40 30 30 re f", objects);
}

// Placements of a Form holding one 64th of the Form bytes a pass may run
// (spaces, deflated), then the blue one.
std::string formBytes(uint64_t placements)
{
    // The 3 characters of "q Q" and the spaces make exactly a 64th of the budget. 63 placements
    // leave one 64th, enough for the 25 bytes of the blue Form; 64 use up everything, so the blue
    // Form no longer fits. The budget has to count decoded bytes, as the deflated spaces are far
    // smaller.
    const std::string bulk = "q Q" + std::string(kMaxFormBytesPerPass / 64 - 3, ' ');
    return limitPage("<< /XObject << /F 5 0 R /G 6 0 R >> >>", repeated("/F Do\n", placements) + "/G Do",
                     {{5, form("/Filter /FlateDecode", TestPdf::deflate(bulk))}, {6, form("", kBlueLast)}});
}

// One path of rectangles, from 204 placements of a Form of 4096 and the
// page's own: as many as a path may take when extra is 0. The path is not
// painted (filling millions of elements takes seconds); the blue square is a
// path of its own.
std::string longPath(uint64_t extra)
{
    // The Forms supply 204 * 4096 = 835,584 rectangles and the page adds the rest. The numbers are
    // unsigned, so the element bound must allow at least that many, or the subtraction below would
    // wrap around to a huge count.
    const uint64_t placements = 204, formRects = 4096;
    // An operator adds to the path while it holds fewer elements than the
    // bound, and a rectangle adds five.
    const uint64_t allowed = (uint64_t(kMaxPathElements) - 1) / 5 + 1;
    // With a bound of 12 the formula above would give 11 / 5 + 1 = 3: rectangles start at 0, 5 and
    // 10 elements, and a fourth would find 15. The 204 placements run 204 * 4096 * 11 bytes, about
    // 9.2 million, which has to stay within the Form byte and run limits so that the path bound
    // alone is tested.
    return limitPage("<< /XObject << /F 5 0 R >> >>",
                     repeated("/F Do\n", placements) +
                         repeated("0 0 1 1 re\n", allowed - placements * formRects + extra) + "n\n" + kBlueLast,
                     {{5, form("", repeated("0 0 1 1 re\n", formRects))}});
}

TEST(RenderFastLimits, EachLimitNamedInTheNoteWithWhatCameBefore)
{
    // One phrase for each limit. A row compares the whole note, so it also fails if its page runs
    // into a second limit by accident.
    const QString runs = QString::fromUtf8("页面上放置的图形太多，后面的没画出来");
    const QString depth = QString::fromUtf8("图形嵌套太深，最里层的没画出来");
    const QString bytes = QString::fromUtf8("放置的图形数据太多，后面的没画出来");
    const QString path = QString::fromUtf8("有一条路径太长，后面的部分没画出来");
    const QString layers = QString::fromUtf8("透明效果太多，有一部分没做出来");
    // The rows come in pairs, one exactly at a limit and one a single step past it, so a bound
    // that is off by one fails on one side. The layer rows also rely on Forms being allowed to
    // nest deeper than layers; otherwise the depth phrase would appear in place of theirs.
    const struct Row {
        const char* name;
        std::string pdf;
        QString note;
        bool blueDrawn;
    } rows[] = {
        {"Form runs up to the limit", formsPlaced(kMaxRuns - 2), "", true},
        {"one Form run past it", formsPlaced(kMaxRuns - 1), runs, false},
        {"Forms nested to the depth limit", formsNested(kMaxFormDepth), "", true},
        {"one level deeper", formsNested(kMaxFormDepth + 1), depth, false},
        {"a pattern cell nesting Forms to the limit", patternCellNested(kMaxFormDepth), "", true},
        {"a pattern cell nesting one level deeper", patternCellNested(kMaxFormDepth + 1), depth, false},
        {"Form bytes up to the budget", formBytes(63), "", true},
        {"a Form past it", formBytes(64), bytes, false},
        {"a path as long as it may be", longPath(0), "", true},
        {"one rectangle more", longPath(1), path, true},
        {"groups nested as deep as layers go", formsNested(kMaxLayerDepth, "/L gs "), "", true},
        // The group past the depth is painted straight: under Multiply on
        // white, the same blue.
        {"one group deeper", formsNested(kMaxLayerDepth + 1, "/L gs "), layers, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const RenderResult res = renderBytes(r.pdf, 100);
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.note, r.note) << res.note.toStdString();
        // The red square is checked in each row, since reaching a limit must not throw away what
        // was drawn before it.
        EXPECT_TRUE(colorNear(res.image.pixel(5, 95), 255, 0, 0)) << rgbText(res.image.pixel(5, 95));
        // Where the blue square is expected to be lost the centre must be pure white, so a partly
        // drawn remainder fails as well.
        const QRgb centre = res.image.pixel(55, 45);
        if (r.blueDrawn)
            EXPECT_TRUE(colorNear(centre, 0, 0, 255)) << rgbText(centre);
        else
            EXPECT_TRUE(colorNear(centre, 255, 255, 255)) << rgbText(centre);
    }
}

// --- Hostile content never crashes or hangs the driver ---

TEST(RenderFastRobustness, HostileContent)
{
    // A fixed seed makes std::mt19937 yield the same sequence on each run and platform, so a
    // failure can be repeated. The noise is drawn before the tokens from the same generator, so
    // changing its length changes the tokens too.
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = static_cast<char>(random() & 0xFF);
    std::string tokens;
    // "/Do" is listed beside "Do" and is also a key in the page's XObject resources, so the random
    // order can form a complete draw of an object that exists. Numbers such as 1e5 and 999999 push
    // matrices and coordinates far outside the page.
    const char* const words[] = {"q", "Q", "0", "1e5", "999999", "-3", "cm", "re", "f", "S", "W", "n", "[", "]",
                                 "<<", ">>", "(", ")", "/Do", "Do", "BI", "ID", "EI", "d", "w", "c", "h", "sh", "gs"};
    for (int i = 0; i < 50000; ++i)
        tokens += std::string(words[random() % (sizeof words / sizeof words[0])]) + " ";
    // The nested rows open 100,000 arrays or 50,000 dictionaries and never close them. A parser
    // that called itself once for each level, without a bound, could run out of stack here.
    const struct Row {
        const char* name;
        std::string content;
    } rows[] = {
        {"random bytes", noise},
        {"random tokens", tokens},
        {"deeply nested arrays", std::string(100000, '[') + " 1 w"},
        {"deeply nested dictionaries", [] {
             std::string s;
             for (int i = 0; i < 50000; ++i)
                 s += "<< /A ";
             return s;
         }()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const RenderResult res = renderBytes(
            TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << /XObject << /Do 4 0 R >> >>", r.content), 100);
        // Unreadable content is not a failed render: the page box is valid, so a picture of full
        // size has to come back. What it shows, and what the note says, is left open.
        EXPECT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.image.size(), QSize(100, 100));
    }
}

} // namespace
