// Colour spaces: building records from names and arrays, and turning
// components into exact RGBA bytes.

#include "paint/ColorSpace.h"

#include "tests/common/OpenDoc.h"
#include "paint/Function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace LpPdf;

namespace {

// Checks colour-space records and the colours they give, using PDF text parsed against one small
// shared document. In the table tests each row goes through spaceOf, which builds the record with
// makeColorSpace, then through colourOf, which pads the components and calls toColor. Other tests
// look at the record itself (kind, component count, base, lookup) or feed operands to
// colorFromOperands. Object numbers in the row texts refer to colourObjects, except where a test
// builds its own document. The last test converts with shared records from several threads and
// compares with what one thread got.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Rgba {
    int r, g, b, a;
};

// Colours are compared as text so that a failing row prints all four channels at once. Both
// overloads must keep the same order and separators, or no row could match.
std::string show(const QColor& c)
{
    return std::to_string(c.red()) + "," + std::to_string(c.green()) + "," + std::to_string(c.blue()) + "," +
           std::to_string(c.alpha());
}

std::string show(const Rgba& c)
{
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// spaceOf parses the space text on its own, and only references inside it, such as 3 0 R, lead
// into the shared document. The values may be fewer than the space needs, because colourOf fills
// the rest with 0.
struct ColorRow {
    const char* name;
    std::string space; // PDF text of the space, as object 2 of the document
    std::vector<double> values;
    Rgba want;
};

// Objects shared by the rows: tint transforms, ICC profile streams, lookups.
std::string colourObjects()
{
    TestPdf::PdfBuilder b = TestPdf::catalogueOnly();
    // The "indirect space" row refers to this object and expects the null to end as Gray.
    b.add(2, "null");
    b.add(3, "<< /FunctionType 2 /C0 [0 0 0 0] /C1 [1 0 0 0] >>");              // tint -> cyan
    b.addStream(4, "<< /N 4", "profile");                                       // CMYK profile
    b.addStream(5, "<< /N 2", "profile");                                       // odd N
    b.addStream(6, "<< /N 1", "profile");                                       // grey profile
    // The length 6 is needed because the bytes contain zeros; without it the string would stop
    // after the first ff. The table holds red, then green.
    b.addStream(7, "<<", std::string("\xff\x00\x00\x00\xff\x00", 6));           // Indexed table
    // With inks a and b the stack goes from a b 0 to 0 a b, so red is 0, green is the first ink
    // and blue the second.
    b.addStream(8, "<< /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", // 2 inks -> rgb
                "{ 0 3 1 roll }");
    // For tint t the stack runs t, then t 2t, then 2t, then t, and ends as t 0 0 0. The result is
    // the same cyan ramp as object 3, but reached through the calculator.
    b.addStream(9, "<< /FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1 0 1]", // 1 ink -> cmyk
                "{ dup 2 mul exch pop 0.5 mul 0 0 0 }");
    // CS1 names CS0 rather than a space, which lets a test see whether a name found in resources
    // is looked up there a second time.
    b.add(10, "<< /CS0 /DeviceCMYK /CS1 /CS0 >>");
    // ICC profiles: the data colour space signature sits in bytes 16 to 19.
    const auto profile = [](const char* signature) {
        // 16 + 4 + 108 bytes make 128, the size of an ICC header, so these profiles are just long
        // enough for the signature to count. It must have four characters, hence the trailing
        // blank in "Lab ".
        return TestPdf::deflate(std::string(16, '\0') + signature + std::string(108, '\0'));
    };
    b.addStream(11, "<< /N 3 /Filter /FlateDecode", profile("Lab "));
    b.addStream(12, "<< /N 4 /Filter /FlateDecode", profile("Lab "));
    b.addStream(13, "<< /N 3 /Filter /FlateDecode", profile("RGB "));
    // This profile is stored without a filter, so the signature is also met in plain stream data.
    b.addStream(14, "<< /N 4", std::string(16, '\0') + "CMYK" + std::string(108, '\0'));
    b.addStream(15, "<< /N 3", "Lab "); // too short to hold a header
    // Many inks to RGB: red is the last ink, green the first.
    b.addStream(16, "<< /FunctionType 4 /Range [0 1 0 1 0 1]", "{ 0 index 9 index 0 }");
    // The first copy makes the stack 13 deep, so the first of the 12 inks then lies at index 12;
    // object 16 uses 9 for nine inks in the same way. The inks left underneath are no outputs,
    // since three range pairs take only the top three values.
    b.addStream(17, "<< /FunctionType 4 /Range [0 1 0 1 0 1]", "{ 0 index 12 index 0 }");
    return b.build();
}

// The local static opens the document on the first call and keeps it until the program ends, so
// the pointer stays valid for every test and for the records built from it.
PdfDoc* colourDoc()
{
    static const TestPdf::OpenDoc doc(colourObjects());
    return doc.opened();
}

// The parsed object is gone when this returns, so the record has to stand without it. The last
// argument starts the nesting count at 0, which the depths in NestingEndsInGray rely on.
CSPtr spaceOf(const std::string& text, const PdfObject* resources = nullptr)
{
    const PdfObject obj = TestPdf::parse(text);
    return makeColorSpace(colourDoc(), &obj, resources, 0);
}

// toColor gets a bare pointer without a length, so the array is always brought to
// kMaxColorComponents. The vector is taken by value, and the row's own list stays as it was.
QColor colourOf(const CS& cs, std::vector<double> values)
{
    values.resize(kMaxColorComponents, 0.0);
    return toColor(cs, values.data());
}

// A null record ends the helper and skips the remaining rows, because ASSERT_TRUE returns. A wrong
// colour only marks its own row.
void expectColours(const std::vector<ColorRow>& rows)
{
    for (const ColorRow& row : rows) {
        const CSPtr cs = spaceOf(row.space);
        ASSERT_TRUE(cs) << row.name;
        EXPECT_EQ(show(colourOf(*cs, row.values)), show(row.want)) << row.name;
    }
}

} // namespace

TEST(ColorSpace, DeviceConversions)
{
    // Components are limited to 0..1, NaN counts as 0, and halves round up: 0.5 * 255 = 127.5
    // gives 128. The clamped inks 2, -1, NaN, -3 thus become 1 0 0 0 and match plain cyan. Lab
    // uses lightness alone, so 50 of 100 is the same middle grey whatever the other two values
    // are. Pattern gives a fixed grey and ignores its value.
    expectColours({
        {"gray half rounds up", "/DeviceGray", {0.5}, {128, 128, 128, 255}},
        {"gray above 1", "/G", {1.5}, {255, 255, 255, 255}},
        {"gray below 0", "/CalGray", {-0.2}, {0, 0, 0, 255}},
        {"gray NaN", "/DeviceGray", {kNaN}, {0, 0, 0, 255}},
        {"rgb", "/DeviceRGB", {0.2, 0.4, 0}, {51, 102, 0, 255}},
        {"rgb abbreviation", "/RGB", {1, 0.5, kNaN}, {255, 128, 0, 255}},
        {"cmyk white", "/DeviceCMYK", {0, 0, 0, 0}, {255, 255, 255, 255}},
        {"cmyk black ink only", "/CMYK", {0, 0, 0, 1}, {44, 46, 53, 255}},
        {"cmyk cyan", "/DeviceCMYK", {1, 0, 0, 0}, {0, 185, 242, 255}},
        {"cmyk all inks", "/DeviceCMYK", {1, 1, 1, 1}, {6, 6, 12, 255}},
        {"cmyk clamps inks", "/DeviceCMYK", {2, -1, kNaN, -3}, {0, 185, 242, 255}},
        {"lab lightness only", "[/Lab << /WhitePoint [0.95 1 1.09] >>]", {50, 80, -80}, {128, 128, 128, 255}},
        {"pattern grey", "/Pattern", {0.3}, {160, 160, 160, 255}},
        {"calibrated rgb array", "[/CalRGB << >>]", {0, 0, 1}, {0, 0, 255, 255}},
    });
}

TEST(ColorSpace, Indexed)
{
    const std::string rg = "[/Indexed /DeviceRGB 1 <FF0000 00FF00>]";
    // The index is rounded and then held between 0 and hival, so 0.5 reads entry 1 and 5 does too.
    // Entry 1 of an RGB table starts at byte 3: the five-byte table gives 11 and 22, and the
    // missing blue reads 0. Over Lab the byte 80 is 128/255 of full lightness, hence grey 128. The
    // huge hival asks for an entry far past the two bytes and must read 0 instead of memory
    // outside the table.
    expectColours({
        {"index 0", rg, {0}, {255, 0, 0, 255}},
        {"index 1", rg, {1}, {0, 255, 0, 255}},
        {"index above hival", rg, {5}, {0, 255, 0, 255}},
        {"negative index", rg, {-3}, {255, 0, 0, 255}},
        {"half rounds up", rg, {0.5}, {0, 255, 0, 255}},
        {"NaN index", rg, {kNaN}, {255, 0, 0, 255}},
        {"abbreviation", "[/I /DeviceRGB 1 <FF0000 00FF00>]", {1}, {0, 255, 0, 255}},
        {"short table", "[/Indexed /DeviceRGB 1 <0000001122>]", {1}, {0x11, 0x22, 0, 255}},
        {"table from a stream", "[/Indexed /DeviceRGB 1 7 0 R]", {1}, {0, 255, 0, 255}},
        {"no table", "[/Indexed /DeviceRGB 1 /None]", {1}, {0, 0, 0, 255}},
        {"over lab: byte is lightness", "[/Indexed [/Lab << >>] 0 <80FFFF>]", {0}, {128, 128, 128, 255}},
        {"over cmyk", "[/Indexed /DeviceCMYK 0 <000000FF>]", {0}, {44, 46, 53, 255}},
        {"over separation", "[/Indexed [/Separation /Spot /DeviceCMYK 3 0 R] 0 <FF>]", {0}, {0, 185, 242, 255}},
        {"huge hival", "[/Indexed /DeviceGray 2147483647 <00FF>]", {1e12}, {0, 0, 0, 255}},
    });
}

TEST(ColorSpace, SeparationAndDeviceN)
{
    // Object 99 does not exist, so those rows have no usable tint transform and fall back to grey:
    // 1 minus the largest ink, as in (1 - 0.6) * 255 = 102. The largest is never taken below 0, so
    // negative inks give white. All has a special meaning only for Separation; in DeviceN it goes
    // through the transform and gives cyan instead of black. None is transparent only when every
    // name is None. With 12 inks, the last (0.2) gives red 51 and the first (0.6) gives green 153.
    expectColours({
        {"tint through the alternate", "[/Separation /Spot /DeviceCMYK 3 0 R]", {1}, {0, 185, 242, 255}},
        {"no tint", "[/Separation /Spot /DeviceCMYK 3 0 R]", {0}, {255, 255, 255, 255}},
        {"calculator tint", "[/Separation /Spot /DeviceCMYK 9 0 R]", {1}, {0, 185, 242, 255}},
        {"All is tint grey", "[/Separation /All /DeviceCMYK 3 0 R]", {0.3}, {179, 179, 179, 255}},
        {"None is transparent", "[/Separation /None /DeviceCMYK 3 0 R]", {1}, {0, 0, 0, 0}},
        {"unusable tint gives tint grey", "[/Separation /Spot /DeviceCMYK /Nothing]", {0.25}, {191, 191, 191, 255}},
        {"devicen via calculator", "[/DeviceN [/A /B] /DeviceRGB 8 0 R]", {0.2, 0.6}, {0, 51, 153, 255}},
        {"devicen tint grey takes the largest", "[/DeviceN [/A /B] /DeviceRGB 99 0 R]", {0.2, 0.6}, {102, 102, 102, 255}},
        {"devicen tint grey ignores negatives", "[/DeviceN [/A /B] /DeviceRGB 99 0 R]", {-1, -2}, {255, 255, 255, 255}},
        {"devicen all None", "[/DeviceN [/None /None] /DeviceRGB 8 0 R]", {1, 1}, {0, 0, 0, 0}},
        {"devicen some None", "[/DeviceN [/None /A] /DeviceRGB 99 0 R]", {0, 1}, {0, 0, 0, 255}},
        {"devicen All uses its tint", "[/DeviceN [/All] /DeviceCMYK 3 0 R]", {1}, {0, 185, 242, 255}},
        {"9 inks reach the tint transform", "[/DeviceN [/A /B /C /D /E /F /G /H /I] /DeviceRGB 16 0 R]",
         {0.2, 0, 0, 0, 0, 0, 0, 0, 1}, {255, 51, 0, 255}},
        {"12 inks reach the tint transform", "[/DeviceN [/A /B /C /D /E /F /G /H /I /J /K /L] /DeviceRGB 17 0 R]",
         {0.6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.2}, {51, 153, 0, 255}},
        {"12 inks, tint grey takes the last into account", "[/DeviceN [/A /B /C /D /E /F /G /H /I /J /K /L] /DeviceRGB 99 0 R]",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.6}, {102, 102, 102, 255}},
    });
}

TEST(ColorSpace, WhatTheRecordsHold)
{
    struct Row {
        const char* name;
        std::string space;
        ColorKind kind;
        int components;
    };
    std::string twelve = "[/DeviceN [";
    for (int i = 0; i < 12; ++i)
        twelve += "/Ink" + std::to_string(i) + " ";
    twelve += "] /DeviceCMYK 3 0 R]";
    // Forty names exceed the limit of 32, so the record must report 32 components and not 40.
    std::string forty = "[/DeviceN [";
    for (int i = 0; i < 40; ++i)
        forty += "/Ink" + std::to_string(i) + " ";
    forty += "] /DeviceCMYK 3 0 R]";
    // Text that names no usable space still has to give a record, a Gray one with one component,
    // because the loop below reads the result without a null check. An ICC reference to a missing
    // stream differs from an absent one: the first counts as RGB, the second as Gray. DeviceN
    // keeps at least one component even when its names are unusable.
    const Row rows[] = {
        {"null", "null", ColorKind::Gray, 1},
        {"unknown name", "/Foo", ColorKind::Gray, 1},
        {"name case matters", "/devicergb", ColorKind::Gray, 1},
        {"number", "3", ColorKind::Gray, 1},
        {"dictionary", "<< /N 4 >>", ColorKind::Gray, 1},
        {"empty array", "[]", ColorKind::Gray, 1},
        {"unknown family", "[/Foo /DeviceRGB]", ColorKind::Gray, 1},
        {"family not a name", "[1 2 3 4]", ColorKind::Gray, 1},
        {"ICC N 4", "[/ICCBased 4 0 R]", ColorKind::Cmyk, 4},
        {"ICC N 2 is rgb", "[/ICCBased 5 0 R]", ColorKind::Rgb, 3},
        {"ICC N 1", "[/ICCBased 6 0 R]", ColorKind::Gray, 1},
        {"ICC stream missing", "[/ICCBased 99 0 R]", ColorKind::Rgb, 3},
        {"ICC without stream", "[/ICCBased]", ColorKind::Gray, 1},
        {"device family in an array", "[/DeviceCMYK]", ColorKind::Cmyk, 4},
        {"pattern with underlying space", "[/Pattern /DeviceRGB]", ColorKind::Pattern, 0},
        {"indexed too short", "[/Indexed /DeviceRGB 1]", ColorKind::Gray, 1},
        {"separation too short", "[/Separation /Spot /DeviceCMYK]", ColorKind::Gray, 1},
        {"devicen names not an array", "[/DeviceN /A /DeviceCMYK 3 0 R]", ColorKind::Separation, 1},
        {"devicen no names", "[/DeviceN [] /DeviceCMYK 3 0 R]", ColorKind::Separation, 1},
        {"devicen twelve names", twelve, ColorKind::Separation, 12},
        {"devicen beyond 32 names", forty, ColorKind::Separation, 32},
        {"ICC Lab profile is Lab", "[/ICCBased 11 0 R]", ColorKind::Lab, 3},
        {"ICC Lab profile whatever its N", "[/ICCBased 12 0 R]", ColorKind::Lab, 3},
        {"ICC RGB profile goes by N", "[/ICCBased 13 0 R]", ColorKind::Rgb, 3},
        {"ICC CMYK profile goes by N", "[/ICCBased 14 0 R]", ColorKind::Cmyk, 4},
        {"ICC profile without a header goes by N", "[/ICCBased 15 0 R]", ColorKind::Rgb, 3},
        {"indirect space", "2 0 R", ColorKind::Gray, 1},
    };
    for (const Row& row : rows) {
        const CSPtr cs = spaceOf(row.space);
        EXPECT_EQ(cs->spaceKind, row.kind) << row.name;
        EXPECT_EQ(cs->components, row.components) << row.name;
    }

    const CSPtr sep = spaceOf("[/Separation /Spot /DeviceCMYK 3 0 R]");
    ASSERT_TRUE(sep->base && sep->tintTransform);
    EXPECT_EQ(sep->base->spaceKind, ColorKind::Cmyk);
    // A fractional hival is cut, not rounded, so 1.9 gives 1. The lookup keeps the raw table
    // bytes, zeros included, which is why the expected string needs its length.
    const CSPtr ix = spaceOf("[/Indexed /DeviceRGB 1.9 <FF0000 00FF00>]");
    EXPECT_EQ(ix->hival, 1);
    EXPECT_EQ(ix->lookup, std::string("\xff\x00\x00\x00\xff\x00", 6));

    // A device space made directly must leave everything else empty; a stray base, transform or
    // flag would read as a different kind of space.
    const CSPtr device = makeDeviceSpace(ColorKind::Cmyk, 4);
    EXPECT_EQ(device->spaceKind, ColorKind::Cmyk);
    EXPECT_EQ(device->components, 4);
    EXPECT_FALSE(device->base || device->tintTransform || device->isNone || device->isAll);
    EXPECT_TRUE(device->lookup.empty());
}

TEST(ColorSpace, NamesLookedUpInResources)
{
    // The ColorSpace entry is itself a reference, so finding CS0 also needs the document. CS1
    // leads to the name CS0, which is then read without resources and ends as Gray, so names
    // cannot chase each other in circles.
    const PdfObject resources = TestPdf::parse("<< /ColorSpace 10 0 R >>");
    EXPECT_EQ(spaceOf("/CS0", &resources)->spaceKind, ColorKind::Cmyk);
    EXPECT_EQ(spaceOf("/Missing", &resources)->spaceKind, ColorKind::Gray);
    EXPECT_EQ(spaceOf("/CS1", &resources)->spaceKind, ColorKind::Gray) << "the nested lookup has no resources";
    EXPECT_EQ(spaceOf("/CS0")->spaceKind, ColorKind::Gray) << "no resources";
    // An array in place of the dictionary offers no names, so the lookup falls back to Gray
    // instead of taking an element.
    const PdfObject notDict = TestPdf::parse("<< /ColorSpace [/CS0] >>");
    EXPECT_EQ(spaceOf("/CS0", &notDict)->spaceKind, ColorKind::Gray);
    // Resource names inside an Indexed base are looked up in the same resources.
    EXPECT_EQ(spaceOf("[/Indexed /CS0 0 <00000000>]", &resources)->base->spaceKind, ColorKind::Cmyk);
}

TEST(ColorSpace, NestingEndsInGray)
{
    // Ten Indexed wrappers are one more than fits: depths 0 to 8 stay Indexed, and whatever stands
    // at depth 9 becomes Gray. The tenth wrapper is lost together with the DeviceRGB inside it.
    std::string space = "/DeviceRGB";
    for (int i = 0; i < 10; ++i)
        space = "[/Indexed " + space + " 0 <00>]";
    const CSPtr cs = spaceOf(space);
    int levels = 0;
    // This pointer only borrows; cs owns the whole chain through the base members and must outlive
    // the walk.
    const CS* at = cs.get();
    while (at->spaceKind == ColorKind::Indexed) {
        ++levels;
        at = at->base.get();
    }
    EXPECT_EQ(levels, 9);
    EXPECT_EQ(at->spaceKind, ColorKind::Gray);
    EXPECT_EQ(show(colourOf(*cs, {0})), "0,0,0,255");

    // Spaces that name themselves end the same way.
    TestPdf::PdfBuilder b = TestPdf::catalogueOnly();
    // Object 2 is its own Indexed base and object 3 its own alternate, so only the depth limit can
    // end the building.
    b.add(2, "[/Indexed 2 0 R 0 <FF>]");
    b.add(3, "[/Separation /Spot 3 0 R 4 0 R]");
    b.add(4, "<< /FunctionType 2 >>");
    const TestPdf::OpenDoc doc(b.build());
    PdfDoc* d = doc.opened();
    for (const char* ref : {"2 0 R", "3 0 R"}) {
        const PdfObject obj = TestPdf::parse(ref);
        const CSPtr self = makeColorSpace(d, &obj, nullptr, 0);
        int depth = 0;
        for (const CS* c = self.get(); c->base; c = c->base.get())
            ++depth;
        EXPECT_EQ(depth, 9) << ref;
        // The colour does not matter here; the call shows that converting through all nine levels
        // comes to an end.
        colourOf(*self, {1});
    }
}

TEST(ColorSpace, ColourFromOperands)
{
    const CSPtr rgb = makeDeviceSpace(ColorKind::Rgb, 3);
    // The name is skipped and does not take up a component: 0.4 moves to green (102), and the
    // missing blue reads 0.
    const std::vector<PdfObject> mixed = {TestPdf::parse("0.2"), TestPdf::parse("/Name"), TestPdf::parse("0.4")};
    EXPECT_EQ(show(colorFromOperands(nullptr, *rgb, mixed, nullptr)), "51,102,0,255");
    EXPECT_EQ(show(colorFromOperands(nullptr, *rgb, {}, nullptr)), "0,0,0,255");

    // Every ink up to the 32 PDF allows reaches the colour; numbers past that are ignored.
    const auto inkSpace = [](int inks) {
        // With no object 99 the colour is 1 minus the largest ink, so a single full ink shows as
        // black exactly when it reached the conversion.
        std::string names = "[";
        for (int i = 0; i < inks; ++i)
            names += "/Ink" + std::to_string(i) + " ";
        return spaceOf("[/DeviceN " + names + "] /DeviceRGB 99 0 R]");
    };
    const auto lastInkFull = [](int count) {
        std::vector<PdfObject> ops(size_t(count - 1), TestPdf::parse("0"));
        ops.push_back(TestPdf::parse("1"));
        return ops;
    };
    EXPECT_EQ(show(colorFromOperands(nullptr, *inkSpace(9), lastInkFull(9), nullptr)), "0,0,0,255");
    EXPECT_EQ(show(colorFromOperands(nullptr, *inkSpace(32), lastInkFull(32), nullptr)), "0,0,0,255");
    // The space keeps 32 of its 40 inks and the full ink is the 33rd operand. It is dropped, all
    // the others are 0, and the result is white.
    EXPECT_EQ(show(colorFromOperands(nullptr, *inkSpace(40), lastInkFull(33), nullptr)), "255,255,255,255");

    const CSPtr pattern = makeDeviceSpace(ColorKind::Pattern, 0);
    EXPECT_EQ(show(colorFromOperands(nullptr, *pattern, {TestPdf::parse("/P0")}, nullptr)), "160,160,160,255");
}

TEST(ColorSpace, SharedRecordsAcrossThreads)
{
    // Image workers convert with the same record at once; every thread must see
    // what one thread alone sees.
    const CSPtr spaces[] = {spaceOf("[/Separation /Spot /DeviceCMYK 9 0 R]"),
                            spaceOf("[/DeviceN [/A /B] /DeviceRGB 8 0 R]"),
                            spaceOf("[/Indexed [/Separation /Spot /DeviceCMYK 3 0 R] 0 <FF>]")};
    for (const CSPtr& cs : spaces) {
        std::vector<QRgb> expected;
        // The expected colours are computed before any thread starts, so they come from one thread
        // alone.
        for (int i = 0; i < 256; ++i)
            expected.push_back(colourOf(*cs, {i / 255.0, 1 - i / 255.0}).rgba());
        // Each thread counts in its own element, so no lock is needed. The counts are checked
        // after the joins, on the main thread.
        std::vector<int> mismatches(4, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int round = 0; round < 200; ++round)
                    for (int i = 0; i < 256; ++i) {
                        // The elements not listed are 0, the same padding colourOf applies, so
                        // both sides convert identical input.
                        double v[kMaxColorComponents] = {i / 255.0, 1 - i / 255.0};
                        if (toColor(*cs, v).rgba() != expected[i])
                            ++mismatches[t];
                    }
            });
        // Joining has to come before the counts are read and before the vectors the threads refer
        // to go away; destroying a thread that was not joined would end the program.
        for (std::thread& th : threads)
            th.join();
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(mismatches[t], 0);
    }
}
