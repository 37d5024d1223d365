// Shadings and shading patterns shown as one flat colour.

#include "paint/Shading.h"

#include "tests/common/OpenDoc.h"
#include "paint/ColorSpace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace LpPdf;

namespace {

// Turns a colour into "r,g,b,a" text so one EXPECT_EQ checks all four channels, and a failure
// prints the whole colour. Because this returns std::string, comparing it with a const char*
// compares the text, not the pointers.
std::string show(const QColor& c)
{
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
           std::to_string(c.alpha());
}

// Linear because N is 1: input 0.5 gives (0.5, 0, 0.5), and 0.5 * 255 = 127.5 rounds to 128, hence
// "128,0,128,255".
const char* kRedToBlue = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

} // namespace

TEST(Shading, FlatColour)
{
    struct Row {
        const char* name;
        std::string shading;
        const char* want;
    };
    // Left open after /Function; each row appends its function, any further keys and the closing
    // brackets.
    const std::string axial = "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function ";
    // Input 0.5 sits on the bound between the two halves. Both are black there, the first at its
    // end and the second at its start, so the row expects 0.
    const std::string whiteBlackWhite =
        "<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
        "<< /FunctionType 2 /C0 [1] /C1 [0] >> << /FunctionType 2 /C0 [0] /C1 [1] >>] >>";
    // The expected colour is the function's value at the middle of Domain. For [0 0.5] that is
    // 0.25, giving (0.75, 0, 0.25), or 191,0,64. Rows lacking ShadingType and Coords still yield a
    // colour, so geometry isn't required. With linear interpolation, a C1 of 2 reaches full ink at
    // the middle: 0.5 * 2 = 1. Input that gives no colour ends in opaque grey 160.
    const Row rows[] = {
        {"red to blue at the middle", axial + kRedToBlue + " /Domain [0 1] >>", "128,0,128,255"},
        {"no Domain means 0.5", axial + kRedToBlue + " >>", "128,0,128,255"},
        {"half domain", axial + kRedToBlue + " /Domain [0 0.5] >>", "191,0,64,255"},
        {"function by reference", axial + "3 0 R >>", "128,0,128,255"},
        {"stitched white-black-white", "<< /ShadingType 2 /ColorSpace /DeviceGray /Function " + whiteBlackWhite + " >>",
         "0,0,0,255"},
        {"mesh without Function", "<< /ShadingType 4 /ColorSpace /DeviceRGB >>", "160,160,160,255"},
        {"unusable Function", axial + "/Nothing >>", "160,160,160,255"},
        {"space named by resource is gray", "<< /ColorSpace /CS0 /Function " + std::string(kRedToBlue) + " >>",
         "128,128,128,255"},
        {"cmyk space", "<< /ColorSpace /DeviceCMYK /Function << /FunctionType 2 /C0 [0 0 0 0] /C1 [0 0 0 2] >> >>",
         "44,46,53,255"},
        {"spot colour", "<< /ColorSpace [/Separation /Spot /DeviceCMYK 4 0 R] /Function << /FunctionType 2 /C0 [0] "
                        "/C1 [2] >> >>",
         "0,185,242,255"},
        {"not a dictionary", "[/DeviceRGB]", "160,160,160,255"},
        {"null", "null", "160,160,160,255"},
    };
    TestPdf::PdfBuilder b = TestPdf::catalogueOnly();
    // Target of "3 0 R" in the table; the number must match.
    b.add(3, kRedToBlue);
    // Tint function of the Separation row: full tint maps to pure cyan in DeviceCMYK.
    b.add(4, "<< /FunctionType 2 /C0 [0 0 0 0] /C1 [1 0 0 0] >>");
    const TestPdf::OpenDoc doc(b.build());
    PdfDoc* d = doc.opened();
    for (const Row& row : rows) {
        const PdfObject shading = TestPdf::parse(row.shading);
        EXPECT_EQ(show(shadingColor(d, &shading)), row.want) << row.name;
    }
    // A missing object, as distinct from the parsed "null" object in the table; both give the
    // fallback grey.
    EXPECT_EQ(show(shadingColor(d, nullptr)), "160,160,160,255");
}

TEST(Shading, PatternColour)
{
    TestPdf::PdfBuilder b = TestPdf::catalogueOnly();
    b.add(3, "<< /PatternType 2 /Shading << /ColorSpace /DeviceRGB /Function " + std::string(kRedToBlue) + " >> >>");
    b.addStream(4, "<< /PatternType 1 /PaintType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1", "0 0 1 1 re f");
    b.add(5, "<< /PatternType 2 /Shading 6 0 R >>");
    b.add(6, "<< /ColorSpace /DeviceGray /Function << /FunctionType 2 /C0 [0.2] /C1 [0.2] >> >>");
    // Entries cover a pattern behind a reference, one written inline and a plain number. P1 adds
    // another step, since its Shading is itself a reference.
    b.add(7, "<< /P0 3 0 R /Tile 4 0 R /P1 5 0 R /Bare << /PatternType 2 >> /Num 8 >>");
    const TestPdf::OpenDoc doc(b.build());
    PdfDoc* d = doc.opened();
    const PdfObject resources = TestPdf::parse("<< /Pattern 7 0 R >>");
    const auto colour = [&](const std::string& operands, const PdfObject* res) {
        std::vector<PdfObject> ops;
        PdfLexer lexer(operands);
        for (;;) {
            // Skipping space before the end check lets an empty string, or one with trailing
            // blanks, finish without parsing a nonexistent operand.
            lexer.skipSpace();
            if (lexer.pos >= operands.size())
                break;
            ops.push_back(lexer.parseObject(false));
        }
        return show(patternColor(d, ops, res));
    };
    struct Row {
        const char* name;
        const char* operands;
        const PdfObject* resources;
        const char* want;
    };
    // Resources that exist but lack Pattern, a separate case from the null pointer row.
    const PdfObject noPatterns = TestPdf::parse("<< /Font << >> >>");
    // The name must be the last operand: numbers before it are ignored, while "/P0 1" falls back
    // to grey. For P1 both ends are 0.2, so the result is 0.2 * 255 = 51 wherever the function is
    // sampled.
    const Row rows[] = {
        {"shading pattern", "/P0", &resources, "128,0,128,255"},
        {"components before the name ignored", "0.1 0.9 0.3 /P0", &resources, "128,0,128,255"},
        {"shading by reference", "/P1", &resources, "51,51,51,255"},
        {"tiling pattern", "/Tile", &resources, "160,160,160,255"},
        {"pattern without Shading", "/Bare", &resources, "160,160,160,255"},
        {"pattern not a dictionary", "/Num", &resources, "160,160,160,255"},
        {"unknown name", "/P9", &resources, "160,160,160,255"},
        {"last operand not a name", "/P0 1", &resources, "160,160,160,255"},
        {"no operands", "", &resources, "160,160,160,255"},
        {"no resources", "/P0", nullptr, "160,160,160,255"},
        {"no Pattern entry", "/P0", &noPatterns, "160,160,160,255"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(colour(row.operands, row.resources), row.want) << row.name;

    // scn under a Pattern space goes through the same lookup.
    const CSPtr space = makeDeviceSpace(ColorKind::Pattern, 0);
    EXPECT_EQ(show(colorFromOperands(d, *space, {TestPdf::parse("/P0")}, &resources)), "128,0,128,255");
}
