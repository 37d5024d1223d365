// Transparency groups, soft masks and blend modes, on 100 x 100 point pages
// rendered at one pixel per point (device y runs downwards).
#include "RenderFixtures.h"

namespace {

using namespace RenderTest;

// The dictionary is left open on purpose: streamObject is handed every dictionary in these tests
// without its closing brackets. The entries are spliced in as they stand, so they must be complete
// key and value pairs. With no Matrix and a BBox as large as the page, a form drawn under the
// default transformation has the page's own coordinates and is not cut.
std::string formObject(const std::string& entries, const std::string& content)
{
    return streamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + entries, content);
}

// Passed as the start of a form's entries, this makes it a transparency group; a form without it
// is a plain one. The trailing space lets /Resources or other keys follow directly.
const std::string kGroup = "/Group << /S /Transparency >> ";

// A white-to-black ramp from x0 to x1 in DeviceGray.
std::string ramp(int x0, int x1, const char* extend)
{
    // With N 1 the grey falls linearly: ramp(0, 100) gives 0.95 at x = 5 and 0.5 at x = 50. Used
    // as a luminosity mask, that grey is the share of the masked paint that shows. The extend text
    // is a PDF array of two booleans and decides whether the end colours continue beyond x0 and
    // x1.
    return "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [" + std::to_string(x0) + " 0 " + std::to_string(x1) +
           " 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> /Extend " + extend + " >>";
}

// A device pixel and the colour expected there, 0 to 255 per channel. Page content counts y
// upwards, so a probe at y = 80 looks at content just below y = 20.
struct Probe {
    int x, y;
    int r, g, b;
};

// The name is a bare pointer, so the text behind it has to live until checkPages returns. The
// resources are a whole dictionary as PDF text, and the objects are keyed by the numbers that
// references such as 5 0 R use.
struct PageCase {
    const char* name;
    std::string resources;
    std::string content;
    std::map<int, std::string> objects;
    std::vector<Probe> probes;
};

// A failed render leaves this function at once through ASSERT_TRUE, so the remaining cases of the
// list are not run, though the calling test itself goes on. A wrong pixel is only an EXPECT, and
// the other probes and cases are still checked.
void checkPages(const std::vector<PageCase>& cases)
{
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderResult r =
            renderBytes(TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + c.resources, c.content, c.objects));
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        for (const Probe& p : c.probes) {
            const QRgb pixel = r.image.pixel(p.x, p.y);
            EXPECT_TRUE(colorNear(pixel, p.r, p.g, p.b, 4))
                << "at " << p.x << "," << p.y << ": " << rgbText(pixel);
        }
    }
}

TEST(TransparencyGroups, CompositedAsOneLayer)
{
    // The squares form has no /Resources of its own, so its /One is looked up in these page
    // resources. /One sets the alpha back to 1 inside the form, which is what tells a group from a
    // plain form in the cases below.
    const std::string res = "<< /ExtGState << /H << /ca 0.5 >> /One << /ca 1 >> /M << /BM /Multiply >> >> "
                            "/XObject << /F 5 0 R >> >>";
    // Two overlapping red squares, the second from (30, 30) to (80, 80).
    const std::string squares = "/One gs 1 0 0 rg 10 10 50 50 re f 30 30 50 50 re f";
    // Red at 0.5 over white is 255, 128, 128. The probe at (45, 55) lies in both squares; blended
    // one after the other they would give 255, 64, 64 there. Nested groups leave black at 0.5 *
    // 0.5 = 0.25, so white drops to 191. Red multiplied with blue is black. In the knockout group
    // the inner group replaces the red beneath it, even at alpha 0, and the white page shows. In
    // the clip case (70, 30) is inside the second square but right of the clip edge at x = 50.
    checkPages({
        {"inner ca 1 does not undo the placement's 0.5; the overlap is no darker", res, "/H gs /F Do",
         {{5, formObject(kGroup, squares)}},
         {{20, 80, 255, 128, 128}, {45, 55, 255, 128, 128}, {90, 10, 255, 255, 255}}},
        {"a Form that is no transparency group keeps painting as before", res, "/H gs /F Do",
         {{5, formObject("", squares)}}, {{20, 80, 255, 0, 0}}},
        {"nested groups multiply their opacities", res, "/H gs /F Do",
         {{5, formObject(kGroup + "/Resources << /ExtGState << /H << /ca 0.5 >> >> /XObject << /G 6 0 R >> >>",
                         "/H gs /G Do")},
          {6, formObject(kGroup + "/Resources << /ExtGState << /One << /ca 1 >> >> >>",
                         "/One gs 0 g 0 0 100 100 re f")}},
         {{50, 50, 191, 191, 191}}},
        {"the blend mode at the Do composites the group", res,
         "0 0 1 rg 0 0 100 100 re f /M gs /F Do", {{5, formObject(kGroup, "1 0 0 rg 0 0 50 100 re f")}},
         {{25, 50, 0, 0, 0}, {75, 50, 0, 0, 255}}},
        {"in a knockout group a member at alpha 0 cuts a hole", res, "/F Do",
         {{5, formObject("/Group << /S /Transparency /K true >> /Resources << /ExtGState << /Z << /ca 0 >> >> "
                         "/XObject << /G 6 0 R >> >>",
                         "1 0 0 rg 0 0 100 100 re f /Z gs /G Do")},
          {6, formObject(kGroup + "/Resources << /ExtGState << /One << /ca 1 >> >> >>",
                         "/One gs 0 0 1 rg 25 25 50 50 re f")}},
         {{10, 10, 255, 0, 0}, {50, 50, 255, 255, 255}}},
        {"the page's clip limits the group", res, "0 0 50 100 re W n /H gs /F Do",
         {{5, formObject(kGroup, squares)}}, {{20, 80, 255, 128, 128}, {70, 30, 255, 255, 255}}},
    });
}

TEST(SoftMasks, MaskWhatFollows)
{
    // Builds a page whose /M state carries the given mask and whose /N state ends it, with object
    // 5 as the mask group. Name and probes stay empty here and are filled in by the loop at the
    // end of the test.
    auto page = [](const std::string& smask, const std::string& groupEntries, const std::string& groupContent,
                   const std::string& content = "/M gs 1 0 0 rg 0 0 100 100 re f") {
        return PageCase{"", "<< /ExtGState << /M << /SMask " + smask + " >> /N << /SMask /None >> >> >>", content,
                        {{5, formObject(kGroup + groupEntries, groupContent)}}, {}};
    };
    // Both masks read the same group. Luminosity takes the brightness of what it paints over a
    // backdrop that is black unless /BC says otherwise; Alpha takes only the coverage, whatever
    // the colour. The same black rectangle therefore shows its half under one and hides everything
    // under the other.
    const std::string lum = "<< /S /Luminosity /G 5 0 R >>";
    const std::string alpha = "<< /S /Alpha /G 5 0 R >>";
    // Outside 25 to 75 the second ramp paints nothing, so the black backdrop stays and the mask is
    // 0 on both sides.
    const std::string shadings = "/Resources << /Shading << /S0 " + ramp(0, 100, "[true true]") + " /S1 " +
                                 ramp(25, 75, "[false false]") + " >> >>";
    // The two cases with an empty group are decided by the backdrop alone: /BC [1] is a mask of 1,
    // and the transfer function maps the default 0 to 1. In the last case the mask is set after a
    // shift by 50, so its covered half lies at x = 50 to 100. The rectangle starts at -50 to
    // cancel the shift and still fills the page, which leaves the mask as the only thing that
    // moved.
    std::vector<PageCase> cases = {
        page(lum, shadings, "/S0 sh"),
        page(lum, shadings, "/S1 sh"),
        page(alpha, "", "0 g 0 0 50 100 re f"),
        page(lum, "", "0 g 0 0 50 100 re f"),
        page("<< /S /Luminosity /G 5 0 R /BC [1] >>", "", ""),
        page("<< /S /Luminosity /G 5 0 R /TR << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> >>", "", ""),
        page(alpha, "", "0 g 0 0 50 100 re f", "/M gs /N gs 1 0 0 rg 0 0 100 100 re f"),
        page(alpha, "", "0 g 0 0 50 100 re f", "q /M gs Q 1 0 0 rg 0 0 100 100 re f"),
        page(alpha, "/Resources << /Shading << /S0 " + ramp(0, 100, "[true true]") + " >> >>", "0 g 0 0 50 100 re f",
             "/M gs 1 0 0 RG 20 w 0 50 m 100 50 l S"),
        page(alpha, "", "0 g 0 0 50 100 re f", "q /M gs Q q 1 0 0 1 50 0 cm /M gs 1 0 0 rg -50 0 100 100 re f Q"),
    };
    const char* const names[] = {
        "Luminosity from a white-to-black ramp fades a red square",
        "a ramp without Extend shows only between its ends",
        "Alpha: what the group covers shows",
        "Luminosity: a black group hides everything",
        "the backdrop colour is the mask where the group draws nothing",
        "the transfer function turns a black backdrop into a full mask",
        "SMask /None ends the mask",
        "Q ends the mask",
        "strokes are masked too",
        "a mask set again under another transformation moves with it",
    };
    // Red through a mask value m over white gives 255 * (1 - m) in green and blue. The full ramp
    // at x = 5 has m = 0.95, hence 13; the ramp from 25 to 75 at x = 30 has m = 0.9, hence 26.
    const std::vector<Probe> probes[] = {
        {{5, 50, 255, 13, 13}, {50, 50, 255, 128, 128}, {95, 50, 255, 242, 242}},
        {{10, 50, 255, 255, 255}, {30, 50, 255, 26, 26}, {90, 50, 255, 255, 255}},
        {{25, 50, 255, 0, 0}, {75, 50, 255, 255, 255}},
        {{25, 50, 255, 255, 255}, {75, 50, 255, 255, 255}},
        {{50, 50, 255, 0, 0}},
        {{50, 50, 255, 0, 0}},
        {{75, 50, 255, 0, 0}},
        {{75, 50, 255, 0, 0}},
        {{25, 50, 255, 0, 0}, {75, 50, 255, 255, 255}},
        {{25, 50, 255, 255, 255}, {75, 50, 255, 0, 0}},
    };
    // The three lists are matched by position. A new case needs its name and probes at the same
    // index, or this loop pairs the wrong ones or reads past the shorter arrays.
    for (size_t i = 0; i < cases.size(); ++i) {
        cases[i].name = names[i];
        cases[i].probes = probes[i];
    }
    checkPages(cases);
}

TEST(SoftMasks, MaskImagesGroupsAndShadings)
{
    // The mask covers the left half only, so in each case below x = 25 is inside it and x = 75
    // outside.
    const std::string res = "<< /ExtGState << /M << /SMask << /S /Alpha /G 5 0 R >> >> /H << /ca 0.5 >> >> "
                            "/XObject << /F 6 0 R /I 7 0 R /J 8 0 R >> /Shading << /S0 " + ramp(0, 100, "[true true]") + " >> >>";
    // The explicit length 3 is needed because the pixel data begins with zero bytes, at which a
    // plain literal would end. Images 7 and 8 are the same blue pixel; 8 adds an SMask of full
    // opacity.
    const std::map<int, std::string> objects = {
        {5, formObject(kGroup, "0 g 0 0 50 100 re f")},
        {6, formObject(kGroup, "1 0 0 rg 0 0 100 100 re f")},
        {7, streamObject("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8",
                         std::string("\x00\x00\xff", 3))},
        {8, streamObject("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceRGB "
                         "/BitsPerComponent 8 /SMask 9 0 R",
                         std::string("\x00\x00\xff", 3))},
        {9, streamObject("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8",
                         "\xff")},
    };
    // The mask and the alpha of 0.5 both apply to the group. Image 8 shows at x = 75 because its
    // own opaque SMask takes the place of /M. The shading gives 128 and not the ramp's 191 at x =
    // 25, since without a blend mode it is painted flat in its middle colour.
    checkPages({
        {"a group under a mask", res, "/M gs /H gs /F Do", objects, {{25, 50, 255, 128, 128}, {75, 50, 255, 255, 255}}},
        {"an image under a mask", res, "/M gs 100 0 0 100 0 0 cm /I Do", objects,
         {{25, 50, 0, 0, 255}, {75, 50, 255, 255, 255}}},
        {"an image's own SMask replaces the state's mask", res, "/M gs 100 0 0 100 0 0 cm /J Do", objects,
         {{25, 50, 0, 0, 255}, {75, 50, 0, 0, 255}}},
        {"sh under a mask", res, "/M gs /S0 sh", objects, {{25, 50, 128, 128, 128}, {75, 50, 255, 255, 255}}},
    });
}

// A page whose only painting is inside a mask group holds text only; an image
// the mask draws is decoded (the collect pass finds it through the ExtGState)
// but not counted.
TEST(SoftMasks, MaskGroupsAreNotPainting)
{
    // The group first fills the left half black and then covers the whole page with a white image.
    // The mask is 1 everywhere if the image is drawn, and 0 everywhere if it is left out.
    const std::map<int, std::string> objects = {
        {5, formObject(kGroup + "/Resources << /XObject << /I 7 0 R >> >>",
                       "0 0 50 100 re f q 100 0 0 100 0 0 cm /I Do Q")},
        {7, streamObject("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8",
                         "\xff")},
    };
    // The page resources have no /XObject, so the image can be reached only through the mask's
    // group.
    const std::string res = "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> >> >>";
    const RenderResult textOnly =
        renderBytes(TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + res, "BT (x) Tj ET /M gs", objects));
    ASSERT_TRUE(textOnly.ok);
    EXPECT_TRUE(textOnly.textOnly);
    EXPECT_EQ(textOnly.imageCount, 0);
    // The text searched for is the Chinese counter with the word for pictures, so the note must
    // not mention a number of images.
    EXPECT_EQ(textOnly.note.toStdString().find("张图"), std::string::npos) << textOnly.note.toStdString();

    // A mask whose image cannot be decoded is not known: what it masks paints.
    const std::map<int, std::string> undecodable = {
        {5, objects.at(5)},
        {7, streamObject("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Filter /JBIG2Decode",
                         "\xff")},
    };
    // Were the group used without its image, the mask would be 0 at (75, 50) and the pixel white.
    // Red shows that the whole mask is dropped.
    const RenderResult unknown = renderBytes(
        TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + res, "/M gs 1 0 0 rg 0 0 100 100 re f", undecodable));
    ASSERT_TRUE(unknown.ok);
    EXPECT_TRUE(colorNear(unknown.image.pixel(75, 50), 255, 0, 0)) << rgbText(unknown.image.pixel(75, 50));
    EXPECT_TRUE(unknown.note.isEmpty()) << unknown.note.toStdString();

    // Here red has another cause: the decoded white image makes the mask 1 at (75, 50). The image
    // count still stays 0.
    const RenderResult painted = renderBytes(
        TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + res, "/M gs 1 0 0 rg 0 0 100 100 re f", objects));
    ASSERT_TRUE(painted.ok);
    EXPECT_TRUE(colorNear(painted.image.pixel(75, 50), 255, 0, 0)) << rgbText(painted.image.pixel(75, 50));
    EXPECT_EQ(painted.imageCount, 0);
    EXPECT_TRUE(painted.note.isEmpty()) << painted.note.toStdString();
}

// A DeviceN space of n inks over DeviceGray whose tint transform (object 9)
// reads only the last ink: full ink is black. Spaces of more than 16 inks
// once overran the arrays the mask backdrop and mask gradients were built in.
std::string lastInkSpace(int n)
{
    // Each ink gets a name of its own, /Ink0 onwards. The page using this space must supply object
    // 9, built by lastInkTint with the same n.
    std::string names;
    for (int i = 0; i < n; ++i)
        names += "/Ink" + std::to_string(i) + " ";
    return "[/DeviceN [" + names + "] /DeviceGray 9 0 R]";
}

std::string lastInkTint(int n)
{
    // The inputs arrive with the last ink on top of the stack. Each "exch pop" drops the value
    // below the top, so n - 1 of them leave only the last ink v, and "1 exch sub" turns it into
    // the grey 1 - v. For n = 3, the inputs 0 0 1 become 1 and then 0, which is black.
    std::string domain, program = "{ ";
    for (int i = 0; i < n; ++i)
        domain += "0 1 ";
    for (int i = 1; i < n; ++i)
        program += "exch pop ";
    return streamObject("<< /FunctionType 4 /Domain [" + domain + "] /Range [0 1]", program + "1 exch sub }");
}

// n values, all 0 but the last.
std::string inkValues(int n, const char* last)
{
    // For n = 3 and last "1" the result is [0 0 1].
    std::string out = "[";
    for (int i = 1; i < n; ++i)
        out += "0 ";
    return out + last + "]";
}

TEST(SoftMasks, SpacesOfManyInksInMaskGroups)
{
    // 16 and 17 stand on either side of the old array size, and 32 lies well beyond it.
    for (int n : {16, 17, 32}) {
        const std::string space = lastInkSpace(n);
        // The group names the ink space as its /CS, so the numbers in /BC are read as n inks and
        // reach a grey only through the tint transform.
        const auto maskedRed = [&](const std::string& smaskExtra, const std::string& groupEntries,
                                   const std::string& groupContent, std::vector<Probe> probes) {
            return PageCase{"", "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R " + smaskExtra +
                                    " >> >> >> >>",
                            "/M gs 1 0 0 rg 0 0 100 100 re f",
                            {{5, formObject("/Group << /S /Transparency /CS " + space + " >> " + groupEntries,
                                            groupContent)},
                             {9, lastInkTint(n)}},
                            probes};
        };
        // Both ends carry n values, and only the last differs. It rises from 0 to 1 across the
        // page, so the grey falls from white to black just as ramp(0, 100) does, and the probes
        // are the same as for that ramp.
        const std::string gradient = "/Resources << /Shading << /S0 << /ShadingType 2 /ColorSpace " + space +
                                     " /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 " +
                                     inkValues(n, "0") + " /C1 " + inkValues(n, "1") +
                                     " /N 1 >> /Extend [true true] >> >> >>";
        std::vector<PageCase> cases = {
            maskedRed("/BC " + inkValues(n, "1"), "", "", {{50, 50, 255, 255, 255}}),
            maskedRed("/BC " + inkValues(n, "0"), "", "", {{50, 50, 255, 0, 0}}),
            maskedRed("", gradient, "/S0 sh", {{5, 50, 255, 13, 13}, {50, 50, 255, 128, 128}, {95, 50, 255, 242, 242}}),
        };
        const std::string inks = std::to_string(n) + " inks: ";
        // Named strings are needed because the cases keep only c_str() pointers into them;
        // temporaries would be gone before checkPages reads the names.
        const std::string names[] = {inks + "a backdrop of full last ink hides everything",
                                     inks + "a backdrop without ink shows everything",
                                     inks + "a ramp of the last ink fades the square"};
        for (size_t i = 0; i < cases.size(); ++i)
            cases[i].name = names[i].c_str();
        checkPages(cases);
    }
}

// Each channel is worked out alone. For red, Multiply gives 0.8 * 0.3 = 0.24, or 61; Overlay gives
// 1 - 0.4 * 0.7 = 0.72, or 184; ColorBurn gives 1 - 0.2 / 0.3 = 0.33, or 85, while its green is
// cut off at 0. /Hue is expected to give the plain source colour, like /Normal. In the array the
// unknown name is passed over and Multiply applies.
TEST(BlendModes, SeparableModesOnAKnownBackdrop)
{
    struct Row {
        const char* bm;
        int r, g, b;
    };
    // Backdrop (0.8, 0.4, 0.2), source (0.3, 0.45, 0.7).
    const Row rows[] = {
        {"/Multiply", 61, 46, 36},     {"/Screen", 219, 171, 194},   {"/Overlay", 184, 92, 71},
        {"/Darken", 76, 102, 51},      {"/Lighten", 204, 115, 178},  {"/ColorDodge", 255, 185, 170},
        {"/ColorBurn", 85, 0, 0},      {"/HardLight", 122, 92, 133}, {"/SoftLight", 188, 96, 76},
        {"/Difference", 128, 13, 127}, {"/Exclusion", 158, 125, 158}, {"/Normal", 76, 115, 178},
        {"/Hue", 76, 115, 178},        {"[/NoSuchMode /Multiply]", 61, 46, 36},
    };
    std::vector<PageCase> cases;
    for (const Row& row : rows) {
        // The mode is spliced in as PDF text, which is why a row may hold an array as well as a
        // name. The same text serves as the case's name.
        cases.push_back({row.bm, std::string("<< /ExtGState << /B << /BM ") + row.bm + " >> >> >>",
                         ".8 .4 .2 rg 0 0 100 100 re f /B gs .3 .45 .7 rg 0 0 100 100 re f", {},
                         {{50, 50, row.r, row.g, row.b}}});
    }
    checkPages(cases);
}

// Under a blend mode a shading's colours decide whether it shows at all: a
// radial shading white in the middle and black past its edge, burnt into an
// orange backdrop, darkens the corners and leaves the middle. Flat, at its
// near-white middle colour, it would burn nothing; without a blend mode it
// stays flat.
TEST(BlendModes, ShadingsUnderABlendModeKeepTheirGradient)
{
    // With N 8 the colour is 1 - t^8, where t is the distance from the centre divided by 50. At t
    // = 0.5 that is 1 - 1/256, or 254, the flat colour expected below. The corner probe is about
    // 66 from the centre, so it gets the extended black.
    const std::string shading = "/Shading << /S << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [50 50 0 50 50 50] "
                                "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] /N 8 >> "
                                "/Extend [true true] >> >>";
    const std::string res = "<< /ExtGState << /B << /BM /ColorBurn >> >> /XObject << /F 5 0 R >> " + shading + " >>";
    const std::string backdrop = ".8 .4 .2 rg 0 0 100 100 re f ";
    const std::map<int, std::string> form = {{5, formObject(kGroup + "/Resources << " + shading + " >>", "/S sh")}};
    // Burning with white leaves the backdrop at 204, 102, 51, and burning with black takes it to
    // 0. In the group case the shading inside the form is painted normally; it is the mode at the
    // Do that makes its gradient matter.
    checkPages({
        {"a group composited with ColorBurn", res, backdrop + "/B gs /F Do", form,
         {{3, 3, 0, 0, 0}, {50, 50, 204, 102, 51}}},
        {"a shading painted with ColorBurn", res, backdrop + "/B gs /S sh", {}, {{3, 3, 0, 0, 0}, {50, 50, 204, 102, 51}}},
        {"a shading painted normally is flat", res, backdrop + "/S sh", {}, {{3, 3, 254, 254, 254}, {50, 50, 254, 254, 254}}},
        {"a group composited normally is flat", res, backdrop + "/F Do", form,
         {{3, 3, 254, 254, 254}, {50, 50, 254, 254, 254}}},
    });
}

// Beyond what the layers may hold, content is painted straight as before: a
// group at half opacity paints opaquely and a mask masks nothing.
TEST(Transparency, LayersBeyondTheBudgetPaintStraight)
{
    // The page itself is empty. It only supplies objects 5 and 6, which the resources parsed below
    // refer to, while the content is run directly on a canvas.
    OpenDoc doc(TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << >>", "",
                                  {{5, formObject(kGroup, "0 g 0 0 50 100 re f")},
                                   {6, formObject(kGroup, "/One gs 1 0 0 rg 0 0 100 100 re f")}}));
    ASSERT_TRUE(doc.ok);
    const PdfObject res = TestPdf::parse("<< /ExtGState << /M << /SMask << /S /Alpha /G 5 0 R >> >> /H << /ca 0.5 >> "
                                         "/One << /ca 1 >> >> /XObject << /F 6 0 R >> >>");
    struct Row {
        const char* name;
        const char* content;
        uint64_t budget;
        int r, g, b; // at (75, 50)
    };
    // A budget of 0 refuses even the first layer. Without its layer the group's content paints
    // straight onto the page, where its own /One replaces the 0.5 set by /H, hence full red. The
    // refused mask hides nothing at x = 75, which lies outside the half that object 5 covers.
    const Row rows[] = {
        {"mask within the budget", "/M gs 1 0 0 rg 0 0 100 100 re f", kMaxLayerBytes, 255, 255, 255},
        {"mask too large to allocate", "/M gs 1 0 0 rg 0 0 100 100 re f", 0, 255, 0, 0},
        {"group within the budget", "/H gs /F Do", kMaxLayerBytes, 255, 128, 128},
        {"group too large to allocate", "/H gs /F Do", 0, 255, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Canvas canvas(doc.doc.get());
        // The budget has to be set before run, since layers are allocated while the content is
        // interpreted. Each row has a fresh canvas, so no row inherits another's use of it.
        canvas.in->layerBudget = row.budget;
        canvas.run(row.content, &res);
        const QRgb pixel = canvas.image().pixel(75, 50);
        EXPECT_TRUE(colorNear(pixel, row.r, row.g, row.b)) << rgbText(pixel);
        // Both must be back at 0 whether the layer was granted or refused. Bytes left on the count
        // would shrink the budget for whatever is painted later.
        EXPECT_EQ(canvas.in->layerDepth, 0);
        EXPECT_EQ(canvas.in->layerBytes, 0u);
    }
}

} // namespace
