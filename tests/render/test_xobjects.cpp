// Form and Image XObjects and inline images.
#include "RenderFixtures.h"

#include <QBuffer>

namespace {

using namespace RenderTest;

// Leaves the dictionary open: `entries` must not end with a `>>` of its own, just as the direct
// calls of streamObject in these tests pass an unclosed dictionary. Dictionaries nested in
// `entries`, such as /Resources, are closed as usual.
std::string formObject(const std::string& entries, const std::string& content)
{
    return streamObject("<< /Type /XObject /Subtype /Form " + entries, content);
}

// --- Forms, rendered through renderFast on a 100 x 100 point page at 100 px ---

struct FormCase {
    const char* name;
    // A complete dictionary with both brackets, because the test puts it straight after
    // /Resources.
    std::string pageResources;
    std::string pageContent;
    // Keyed by object number, so key 5 is what `/F 5 0 R` in pageResources refers to.
    std::map<int, std::string> objects;
    int x, y; // device pixel, y downwards
    // Expected colour at that pixel, compared with a tolerance.
    int r, g, b;
};

// Several cases come in pairs, one pixel that must be painted and one that must not. With /Matrix
// doubling the form, the 10-point square covers 20 points from the bottom left: pixel (15, 85)
// lies about 15 points in and is blue, (25, 75) about 25 points in and stays white. The /BBox [50
// 50 0 0] has its corners in reverse order and must clip like [0 0 50 50]. If the form's `cm`
// leaked, the page's 10-point square would grow to 50 points and cover pixel (30, 70).
const FormCase kFormCases[] = {
    {"Matrix scales the form", "<< /XObject << /F 5 0 R >> >>", "/F Do",
     {{5, formObject("/BBox [0 0 100 100] /Matrix [2 0 0 2 0 0]", "0 0 1 rg 0 0 10 10 re f")}}, 15, 85, 0, 0, 255},
    {"Matrix scales the form, outside", "<< /XObject << /F 5 0 R >> >>", "/F Do",
     {{5, formObject("/BBox [0 0 100 100] /Matrix [2 0 0 2 0 0]", "0 0 1 rg 0 0 10 10 re f")}}, 25, 75, 255, 255,
     255},
    {"BBox clips the form", "<< /XObject << /F 5 0 R >> >>", "/F Do",
     {{5, formObject("/BBox [50 50 0 0]", "0 0 1 rg -100 -100 400 400 re f")}}, 75, 75, 255, 255, 255},
    {"BBox keeps its inside", "<< /XObject << /F 5 0 R >> >>", "/F Do",
     {{5, formObject("/BBox [50 50 0 0]", "0 0 1 rg -100 -100 400 400 re f")}}, 25, 75, 0, 0, 255},
    {"BBox clip ends with the form", "<< /XObject << /F 5 0 R >> >>", "/F Do 1 0 0 rg 60 60 30 30 re f",
     {{5, formObject("/BBox [0 0 50 50]", "0 0 1 rg -100 -100 400 400 re f")}}, 75, 25, 255, 0, 0},
    {"state set in the form ends with it", "<< /XObject << /F 5 0 R >> >>", "/F Do 0 0 10 10 re f",
     {{5, formObject("/BBox [0 0 100 100]", "5 0 0 5 0 0 cm 1 0 0 rg")}}, 5, 95, 0, 0, 0},
    {"state set in the form ends with it, extent", "<< /XObject << /F 5 0 R >> >>", "/F Do 0 0 10 10 re f",
     {{5, formObject("/BBox [0 0 100 100]", "5 0 0 5 0 0 cm 1 0 0 rg")}}, 30, 70, 255, 255, 255},
    {"form without Resources uses the page's",
     "<< /XObject << /F 5 0 R >> /ColorSpace << /CS0 /DeviceRGB >> >>", "/F Do",
     {{5, formObject("/BBox [0 0 100 100]", "/CS0 cs 1 0 0 sc 0 0 100 100 re f")}}, 50, 50, 255, 0, 0},
    {"form with Resources does not inherit", "<< /XObject << /F 5 0 R >> /ColorSpace << /CS0 /DeviceRGB >> >>",
     "/F Do", {{5, formObject("/BBox [0 0 100 100] /Resources << >>", "/CS0 cs 1 0 0 sc 0 0 100 100 re f")}}, 50,
     50, 255, 255, 255},
    {"nested form without Resources uses its caller's", "<< /XObject << /A 5 0 R >> >>", "/A Do",
     {{5, formObject("/BBox [0 0 100 100] /Resources << /XObject << /B 6 0 R >> /ColorSpace << /CS0 /DeviceRGB >> >>",
                     "/B Do")},
      {6, formObject("/BBox [0 0 100 100]", "/CS0 cs 0 1 0 sc 0 0 100 100 re f")}},
     50, 50, 0, 255, 0},
    {"Do with an unknown name does nothing", "<< /XObject << /F 5 0 R >> >>", "/G Do 0 0 1 rg 0 0 100 100 re f",
     {{5, formObject("/BBox [0 0 100 100]", "1 0 0 rg 0 0 100 100 re f")}}, 50, 50, 0, 0, 255},
    {"a PostScript XObject does nothing", "<< /XObject << /F 5 0 R >> >>", "/F Do",
     {{5, streamObject("<< /Type /XObject /Subtype /PS", "0 0 100 100 re f")}}, 50, 50, 255, 255, 255},
};

// Renders a document of its own for each row, so no state passes between cases, and probes a
// single pixel. With a 100-point page at 100 pixels, a point is a pixel wide and only the y axis
// is turned over.
TEST(Forms, PaintedPixels)
{
    for (const FormCase& c : kFormCases) {
        SCOPED_TRACE(c.name);
        const RenderResult r = renderBytes(
            TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + c.pageResources, c.pageContent, c.objects));
        // Stops the whole test, since the pixel read below needs a rendered image; the trace names
        // the row that failed.
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        const QRgb pixel = r.image.pixel(c.x, c.y);
        EXPECT_TRUE(colorNear(pixel, c.r, c.g, c.b)) << rgbText(pixel);
    }
}

// Counts shown texts instead of pixels, which tells how often a form's content really ran. Four
// placements of a form with two `Tj` give 8. A form that calls itself once shows one text per
// level, hence 12. Calling itself three times would give 1 + 3 + 9 + ... = 265720 texts over 12
// levels, so there the limit on runs has to end it, not the depth.
TEST(Forms, RepetitionAndRunawayForms)
{
    // Serves both as the page's resources and as the form's own, so `/F` inside object 5 names
    // object 5 again and the recursion can start.
    const std::string self = "<< /XObject << /F 5 0 R >> >>";
    struct Row {
        const char* name;
        std::string pageContent;
        std::string form;
        int texts;
    } rows[] = {
        {"text in a form counts per placement", "/F Do /F Do q /F Do Q /F Do",
         formObject("/BBox [0 0 1 1]", "BT (a) Tj (b) Tj ET"), 8},
        {"a form drawing itself stops after 12 levels", "/F Do",
         formObject("/BBox [0 0 1 1] /Resources " + self, "(a) Tj /F Do"), 12},
        {"forms drawing themselves stop at the run limit", "/F Do",
         formObject("/BBox [0 0 1 1] /Resources " + self, "(a) Tj /F Do /F Do /F Do"), kMaxRuns - 1},
        {"an undecodable form is skipped", "/F Do",
         streamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode", "not deflate (a) Tj"),
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const RenderResult res =
            renderBytes(TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + self, r.pageContent, {{5, r.form}}));
        ASSERT_TRUE(res.ok) << res.error.toStdString();
        EXPECT_EQ(res.textCount, r.texts);
        // The note must be empty exactly when no text was met, so the undecodable form, which
        // shows none, must leave it empty as well.
        EXPECT_TRUE(res.note.isEmpty() == (r.texts == 0)) << res.note.toStdString();
    }
}

// A 1 MiB Form (a few kilobytes of Flate) placed a hundred times: the pass
// runs Forms only up to its byte budget, so a small file cannot keep the
// render busy for minutes.
TEST(Forms, LargeFormPlacedAgainAndAgainStopsAtTheByteBudget)
{
    // A PDF comment runs to the end of its line, so the newline is what lets the `Tj` after the
    // padding run at all. The padding costs bytes but draws nothing.
    const std::string padding = "%" + std::string(1 << 20, 'x') + "\n";
    const std::string content = padding + "(a) Tj";
    std::string placements;
    // The expected count below holds only while a hundred placements need more bytes than the
    // budget; if the budget is raised that far, this number has to grow too.
    for (int i = 0; i < 100; ++i)
        placements += "/F Do ";
    const std::string form = streamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode",
                                          TestPdf::deflate(content));
    const RenderResult res = renderBytes(
        TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << /XObject << /F 5 0 R >> >>", placements, {{5, form}}));
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    // The text stands at the very end of the content, so a form cut short by the budget shows none
    // and the integer division counts whole runs only. The decoded size matters here, not the
    // compressed one: a budget of three and a half times content.size() would give 3.
    EXPECT_EQ(res.textCount, int(kMaxFormBytesPerPass / content.size()));
}

// --- Image placements: sizes in the collect pass, drawing in the paint pass ---

// A render decodes each Form once for all its passes; a Form the byte
// budget cut short is not kept, or a later pass with room for the whole of
// it would run only its beginning.
TEST(Forms, CacheKeepsWholeFormsOnly)
{
    // The trailing spaces bring the content to 2024 bytes, well over the limit of 100 used below,
    // without changing what it draws.
    const std::string content = "0 0 1 rg 0 0 10 10 re f " + std::string(2000, ' ');
    const OpenDoc pdf(TestPdf::pageWith("/MediaBox [0 0 100 100]", "",
                                        {{5, formObject("/BBox [0 0 100 100] /Filter /FlateDecode",
                                                        TestPdf::deflate(content))}}));
    const PdfObject* form = pdf.object(5);
    ASSERT_NE(form, nullptr);
    FormCache cache;
    // Starts as true so that the false expected after the first call must have been written by
    // decode.
    bool whole = true;
    cache.decode(*pdf.opened(), 5, *form, 100, whole);
    EXPECT_FALSE(whole);

    // Had the shortened result of the first call been kept, this call would return it and the
    // comparison with `content` would fail.
    const auto first = cache.decode(*pdf.opened(), 5, *form, kMaxFormBytesPerPass, whole);
    EXPECT_TRUE(whole);
    EXPECT_EQ(*first, content);
    const auto again = cache.decode(*pdf.opened(), 5, *form, kMaxFormBytesPerPass, whole);
    EXPECT_TRUE(whole);
    // Compares the pointers, not the text: a second decode would give equal bytes at another
    // address.
    EXPECT_EQ(again.get(), first.get()) << "decoded again";
    // Kept whole, it is over a smaller limit as a fresh decode would be.
    cache.decode(*pdf.opened(), 5, *form, 100, whole);
    EXPECT_FALSE(whole);
}

// A bare dictionary without a stream. The collect test needs only the placement, and the paint
// test brings its pixels in ImgJob objects, so neither has image data to decode here.
const char* const kImageDict = "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /BitsPerComponent 8 >>";

// The page itself has no resources and no content; the tests fetch object 6 and hand it to `run`
// along with content of their own. The form in object 7 points back to object 6 for its resources,
// so `/Im` means the same image inside it. `/Direct` is written in place and therefore has no
// object number by which a size or a job could be found.
std::string imageDoc()
{
    return pageWith("/MediaBox [0 0 100 100]", "",
                    {{5, kImageDict},
                     {6, "<< /XObject << /Im 5 0 R /Direct << /Subtype /Image >> /Fm 7 0 R /Other 8 0 R >> "
                         "/ExtGState << /Half << /ca 0.5 >> >> >>"},
                     {7, formObject("/BBox [0 0 100 100] /Matrix [3 0 0 3 0 0] /Resources 6 0 R",
                                    "10 0 0 10 0 0 cm /Im Do")},
                     {8, "<< /Subtype /Form >>"}});
}

// A recorded size is the length of the unit square's two sides after the transformation, times the
// scale. For `0 100 -200 0 0 0 cm` the sides are (0, 100) and (-200, 0), giving 100 x 200. Inside
// the form, `cm` 10 and /Matrix 3 multiply to 30. Width and height keep their maxima separately:
// placements of 100 x 100 and 50 x 300 yield 100 x 300, a size neither of them has.
TEST(Images, CollectPassRecordsLargestDeviceSize)
{
    OpenDoc d(imageDoc());
    ASSERT_TRUE(d.ok);
    const PdfObject* res = d.doc->getObject(6);
    struct Row {
        const char* name;
        const char* content;
        double scale;
        int images;
        double width, height; // 0: no entry
    } rows[] = {
        {"scale of the page counts", "200 0 0 100 0 0 cm /Im Do", 2, 1, 400, 200},
        {"largest of two placements per side", "q 100 0 0 100 0 0 cm /Im Do Q q 50 0 0 300 0 0 cm /Im Do Q", 1, 2,
         100, 300},
        {"rotated placement", "0 100 -200 0 0 0 cm /Im Do", 1, 1, 100, 200},
        {"placement inside a form", "/Fm Do", 1, 1, 30, 30},
        {"a direct image counts but is not recorded", "/Direct Do", 1, 1, 0, 0},
        {"unknown names and non-images are not images", "/Nope Do /Other Do 5 Do", 1, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new Collector per row, because sizes and counts add up over what it runs.
        Collector col(d.doc.get(), r.scale);
        col.run(r.content, res);
        EXPECT_EQ(col.in.images, r.images);
        EXPECT_EQ(col.in.painted, r.images); // each image the paint pass would draw
        EXPECT_EQ(col.in.failedImages, 0);
        if (r.width == 0) {
            EXPECT_TRUE(col.sizes().empty());
            continue;
        }
        // Checked first, as `at(5)` throws if the image's object number has no entry.
        ASSERT_EQ(col.sizes().size(), 1u);
        EXPECT_DOUBLE_EQ(col.sizes().at(5).width, r.width);
        EXPECT_DOUBLE_EQ(col.sizes().at(5).height, r.height);
    }
}

// Stands in for the result of decoding object 5. The QImage constructor leaves its pixels
// uninitialised, so all four are set: red and green in the upper row, blue and yellow in the
// lower.
ImgJobPtr colorJob()
{
    auto job = std::make_shared<ImgJob>();
    job->decoded = true;
    job->decodedImage = QImage(2, 2, QImage::Format_ARGB32);
    job->decodedImage.setPixel(0, 0, qRgb(255, 0, 0));
    job->decodedImage.setPixel(1, 0, qRgb(0, 255, 0));
    job->decodedImage.setPixel(0, 1, qRgb(0, 0, 255));
    job->decodedImage.setPixel(1, 1, qRgb(255, 255, 0));
    return job;
}

// A stencil carries coverage only: alpha 255 takes the fill colour and 0 leaves the canvas as it
// is, so the left half is painted and the right half is not.
ImgJobPtr stencilJob()
{
    auto job = std::make_shared<ImgJob>();
    job->decoded = true;
    job->role = ImageRole::StencilMask;
    job->decodedImage = QImage(2, 1, QImage::Format_Alpha8);
    job->decodedImage.scanLine(0)[0] = 255;
    job->decodedImage.scanLine(0)[1] = 0;
    return job;
}

// Runs the content with ready-made jobs, so drawing and counting are tested apart from decoding.
// The first picture covers 10 to 90 on both axes, which puts the sample centres at 30 and 70 and
// leaves (5, 5) white. With /ca 0.5, red over white keeps red at 255 and brings green and blue to
// about 128. Failures are counted per placement: three `Do` of one undecoded image count three.
TEST(Images, PaintPassDrawsDecodedJobs)
{
    OpenDoc d(imageDoc());
    ASSERT_TRUE(d.ok);
    const PdfObject* res = d.doc->getObject(6);
    // Keeps the state it is constructed with, so the map has an entry for the image but nothing to
    // draw.
    auto undecoded = std::make_shared<ImgJob>();
    struct Probe {
        int x, y, r, g, b;
    };
    struct Row {
        const char* name;
        ImgJobPtr job;
        const char* content;
        std::vector<Probe> probes;
        int images, painted, failed;
    } rows[] = {
        {"first row lies along the top edge", colorJob(), "q 80 0 0 80 10 10 cm /Im Do Q",
         {{30, 30, 255, 0, 0}, {70, 30, 0, 255, 0}, {30, 70, 0, 0, 255}, {70, 70, 255, 255, 0}, {5, 5, 255, 255, 255}},
         1, 1, 0},
        {"fill alpha applies", colorJob(), "/Half gs q 80 0 0 80 10 10 cm /Im Do Q", {{30, 30, 255, 128, 128}}, 1, 1, 0},
        {"stencil takes the fill colour", stencilJob(), "0 0 1 rg q 100 0 0 100 0 0 cm /Im Do Q",
         {{20, 50, 0, 0, 255}, {80, 50, 255, 255, 255}}, 1, 1, 0},
        {"an undecoded image is counted as failed", undecoded, "q 100 0 0 100 0 0 cm /Im Do /Im Do /Im Do Q",
         {{50, 50, 255, 255, 255}}, 3, 0, 3},
        {"an image without job is counted as failed", nullptr, "/Im Do /Direct Do", {{50, 50, 255, 255, 255}}, 2, 0, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ImgJobMap jobs;
        // A null job leaves the map without an entry, which is a different case from an entry that
        // was not decoded.
        if (r.job)
            jobs[5] = r.job;
        // The canvas gets the map by address, so `jobs` is declared before it and outlives it.
        Canvas canvas(d.doc.get(), &jobs);
        canvas.run(r.content, res);
        EXPECT_EQ(canvas.in->images, r.images);
        EXPECT_EQ(canvas.in->painted, r.painted);
        EXPECT_EQ(canvas.in->failedImages, r.failed);
        for (const Probe& p : r.probes) {
            const QRgb pixel = canvas.image().pixel(p.x, p.y);
            // Smooth scaling blends a little even at the centre of a sample.
            EXPECT_TRUE(colorNear(pixel, p.r, p.g, p.b, 8)) << p.x << "," << p.y << ": " << rgbText(pixel);
        }
    }
}

// --- Inline images ---

// Inline images in the unit square scaled to the whole 100-point canvas: a
// 2 x 2 picture shows its four pixels in the four quarters, as an image
// XObject would.
TEST(InlineImages, DrawnLikeImageXObjects)
{
    const std::string rgb2x2 = "/W 2 /H 2 /BPC 8 /CS /RGB";
    // The explicit length is needed because the data contains NUL bytes, at which a plain C string
    // would end.
    const std::string rgbData = std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12);
    // In reading order, top left, top right, bottom left, bottom right, so index q stands for
    // column q % 2 and row q / 2.
    const struct Probe {
        int r, g, b;
    } quarters[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Appends `>`, the end marker of ASCIIHex data. Taking the bytes as unsigned char keeps `c >>
    // 4` within 0 to 15 for bytes of 0x80 and above.
    const auto hex = [](const std::string& bytes) {
        std::string out;
        for (unsigned char c : bytes) {
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        }
        return out + ">";
    };
    // Each colour fills 8 x 8 pixels, so the probed quarter centres lie away from the colour
    // edges, where JPEG compression blurs.
    QImage picture(16, 16, QImage::Format_RGB32);
    for (int q = 0; q < 4; ++q)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                picture.setPixel((q % 2) * 8 + x, (q / 2) * 8 + y, qRgb(quarters[q].r, quarters[q].g, quarters[q].b));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG", 100));
    // Apart from the last three rows, different encodings describe the same picture. In the 2-bit
    // palette row each line of pixels starts a new byte: 0x10 begins with the bits 00 01, giving
    // entries 0 and 1, and 0xB0 with 10 11, giving 2 and 3.
    const struct Row {
        const char* name;
        std::string image; // from BI to EI
        int painted, failed;
        bool drawn;        // the four quarters show red, green, blue and white
    } rows[] = {
        {"JPEG data under ASCIIHex", "BI /W 16 /H 16 /BPC 8 /CS /RGB /F [/AHx /DCT] ID " +
                                         hex(std::string(jpeg.constData(), size_t(jpeg.size()))) + " EI",
         1, 0, true},
        {"ASCIIHex data, abbreviated keys", "BI " + rgb2x2 + " /F /AHx ID FF0000 00ff00\n0000FF FFFFFF> EI", 1, 0, true},
        {"full key names", "BI /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /ASCIIHexDecode "
                           "ID FF000000FF000000FFFFFFFF> EI", 1, 0, true},
        {"raw binary data", "BI " + rgb2x2 + " ID " + rgbData + " EI", 1, 0, true},
        {"ASCII85 data", "BI " + rgb2x2 + " /F /A85 ID <~rr<$!rr<$!s8W-!~> EI", 1, 0, true},
        {"Flate under ASCIIHex, in an array", "BI " + rgb2x2 + " /F [/AHx /Fl] ID " + hex(TestPdf::deflate(rgbData)) + " EI",
         1, 0, true},
        {"run-length data", "BI " + rgb2x2 + " /F /RL ID " + std::string("\x00\xFF\xFE\x00\x00\xFF\xFE\x00\xFD\xFF\x80", 11) +
                                " EI", 1, 0, true},
        {"palette named by the resources", "BI /W 2 /H 2 /BPC 8 /CS /P ID " + std::string("\x00\x01\x02\x03", 4) + " EI",
         1, 0, true},
        {"palette given in place", "BI /W 2 /H 2 /BPC 2 /CS [/I /RGB 3 <FF000000FF000000FFFFFFFF>] ID " +
                                        std::string("\x10\xB0", 2) + " EI", 1, 0, true},
        {"a filter not read counts as not shown", "BI " + rgb2x2 + " /F /CCF ID abc EI", 0, 1, false},
        {"damaged ASCII85 counts as not shown", "BI " + rgb2x2 + " /F /A85 ID abc\x01 EI", 0, 1, false},
        {"no EI counts as not shown", "BI " + rgb2x2 + " ID abc", 0, 1, false},
    };
    // Defines the palette `/P` that one row names as its colour space; the other rows do not use
    // it.
    const PdfObject resources =
        TestPdf::parse("<< /ColorSpace << /P [/Indexed /DeviceRGB 3 <FF000000FF000000FFFFFFFF>] >> >>");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Canvas canvas;
        // Magenta is none of the four expected colours, so an image that is not drawn shows up as
        // untouched background. The `5 w` stands after `Q`, where no restore can undo it, and
        // tells whether reading went on after the image.
        canvas.run("1 0 1 rg 0 0 100 100 re f q 100 0 0 100 0 0 cm " + r.image + "\nQ 5 w", &resources);
        EXPECT_EQ(canvas.in->images, 1);
        // The background rectangle is the extra one.
        EXPECT_EQ(canvas.in->painted, 1 + r.painted);
        EXPECT_EQ(canvas.in->failedImages, r.failed);
        // Without an EI the rest of the content is taken as image data, `5 w` included, and the
        // width keeps its default of 1. The other failing rows do have an EI and must resume
        // behind it.
        EXPECT_EQ(canvas.in->gs.lineWidth, r.failed && r.image.find("EI") == std::string::npos ? 1 : 5);
        const QImage& image = canvas.image();
        for (int q = 0; q < 4; ++q) {
            const QRgb pixel = image.pixel(q % 2 ? 75 : 25, q / 2 ? 75 : 25);
            if (r.drawn)
                EXPECT_TRUE(colorNear(pixel, quarters[q].r, quarters[q].g, quarters[q].b, 8)) << q << ": " << rgbText(pixel);
            else
                EXPECT_TRUE(colorNear(pixel, 255, 0, 255)) << q << ": " << rgbText(pixel);
        }
    }
}

// An inline stencil mask paints the fill colour where its bits say, and a
// colour key keys out an inline image's background: what lies below shows.
TEST(InlineImages, MasksShowWhatLiesBelow)
{
    // For the stencil, 0x40 starts with the bits 01: the 0 paints blue at the left, the 1 leaves
    // the red below at the right. For the colour key, sample 5 falls within 0 to 10 and vanishes,
    // while 0x80 is drawn as grey 128.
    const struct Row {
        const char* name;
        std::string image;
        int r0, g0, b0; // top left quarter
        int r1, g1, b1; // top right quarter
    } rows[] = {
        {"stencil mask", "0 0 1 rg BI /W 2 /H 2 /IM true ID " + std::string("\x40\x80", 2) + " EI", 0, 0, 255, 255, 0, 0},
        {"colour key", "BI /W 2 /H 2 /BPC 8 /CS /G /Mask [0 10] ID " + std::string("\x05\x80\x80\x80", 4) + " EI",
         255, 0, 0, 128, 128, 128},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Canvas canvas;
        canvas.run("1 0 0 rg 0 0 100 100 re f q 100 0 0 100 0 0 cm " + r.image + " Q");
        EXPECT_EQ(canvas.in->failedImages, 0);
        const QImage& image = canvas.image();
        EXPECT_TRUE(colorNear(image.pixel(25, 25), r.r0, r.g0, r.b0, 8)) << rgbText(image.pixel(25, 25));
        EXPECT_TRUE(colorNear(image.pixel(75, 25), r.r1, r.g1, r.b1, 8)) << rgbText(image.pixel(75, 25));
    }
}

// An inline image in a Form drawn many times is decoded once for all the
// placements it fits, and counted at each.
TEST(InlineImages, FormDrawnTwiceCountsTwice)
{
    // One grey sample of 0x80, that is 128, fills the unit square and so the form's whole /BBox.
    const std::string form = "BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI";
    // The placements fill the lower left and upper right quarters, found at pixels (25, 75) and
    // (75, 25) as y runs downwards. The lower right quarter must stay white.
    const RenderResult res = renderBytes(pageWith("/MediaBox [0 0 100 100] /Resources << /XObject << /F 5 0 R >> >>",
                                                  "q 50 0 0 50 0 0 cm /F Do Q q 50 0 0 50 50 50 cm /F Do Q",
                                                  {{5, streamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 1 1]", form)}}));
    ASSERT_TRUE(res.ok) << res.error.toStdString();
    EXPECT_EQ(res.imageCount, 2);
    EXPECT_TRUE(res.note.isEmpty()) << res.note.toStdString();
    EXPECT_TRUE(colorNear(res.image.pixel(25, 75), 128, 128, 128, 8)) << rgbText(res.image.pixel(25, 75));
    EXPECT_TRUE(colorNear(res.image.pixel(75, 25), 128, 128, 128, 8)) << rgbText(res.image.pixel(75, 25));
    EXPECT_TRUE(colorNear(res.image.pixel(75, 75), 255, 255, 255)) << rgbText(res.image.pixel(75, 75));
}

// The line width shows where reading resumes: it stays at 1 if the `w` operator was swallowed as
// image data. In `xEI 9 w EI` the first EI has no white space before it, so `9 w` still belongs to
// the data. The row with NUL bytes passes its length of 17, or the string would end at the first
// of them.
TEST(InlineImages, SkippedByTheDelimiterRules)
{
    struct Row {
        const char* name;
        std::string content;
        double lineWidth;
    } rows[] = {
        {"resumes after EI", "BI /W 2 /H 2 /BPC 8 /CS /G ID \x01\x02\x03\x04 EI 7 w", 7},
        {"EI after a non-space byte is data", "BI ID xEI 9 w EI", 1},
        {"EI followed by a letter is data", "BI ID a EIb 9 w EI", 1},
        {"EI followed by a delimiter ends", "BI ID ab EI/Foo 7 w", 7},
        {"EI at the very end ends", "7 w BI ID ab EI", 7},
        {"no EI skips the rest", "BI ID abc 7 w", 1},
        {"no ID skips the rest", "BI /W 1 7 w", 1},
        {"binary data with NUL bytes", std::string("BI ID \0EI\0 EI 7 w", 17), 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Collector col;
        EXPECT_EQ(col.run(r.content).gs.lineWidth, r.lineWidth);
    }
}

// The final `m` would move the current point to (3, 4) if the two numbers before BI were still on
// the operand stack.
TEST(InlineImages, OperandsBeforeAreDroppedAndTheImageCounts)
{
    Canvas canvas;
    canvas.run("3 4 BI /W 1 /H 1 /BPC 8 /CS /G ID x EI m");
    EXPECT_EQ(canvas.in->currentPoint, QPointF(0, 0));
    EXPECT_EQ(canvas.in->images, 1);
    EXPECT_EQ(canvas.in->painted, 1);
}

} // namespace
