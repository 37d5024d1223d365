// Preflight findings on generated pages, at each threshold's edge.
#include "render/PageDiagnosis.h"
#include "render/Preflight.h"
#include "tests/render/RenderFixtures.h"

#include <QJsonDocument>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

using namespace RenderTest;
using Preflight::Finding;
using Preflight::Report;
using Preflight::Severity;

// A 200 x 200 pt page with the given resources and content, run through the
// preflight-only pass.
Report preflightOf(const std::string& resources, const std::string& content,
                   const std::map<int, std::string>& objects = {}, const std::string& pageEntries = "")
{
    // resources holds only the inside of the dictionary, whose brackets are added here.
    // pageEntries goes on the page itself and is how the bleed cases pass their boxes.
    const std::string pdf = pageWith("/MediaBox [0 0 200 200] /Resources << " + resources + " >> " + pageEntries,
                                     content, objects);
    TestPdf::TempFile file(pdf);
    const RenderResult result = preflightFast(std::wstring(file.path.begin(), file.path.end()), 0);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in functions
    // that return void. On failure the caller gets an empty report, and its own checks then run
    // without touching a missing one.
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_TRUE(result.preflight);
    return result.preflight ? *result.preflight : Report();
}

// The pointers lead into r.findings, so the report must outlive them and stay unchanged. Keep it
// in a named variable: a temporary would be gone by the time the result is used.
std::vector<const Finding*> findingsOf(const Report& r, const char* kind)
{
    std::vector<const Finding*> out;
    for (const Finding& f : r.findings)
        if (f.kind == QLatin1String(kind))
            out.push_back(&f);
    return out;
}

// Null means no finding of that kind, which many cases expect. More than one is recorded as a
// failure, yet the first is still returned so that the caller's checks can go on.
const Finding* only(const Report& r, const char* kind)
{
    const auto found = findingsOf(r, kind);
    EXPECT_LE(found.size(), 1u) << kind;
    return found.empty() ? nullptr : found[0];
}

// One byte per pixel whatever extra says, so the data length is exact only for 8-bit gray. extra
// replaces the whole default, so a caller that changes the colour space must also give the bit
// depth.
std::string imageObject(int width, int height, const std::string& extra = "/ColorSpace /DeviceGray /BitsPerComponent 8")
{
    return TestPdf::streamObject("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                                     std::to_string(height) + " " + extra,
                                 std::string(size_t(width) * size_t(height), '\x80'));
}

// Places the image /Im as a square of sizePt, written to ten digits so that
// the ppi it gives is the one meant, not one a rounding below it.
std::string placeAt(double sizePt)
{
    // Ten decimals leave room in 32 characters for any size that fits on these pages.
    char size[32];
    std::snprintf(size, sizeof size, "%.10f", sizePt);
    return std::string("q ") + size + " 0 0 " + size + " 10 10 cm /Im Do Q";
}

TEST(Preflight, ImageResolutionAtItsEdges)
{
    struct Case {
        const char* name;
        int pixels;
        double ppi;
        std::string extra;
        // No value means that no finding may appear.
        std::optional<Severity> expected;
    };
    const std::string gray = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    const std::string oneBit = "/ColorSpace /DeviceGray /BitsPerComponent 1";
    // Pairs of rows close in on each limit from both sides: the step from error to warning lies
    // between 149 and 151 ppi, and the end of the warnings between 224 and 226. One-bit images and
    // stencil masks are held to a higher limit, and the 12 px icon is exempt however low its
    // resolution, while 17 px is not.
    const Case cases[] = {
        {"149 ppi", 100, 149, gray, Severity::Error},
        {"151 ppi", 100, 151, gray, Severity::Warning},
        {"224 ppi", 100, 224, gray, Severity::Warning},
        {"226 ppi", 100, 226, gray, std::nullopt},
        {"12 px icon at 20 ppi", 12, 20, gray, std::nullopt},
        {"17 px at 20 ppi", 17, 20, gray, Severity::Error},
        {"1-bit at 600 ppi", 100, 600, oneBit, Severity::Warning},
        {"1-bit at 801 ppi", 100, 801, oneBit, std::nullopt},
        {"stencil mask at 600 ppi", 100, 600, "/ImageMask true", Severity::Warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Size in points is pixels / ppi * 72: 100 pixels at 149 ppi make a square of about 48.32
        // pt. The largest, 17 pixels at 20 ppi, is 61.2 pt, which still fits on the page from its
        // corner at 10, 10.
        const Report r = preflightOf("/XObject << /Im 5 0 R >>", placeAt(c.pixels / c.ppi * 72),
                                     {{5, imageObject(c.pixels, c.pixels, c.extra)}});
        ASSERT_EQ(r.images.size(), 1u);
        EXPECT_NEAR(r.images[0].ppi(), c.ppi, 0.01);
        EXPECT_EQ(r.images[0].object, 5);
        const Finding* f = only(r, "image-resolution");
        // Comparing presence first stops the case on a missing or unwanted finding, so f and the
        // expected severity are read only when both exist.
        ASSERT_EQ(f != nullptr, c.expected.has_value());
        if (f) {
            EXPECT_EQ(f->severity, *c.expected);
            EXPECT_EQ(f->count, 1);
            ASSERT_EQ(f->items.size(), 1u);
            // The finding reports whole ppi rounded down, so an image just under a limit is never
            // shown as having reached it.
            EXPECT_EQ(f->items[0].value, std::floor(c.ppi));
            EXPECT_TRUE(f->text.contains(QString::number(std::floor(c.ppi)))) << f->text.toStdString();
        }
    }
}

TEST(Preflight, ImagesThatDoNotPrintAreLeftOutAndInlineOnesListed)
{
    // Drawn once clipped away, once in a hidden layer, once off the page,
    // once visible; and one inline image.
    const std::string content =
        "q 0 0 10 10 re W n 100 0 0 100 50 50 cm /Im Do Q "
        "/OC /Off BDC q 100 0 0 100 0 0 cm /Im Do Q EMC "
        "q 50 0 0 50 300 300 cm /Im Do Q "
        "q 50 0 0 50 100 100 cm /Im Do Q "
        "q 20 0 0 10 0 0 cm BI /W 40 /H 20 /BPC 8 /CS /RGB ID \x01\x02\x03 EI Q";
    const std::string pdf = [&] {
        TestPdf::PdfBuilder b = TestPdf::onePage(
            "/MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject << /Im 5 0 R >> "
            "/Properties << /Off 6 0 R >> >>");
        // Body 1 is the catalogue, replaced here to bring in the OCProperties that switch group 6
        // off. Object 4 below has to be the content because the page entries name it as /Contents.
        b.bodies[1] = "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >> >>";
        b.addStream(4, "<<", content);
        b.add(5, imageObject(100, 100));
        b.add(6, "<< /Type /OCG /Name (Notes) >>");
        return b.build();
    }();
    TestPdf::TempFile file(pdf);
    const RenderResult result = preflightFast(std::wstring(file.path.begin(), file.path.end()), 0);
    ASSERT_TRUE(result.preflight);
    const Report& r = *result.preflight;
    // Two of the five placements remain, in content order: the one at 100, 100 and the inline
    // image. The first clip ends at 10, 10 while its image starts at 50, 50, so nothing of that
    // one is left.
    ASSERT_EQ(r.images.size(), 2u);
    EXPECT_EQ(r.images[0].bboxPt, QRectF(100, 100, 50, 50));
    EXPECT_FALSE(r.images[0].inlineImage);
    EXPECT_TRUE(r.images[1].inlineImage);
    EXPECT_EQ(r.images[1].widthPx, 40);
    // 40 pixels over 20 pt give 40 / 20 * 72 = 144 ppi, and 20 pixels over 10 pt give the same for
    // the height.
    EXPECT_NEAR(r.images[1].ppiX, 144, 0.01);
    EXPECT_NEAR(r.images[1].ppiY, 144, 0.01);
    // The content writes the inline abbreviation /RGB, and the report must give the full name.
    EXPECT_EQ(r.images[1].colorSpace, "DeviceRGB");
    const Finding* hidden = only(r, "hidden-layer");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->severity, Severity::Info);
    EXPECT_TRUE(hidden->text.contains("「Notes」不会打印")) << hidden->text.toStdString();
    // The inline RGB image prints: one RGB image, none from the gray one.
    const Finding* colour = only(r, "colour-space");
    ASSERT_TRUE(colour);
    // The first ten characters are exactly the phrase about RGB images, so the wording after it
    // may change without breaking the test.
    EXPECT_EQ(colour->text.left(10), "RGB 图片 1 个");
}

// A page turned sideways keeps its own box: a placement in its right half
// lies outside the box with its sides swapped, and must still be listed.
TEST(Preflight, TurnedPagesKeepTheirOwnBox)
{
    for (const int rotate : {0, 90, 180, 270, -90}) {
        SCOPED_TRACE(rotate);
        // The image spans x 150 to 190 in a box 200 wide and 100 high. With the sides swapped the
        // box would end at x 100 and the image would be dropped as off the page.
        const std::string pdf = pageWith("/MediaBox [0 0 200 100] /Rotate " + std::to_string(rotate) +
                                             " /Resources << /XObject << /Im 5 0 R >> >>",
                                         "q 40 0 0 40 150 20 cm /Im Do Q", {{5, imageObject(50, 50)}});
        TestPdf::TempFile file(pdf);
        const RenderResult result = preflightFast(std::wstring(file.path.begin(), file.path.end()), 0);
        ASSERT_TRUE(result.preflight);
        // Adding 4 before the remainder keeps negative angles in range: -90 gives (-1 + 4) % 4 =
        // 3, the same as 270.
        EXPECT_EQ(result.preflight->quarterTurns, (rotate / 90 + 4) % 4);
        ASSERT_EQ(result.preflight->images.size(), 1u);
        // The placement stays in the page's unturned coordinates, so it is the same for every
        // angle.
        EXPECT_EQ(result.preflight->images[0].bboxPt, QRectF(150, 20, 40, 40));
    }
}

TEST(Preflight, ColourSpacesOfImagesAndVectors)
{
    struct Case {
        const char* name;
        std::string resources;
        std::string content;
        const char* expected; // the finding's text up to its first full stop, or null for none
    };
    const std::string rgbImage = "/XObject << /Im 5 0 R >>";
    const Case cases[] = {
        {"RGB fill and stroke", "", "1 0 0 rg 10 10 50 50 re f 0 0 1 RG 10 10 m 90 90 l S", "RGB 矢量 2 处"},
        {"CMYK and gray only", "", "0 1 0 0 k 10 10 50 50 re f 0.5 g 10 10 20 20 re f 0 0 0 1 K 1 1 m 9 9 l S",
         nullptr},
        {"ICC RGB image", rgbImage, "q 50 0 0 50 10 10 cm /Im Do Q", "RGB 图片 1 个"},
        {"Lab through a named space", "/ColorSpace << /L [/Lab << /WhitePoint [0.95 1 1.09] >>] >>",
         "/L cs 50 0 0 scn 10 10 50 50 re f", "Lab 矢量 1 处"},
        {"RGB clipped away", "", "q 0 0 5 5 re W n 1 0 0 rg 100 100 50 50 re f Q", nullptr},
        {"RGB shading through sh", "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
                                   "/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 1 1] >> >> >>",
         "/Sh sh", "RGB 矢量 1 处"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the image and its profile, but only the ICC case names the image. The
        // other rows thus also show that objects which are never drawn raise nothing. The profile
        // data is just a word, so RGB has to be told from /N 3.
        const Report r = preflightOf(c.resources, c.content,
                                     {{5, imageObject(10, 10, "/ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8")},
                                      {6, TestPdf::streamObject("<< /N 3", "icc")}});
        const Finding* f = only(r, "colour-space");
        ASSERT_EQ(f != nullptr, c.expected != nullptr);
        if (f) {
            EXPECT_EQ(f->severity, Severity::Warning);
            // Only the part before the first Chinese full stop is compared, which holds the kind
            // of colour, whether image or vector, and the count.
            EXPECT_EQ(f->text.section(QStringLiteral("。"), 0, 0), QString::fromUtf8(c.expected));
        }
    }
}

TEST(Preflight, SpotColoursAndTheSameInkNamedTwice)
{
    // #20 is an escaped space, so the first name reads PANTONE 186 C. The DeviceN space mixes a
    // process ink with a spot ink, and /All addresses every plate, so of these two spaces only
    // Gold may be listed as a spot colour.
    const std::string spaces =
        "/ColorSpace << /C [/Separation /PANTONE#20186#20C /DeviceCMYK 7 0 R] "
        "/U [/Separation /PANTONE#20186#20U /DeviceCMYK 7 0 R] "
        "/N [/DeviceN [/Cyan /Gold] /DeviceCMYK 7 0 R] /A [/Separation /All /DeviceCMYK 7 0 R] >>";
    const Report r = preflightOf(spaces,
                                 "/C cs 1 scn 10 10 20 20 re f /U cs 0.5 scn 40 40 20 20 re f "
                                 "/N cs 1 1 scn 70 70 20 20 re f /A CS 1 SCN 0 0 m 5 5 l S",
                                 {{7, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0] /C1 [0 1 0.8 0] >>"}});
    // The names come in order of first use; sorted by name, Gold would lead.
    EXPECT_EQ(r.spotColors, QStringList({"PANTONE 186 C", "PANTONE 186 U", "Gold"}));
    const auto spots = findingsOf(r, "spot-colour");
    ASSERT_EQ(spots.size(), 2u);
    // The first finding warns about the pair that differs only in its C or U ending, hence a count
    // of 2. The second is the plain list of all three inks.
    EXPECT_EQ(spots[0]->severity, Severity::Warning);
    EXPECT_EQ(spots[0]->count, 2);
    EXPECT_TRUE(spots[0]->text.contains("「PANTONE 186 C」和「PANTONE 186 U」")) << spots[0]->text.toStdString();
    EXPECT_EQ(spots[1]->severity, Severity::Info);
    EXPECT_EQ(spots[1]->count, 3);
    ASSERT_EQ(spots[1]->items.size(), 3u);
    EXPECT_EQ(spots[1]->items[2].label, "Gold");
    EXPECT_EQ(spots[1]->items[2].bboxPt, QRectF(70, 70, 20, 20));
}

TEST(Preflight, FontsFollowedToTheirDescendants)
{
    const std::string fonts = "/Font << /E 5 0 R /N 8 0 R /H 10 0 R >>";
    // A Type0 font has no descriptor of its own, so embedding must be looked up through its
    // descendant: 5 leads to 6, 7 and the font file 11, while the descriptor in 9 has no font
    // file. Font 10 is not embedded either, but it is used only in render mode 3, which paints
    // nothing.
    const std::map<int, std::string> objects = {
        {5, "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Embedded /Encoding /Identity-H /DescendantFonts [6 0 R] >>"},
        {6, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Embedded /FontDescriptor 7 0 R >>"},
        {7, "<< /Type /FontDescriptor /FontName /ABCDEF+Embedded /FontFile2 11 0 R >>"},
        {8, "<< /Type /Font /Subtype /Type0 /BaseFont /NotEmbedded /Encoding /Identity-H /DescendantFonts [9 0 R] >>"},
        {9, "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /NotEmbedded /FontDescriptor << /FontName /NotEmbedded >> >>"},
        {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Hidden >>"},
        {11, TestPdf::streamObject("<<", "glyphs")},
    };
    const Report r = preflightOf(fonts,
                                 "BT /E 12 Tf 20 100 Td <00010002> Tj /N 10 Tf 0 -20 Td [<0001> -200 <0002>] TJ "
                                 "/H 10 Tf 3 Tr (invisible) Tj ET",
                                 objects);
    // Two fonts and not three: the one behind the invisible text is left out, and with it a second
    // item in the finding below.
    ASSERT_EQ(r.fonts.size(), 2u);
    EXPECT_EQ(r.fonts[0].name, "ABCDEF+Embedded");
    EXPECT_EQ(r.fonts[0].type, "Type0/CIDFontType2");
    EXPECT_TRUE(r.fonts[0].embedded);
    EXPECT_EQ(r.fonts[1].name, "NotEmbedded");
    EXPECT_FALSE(r.fonts[1].embedded);
    const Finding* f = only(r, "font-not-embedded");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->severity, Severity::Error);
    EXPECT_TRUE(f->text.contains("NotEmbedded"));
    ASSERT_EQ(f->items.size(), 1u);
    // Two glyphs of 10 pt, half an em each, and 2 pt of kerning: from x 20 to 32, on the line at y 80.
    EXPECT_NEAR(f->items[0].bboxPt.left(), 20, 1e-9);
    EXPECT_NEAR(f->items[0].bboxPt.right(), 32, 1e-9);
    // The box runs from 0.2 em below the baseline to 0.8 em above it: with 10 pt type on y 80,
    // from 78 to 88. The y axis points up, so top() is the lower edge on the page.
    EXPECT_NEAR(f->items[0].bboxPt.top(), 78, 1e-9);
    EXPECT_NEAR(f->items[0].bboxPt.bottom(), 88, 1e-9);
}

TEST(Preflight, WhiteOverprintVanishes)
{
    struct Case {
        const char* name;
        std::string content;
        std::optional<Severity> expected;
    };
    // Shared by all rows. op governs fills and OP strokes, and /OnlyOP leaves op unset to test
    // that it then follows OP.
    const std::string ext = "/ExtGState << /OP << /op true /OP true >> /Off << /op false >> /OnlyOP << /OP true >> >> "
                            "/Font << /F 5 0 R >>";
    // A finding needs both white paint and overprint active at the moment of painting. White may
    // be written in CMYK or gray, and even a 0.01 tint of black is enough to end it. Lost text
    // ranks as an error, lost shapes and lines as a warning.
    const Case cases[] = {
        {"white CMYK fill with op", "/OP gs 0 0 0 0 k 10 10 50 50 re f", Severity::Warning},
        {"the same fill without overprint", "0 0 0 0 k 10 10 50 50 re f", std::nullopt},
        {"overprint set, then switched off", "/OP gs /Off gs 0 0 0 0 k 10 10 50 50 re f", std::nullopt},
        {"OP alone sets op too", "/OnlyOP gs 1 g 10 10 50 50 re f", Severity::Warning},
        {"a light tint is not white", "/OP gs 0 0 0 0.01 k 10 10 50 50 re f", std::nullopt},
        {"white stroke", "/OP gs 1 G 10 10 m 50 50 l S", Severity::Warning},
        {"white text", "/OP gs 0 0 0 0 k BT /F 12 Tf 20 20 Td (Hello) Tj ET", Severity::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Report r = preflightOf(ext, c.content, {{5, "<< /Type /Font /Subtype /Type3 >>"}});
        const Finding* f = only(r, "white-overprint");
        ASSERT_EQ(f != nullptr, c.expected.has_value());
        if (f) {
            EXPECT_EQ(f->severity, *c.expected);
        }
    }
}

TEST(Preflight, HairlinesAndInkTotal)
{
    struct Case {
        const char* name;
        std::string content;
        const char* kind;
        double expected; // the item's value; negative for no finding
    };
    // Each row looks at one kind of finding and ignores the others its page may raise. The line
    // width that counts is the one on the page: 0.5 scaled by 0.4 is 0.2. Ink is the sum of the
    // four components, so 0.9 + 0.9 + 0.5 + 0.5 makes 280 % and stays within the limit.
    const Case cases[] = {
        {"0.2 pt stroke", "0.2 w 10 10 m 90 90 l S", "hairline", 0.2},
        {"0.3 pt stroke", "0.3 w 10 10 m 90 90 l S", "hairline", -1},
        {"0.5 pt stroke scaled to 0.2", "q 0.4 0 0 0.4 0 0 cm 0.5 w 10 10 m 90 90 l S Q", "hairline", 0.2},
        {"a thin outline only filled", "0.1 w 10 10 50 50 re f", "hairline", -1},
        {"width 0", "0 w 10 10 m 90 90 l S", "hairline", 0},
        {"400 % ink", "1 1 1 1 k 10 10 50 50 re f", "ink-total", 400},
        {"280 % ink", "0.9 0.9 0.5 0.5 k 10 10 50 50 re f", "ink-total", -1},
        {"400 % ink stroked", "1 1 1 1 K 10 10 m 50 50 l S", "ink-total", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Report r = preflightOf("", c.content);
        const Finding* f = only(r, c.kind);
        // Zero is a real expectation here, since width 0 is reported with the value 0, so only a
        // negative number can stand for no finding.
        ASSERT_EQ(f != nullptr, c.expected >= 0);
        if (f) {
            EXPECT_EQ(f->severity, Severity::Warning);
            ASSERT_EQ(f->items.size(), 1u);
            EXPECT_NEAR(f->items[0].value, c.expected, 1e-9);
        }
    }
}

TEST(Preflight, BleedAgainstTheTrimBox)
{
    // Points per millimetre, about 2.835.
    const double mm = 72 / 25.4;
    struct Case {
        const char* name;
        std::string boxes;
        std::optional<Severity> expected;
        const char* figure;
    };
    // Insets the trim box by the bleed on all four sides of a bleed box that fills the page.
    // to_string keeps six decimals, so 3 mm is written as 8.503937, a hair under the true value,
    // and must still pass.
    const auto trimmed = [&](double bleedMm) {
        const double b = bleedMm * mm;
        return "/TrimBox [" + std::to_string(b) + " " + std::to_string(b) + " " + std::to_string(200 - b) + " " +
               std::to_string(200 - b) + "] /BleedBox [0 0 200 200]";
    };
    // 8.5 pt is 2.9986 mm, so the 3 mm limit needs some tolerance. In the crop box row the
    // distance is 10 - 5 = 5 pt, or 1.76 mm, shown as 1.8. Without a trim box there is nothing to
    // measure and only a note remains.
    const Case cases[] = {
        {"2 mm bleed", trimmed(2), Severity::Warning, "2.0 mm"},
        {"3 mm bleed", trimmed(3), std::nullopt, ""},
        {"3 mm written as 8.5 pt", "/TrimBox [8.5 8.5 191.5 191.5] /BleedBox [0 0 200 200]", std::nullopt, ""},
        {"bleed box defaults to the crop box", "/CropBox [5 5 195 195] /TrimBox [10 10 190 190]",
         Severity::Warning, "1.8 mm"},
        {"no trim box", "", Severity::Info, "TrimBox"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Report r = preflightOf("", "", {}, c.boxes);
        const Finding* f = only(r, "bleed");
        ASSERT_EQ(f != nullptr, c.expected.has_value());
        if (f) {
            EXPECT_EQ(f->severity, *c.expected);
            EXPECT_TRUE(f->text.contains(QString::fromUtf8(c.figure))) << f->text.toStdString();
        }
    }
}

TEST(Preflight, TransparencyOnlyWherePaintingUsesIt)
{
    const std::string ext = "/ExtGState << /Half << /ca 0.5 >> /Mul << /BM /Multiply >> /Hue << /BM /Hue >> "
                            "/NoBlend << /BM /Normal >> >>";
    // Multiply is set but replaced by Normal before the fill, so no paint uses it and nothing may
    // be reported.
    const Report none = preflightOf(ext, "/Mul gs /NoBlend gs 10 10 50 50 re f");
    EXPECT_FALSE(only(none, "transparency"));
    const Report some = preflightOf(ext, "/Half gs 10 10 50 50 re f /Hue gs 1 1 1 1 K 10 10 m 90 90 l S");
    const Finding* f = only(some, "transparency");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->severity, Severity::Info);
    // The stroke keeps the fill's alpha out of it: one alpha, one blend mode.
    EXPECT_EQ(f->count, 2);
    EXPECT_TRUE(f->text.contains("混合模式 1 处")) << f->text.toStdString();
}

TEST(Preflight, TheRenderAndThePreflightPassAgree)
{
    // Made to raise five findings at once: a 0.1 pt line, its RGB colour, an image at 50 / 40 * 72
    // = 90 ppi, 400 % ink, and a trim box only 2 pt inside the page edge.
    const std::string pdf =
        pageWith("/MediaBox [0 0 200 200] /TrimBox [2 2 198 198] /Resources << /XObject << /Im 5 0 R >> >>",
                 "1 0 0 RG 0.1 w 10 10 m 90 90 l S q 40 0 0 40 20 20 cm /Im Do Q 1 1 1 1 k 0 0 9 9 re f",
                 {{5, imageObject(50, 50)}});
    TestPdf::TempFile file(pdf);
    const std::wstring path(file.path.begin(), file.path.end());
    const RenderResult painted = renderFastWithPreflight(path, 0, 400);
    const RenderResult alone = preflightFast(path, 0);
    // The diagnosis beside an exact render carries the same findings.
    const PageDiagnosis diagnosed = diagnosePage(path, 0);
    ASSERT_TRUE(painted.ok && painted.preflight && alone.preflight && diagnosed.preflight);
    EXPECT_FALSE(painted.image.isNull());
    EXPECT_TRUE(alone.image.isNull());
    // Equal sizes are asserted first because the loop below indexes all three lists by the same
    // position.
    ASSERT_EQ(painted.preflight->findings.size(), alone.preflight->findings.size());
    ASSERT_EQ(diagnosed.preflight->findings.size(), alone.preflight->findings.size());
    for (size_t i = 0; i < alone.preflight->findings.size(); ++i) {
        EXPECT_EQ(painted.preflight->findings[i].text, alone.preflight->findings[i].text);
        EXPECT_EQ(painted.preflight->findings[i].items.size(), alone.preflight->findings[i].items.size());
        EXPECT_EQ(diagnosed.preflight->findings[i].text, alone.preflight->findings[i].text);
    }
    // Guards the comparison itself: three empty lists would agree as well.
    EXPECT_GE(alone.preflight->findings.size(), 5u);
    // A plain render carries no preflight result; it has to be asked for.
    EXPECT_FALSE(renderFast(path, 0, 400).preflight);
}

TEST(Preflight, TextNamesInTheirEncodings)
{
    // The leading FE FF marks UTF-16 with the high byte first, so 56 FE and 5C 42 are one
    // character each.
    EXPECT_EQ(pdfText("\xFE\xFF\x56\xFE\x5C\x42"), QStringLiteral("图层"));
    EXPECT_EQ(pdfText("Layer 1"), QStringLiteral("Layer 1"));
    EXPECT_EQ(nameText("\xE5\xAE\x8B\xE4\xBD\x93"), QStringLiteral("宋体"));
    // The same two characters in GBK. CB would open a two-byte UTF-8 sequence, but CE cannot
    // continue one, so the bytes fail as UTF-8 and the other reading has to apply.
    EXPECT_EQ(nameText("\xCB\xCE\xCC\xE5"), QStringLiteral("宋体"));
}

} // namespace
