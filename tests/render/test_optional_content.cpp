// Optional content: the groups a document hides when printing, membership
// dictionaries, and hidden sections and XObjects in both passes.
#include "RenderFixtures.h"

#include "render/OptionalContent.h"

#include <QFileInfo>

namespace {

using namespace RenderTest;

// Group 10 is OFF and group 11 ON in the default configuration.
const std::string kOffA = "<< /OCGs [10 0 R 11 0 R] /D << /OFF [10 0 R] >> >>";
const std::string kGroupA = "<< /Type /OCG /Name (A) >>";
const std::string kGroupB = "<< /Type /OCG /Name (B) >>";
// This and kPrintOn stand in for group 10 and differ only in /PrintState. Neither state acts by
// itself: a case also needs an /AS entry in its configuration that names the group, the Print
// event and the Print category.
const std::string kPrintOff = "<< /Type /OCG /Name (A) /Usage << /Print << /PrintState /OFF >> >> >>";
const std::string kPrintOn = "<< /Type /OCG /Name (A) /Usage << /Print << /PrintState /ON >> >> >>";

// A one-page document whose catalog carries ocProperties ("" for none).
std::string layeredPdf(const std::string& ocProperties, const std::string& resources, const std::string& content,
                       std::map<int, std::string> objects)
{
    // The catalogue replaces the plain one of the page builder.
    objects.emplace(1, "<< /Type /Catalog /Pages 2 0 R" +
                           (ocProperties.empty() ? "" : " /OCProperties " + ocProperties) + " >>");
    // emplace leaves an existing key alone, so a case that brings its own object 10, such as
    // kPrintOff, keeps it, and the other cases get the plain group. Assigning through operator[]
    // here would wipe out the print usage under test.
    objects.emplace(10, kGroupA);
    objects.emplace(11, kGroupB);
    return TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources " + resources, content, objects);
}

// --- Which groups and memberships are visible ---

struct VisibilityCase {
    const char* name;
    std::string ocProperties;
    std::map<int, std::string> objects;
    std::string oc; // what content or an XObject names
    // The expected answer with group 10 OFF or ON as ocProperties says. For input that cannot be
    // resolved the expectation is true, since showing too much is preferred to losing content.
    bool visible;
};

// Wraps inner in levels one-operand expressions, from the inside out: two levels of Not around 10
// 0 R give [/Not [/Not 10 0 R]]. op comes without its slash. An even number of Not cancels out, so
// 40 of them around a hidden group would hide if fully evaluated, and a visible result shows that
// evaluation stopped early.
std::string nested(const char* op, int levels, const std::string& inner)
{
    std::string s = inner;
    for (int i = 0; i < levels; ++i)
        s = std::string("[/") + op + " " + s + "]";
    return s;
}

// Object numbers run from 40 to 40 + levels, so they must stay clear of the other objects of a
// case. With levels = 2, object 40 is [/And 41 0 R 41 0 R], 41 names 42 twice, and 42 leads to
// group 10. With 20 levels, 21 objects stand for 1,048,576 leaves.
std::map<int, std::string> doublingChain(int levels)
{
    // Each level names the next twice: a few objects, 2^levels leaves.
    std::map<int, std::string> out;
    for (int i = 0; i < levels; ++i)
        out[40 + i] = "[/And " + std::to_string(41 + i) + " 0 R " + std::to_string(41 + i) + " 0 R]";
    // The last object is itself just a reference, which gives every path through the chain the
    // same hidden group as its end.
    out[40 + levels] = "10 0 R";
    return out;
}

// Builds the /AS entry with a single usage dictionary. event is a bare word, while category
// carries its own slashes so that a case can pass several names, as in "/View /Print".
std::string printUsage(const std::string& event, const std::string& category, const std::string& groups)
{
    return "/AS [<< /Event /" + event + " /Category [" + category + "] /OCGs [" + groups + "] >>]";
}

// The rows build on strings and helpers defined above them, and namespace-scope objects are
// initialised in the order they are written, so kOffA and the print groups must stay ahead of this
// table. A row that expects true proves most when a wrong reading would give false, which is why
// many of them name group 10, the hidden one.
const VisibilityCase kVisibilityCases[] = {
    {"no OCProperties shows every group", "", {}, "10 0 R", true},
    {"OFF hides its group", kOffA, {}, "10 0 R", false},
    {"a group not in OFF stays visible", kOffA, {}, "11 0 R", true},
    {"BaseState OFF hides the listed groups", "<< /OCGs [10 0 R 11 0 R] /D << /BaseState /OFF /ON [11 0 R] >> >>",
     {}, "10 0 R", false},
    {"ON shows a group under BaseState OFF", "<< /OCGs [10 0 R 11 0 R] /D << /BaseState /OFF /ON [11 0 R] >> >>",
     {}, "11 0 R", true},
    {"BaseState OFF leaves unlisted groups visible", "<< /OCGs [11 0 R] /D << /BaseState /OFF >> >>", {}, "10 0 R",
     true},
    {"BaseState Unchanged counts as ON", "<< /OCGs [10 0 R] /D << /BaseState /Unchanged >> >>", {}, "10 0 R", true},
    {"OFF applies after ON", "<< /OCGs [10 0 R] /D << /ON [10 0 R] /OFF [10 0 R] >> >>", {}, "10 0 R", false},
    {"configuration by reference", "<< /OCGs 5 0 R /D 6 0 R >>",
     {{5, "[10 0 R]"}, {6, "<< /BaseState /OFF >>"}}, "10 0 R", false},
    {"print usage hides a layer shown on screen",
     "<< /OCGs [10 0 R] /D << /ON [10 0 R] " + printUsage("Print", "/Print", "10 0 R") + " >> >>",
     {{10, kPrintOff}}, "10 0 R", false},
    {"print usage shows a layer hidden on screen",
     "<< /OCGs [10 0 R] /D << /OFF [10 0 R] " + printUsage("Print", "/View /Print", "10 0 R") + " >> >>",
     {{10, kPrintOn}}, "10 0 R", true},
    {"usage for the View event is not applied",
     "<< /OCGs [10 0 R] /D << " + printUsage("View", "/Print", "10 0 R") + " >> >>", {{10, kPrintOff}}, "10 0 R",
     true},
    {"usage without the Print category is not applied",
     "<< /OCGs [10 0 R] /D << " + printUsage("Print", "/Zoom", "10 0 R") + " >> >>", {{10, kPrintOff}}, "10 0 R",
     true},
    {"usage applies only to the groups AS lists",
     "<< /OCGs [10 0 R 11 0 R] /D << " + printUsage("Print", "/Print", "11 0 R") + " >> >>", {{10, kPrintOff}},
     "10 0 R", true},
    {"a missing object is visible", kOffA, {}, "99 0 R", true},
    {"a number is visible", kOffA, {}, "5", true},
    // Membership dictionaries, with group 10 OFF and 11 ON.
    {"membership: AnyOn by default", kOffA, {}, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] >>", true},
    {"membership: AllOn", kOffA, {}, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", false},
    {"membership: AnyOff", kOffA, {}, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOff >>", true},
    {"membership: AllOff", kOffA, {}, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOff >>", false},
    {"membership: AllOff of hidden groups", kOffA, {}, "<< /Type /OCMD /OCGs [10 0 R] /P /AllOff >>", true},
    {"membership: AnyOn of hidden groups", kOffA, {}, "<< /Type /OCMD /OCGs [10 0 R] >>", false},
    {"membership: a single group instead of an array", kOffA, {}, "<< /Type /OCMD /OCGs 10 0 R >>", false},
    {"membership: null and missing groups are visible", kOffA, {}, "<< /Type /OCMD /OCGs [null 99 0 R] >>", true},
    {"membership: null takes no part", kOffA, {}, "<< /Type /OCMD /OCGs [null 10 0 R] /P /AllOn >>", false},
    {"membership: no Type, recognised by OCGs", kOffA, {}, "<< /OCGs [10 0 R] >>", false},
    {"membership: by reference", kOffA, {{12, "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>"}}, "12 0 R",
     false},
    {"expression: Not", kOffA, {}, "<< /Type /OCMD /VE [/Not 10 0 R] >>", true},
    {"expression: And", kOffA, {}, "<< /Type /OCMD /VE [/And 10 0 R 11 0 R] >>", false},
    {"expression: Or", kOffA, {}, "<< /Type /OCMD /VE [/Or 10 0 R 11 0 R] >>", true},
    {"expression: nested, hidden", kOffA, {}, "<< /Type /OCMD /VE [/Or [/Not 11 0 R] 10 0 R] >>", false},
    {"expression: nested, visible", kOffA, {}, "<< /Type /OCMD /VE [/And [/Not 10 0 R] 11 0 R] >>", true},
    {"expression: null operands take no part", kOffA, {}, "<< /Type /OCMD /VE [/And null 10 0 R] >>", false},
    {"expression: takes precedence over OCGs", kOffA, {}, "<< /Type /OCMD /OCGs [10 0 R] /VE [/Not 10 0 R] >>",
     true},
    // Unreadable expressions show their content rather than hide it; fully
    // evaluated, each of these would hide.
    {"expression: cyclic", kOffA, {{30, "[/And 30 0 R 10 0 R]"}}, "<< /Type /OCMD /VE 30 0 R >>", true},
    {"expression: nested beyond the depth limit", kOffA, {},
     "<< /Type /OCMD /VE " + nested("Not", 40, "10 0 R") + " >>", true},
    {"expression: exponentially many operands", kOffA, doublingChain(20), "<< /Type /OCMD /VE 40 0 R >>", true},
};

TEST(OcVisibility, GroupsAndMemberships)
{
    for (const VisibilityCase& c : kVisibilityCases) {
        SCOPED_TRACE(c.name);
        // The page itself stays empty because only the visibility answer is tested. Each row gets
        // its own document, since both the configuration and the objects vary.
        OpenDoc open(layeredPdf(c.ocProperties, "<< >>", "", c.objects));
        ASSERT_TRUE(open.ok);
        // The optional content settings hang off the catalogue, so that is the object handed over,
        // found through the trailer's root reference. A new OcVisibility for each row keeps
        // remembered results from passing between rows.
        OcVisibility vis = makeOcVisibility(*open.doc, open.doc->getObject(open.doc->root.refNum));
        // Parsed apart from the document, so a row can hold a reference, an inline dictionary or,
        // as with "5", something that is no group at all.
        const PdfObject oc = TestPdf::parse(c.oc);
        EXPECT_EQ(isOcVisible(*open.doc, vis, &oc), c.visible);
        // A membership's remembered result is the same the second time.
        EXPECT_EQ(isOcVisible(*open.doc, vis, &oc), c.visible);
    }
}

// --- Sections and XObjects in the paint pass ---

std::string formObject(const std::string& entries, const std::string& content)
{
    // The dictionary is left open because streamObject completes it. The BBox covers the whole
    // page, so the form's own clip never explains a pixel that stays white.
    return streamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + entries, content);
}

std::string imageObject(const std::string& entries)
{
    // The length is given because the sample holds zero bytes: built from the bare literal, the
    // string would end after \xFF and carry one byte where a DeviceRGB pixel needs three.
    return streamObject("<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8 "
                        "/ColorSpace /DeviceRGB " + entries,
                        std::string("\xFF\x00\x00", 3));
}

// Names the sections and XObjects used by the section cases. /Hid and /ImHid lead to group 10,
// /Vis and /FmVis to group 11, and /Im and /FmOpen carry no group of their own.
const std::string kLayerResources =
    "<< /Properties << /Hid 10 0 R /Vis 11 0 R >> "
    "/XObject << /FmHid 20 0 R /FmVis 21 0 R /ImHid 22 0 R /Im 23 0 R /FmOpen 24 0 R >> "
    "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] "
    "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> >> >> >>";

// The hidden form holds both a fill and a text, so drawing it by mistake would show in the pixels
// and in two counters. The visible form paints only the right half, which tells it apart from a
// full-page fill.
const std::map<int, std::string> kLayerObjects = {
    {20, formObject("/OC 10 0 R", "1 0 0 rg 0 0 100 100 re f (t) Tj")},
    {21, formObject("/OC 11 0 R", "0 0 1 rg 50 0 50 100 re f")},
    {22, imageObject("/OC 10 0 R")},
    {23, imageObject("")},
    // Uses the caller's resources and leaves a hidden section open.
    {24, formObject("", "/OC /Hid BDC 1 0 0 rg")},
};

struct Rgb {
    int r, g, b;
};
// White is the untouched page and K the initial fill colour, so a black pixel means that something
// painted without any colour having been set or left over.
constexpr Rgb W{255, 255, 255};
constexpr Rgb K{0, 0, 0};
constexpr Rgb R{255, 0, 0};
constexpr Rgb B{0, 0, 255};

struct SectionCase {
    const char* name;
    std::string content;
    Rgb left, right; // pixels at (25, 50) and (75, 50)
    // Counters expected after the run. Fills inside a form count too, as the /FmVis case shows,
    // and a text counts per showing operator even where no pixel changes.
    int painted, texts, images, failedImages;
};

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Hiding stops marks, not state. In the colour and matrix case the hidden section sets red and
// moves the origin by 50, so the later rectangle from x 0 to 50 lands on 50 to 100 in red: left W,
// right R. Graphics state, clips and q/Q pairs must therefore still be processed while a section
// is hidden, and nested sections counted so that the right EMC ends the hiding.
const SectionCase kSectionCases[] = {
    {"a hidden section paints nothing", "/OC /Hid BDC 1 0 0 rg 0 0 100 100 re f EMC", W, W, 0, 0, 0, 0},
    {"a visible section paints", "/OC /Vis BDC 1 0 0 rg 0 0 100 100 re f EMC", R, R, 1, 0, 0, 0},
    {"painting resumes after EMC, the hidden path ended", "/OC /Hid BDC 0 0 50 100 re f EMC 50 0 50 100 re f", W, K, 1, 0, 0, 0},
    {"colour and matrix set in a hidden section stay",
     "/OC /Hid BDC 1 0 0 rg 1 0 0 1 50 0 cm EMC 0 0 50 100 re f", W, R, 1, 0, 0, 0},
    {"q and Q in a hidden section still pair",
     "q /OC /Hid BDC 1 0 0 rg EMC Q /OC /Hid BDC q 0 0 1 rg EMC Q 0 0 100 100 re f", K, K, 1, 0, 0, 0},
    {"a clip made in a hidden section applies", "/OC /Hid BDC 50 0 50 100 re W n EMC 0 0 100 100 re f", W, K, 1, 0,
     0, 0},
    {"a hidden fill still sets its clip", "/OC /Hid BDC 50 0 50 100 re W f EMC 0 0 1 rg 0 0 100 100 re f", W, B, 1,
     0, 0, 0},
    {"text in a hidden section is not counted",
     "/OC /Hid BDC BT (a) Tj [(b)] TJ (c) ' 1 2 (d) \" ET EMC BT (e) Tj ET", W, W, 0, 1, 0, 0},
    {"a shading in a hidden section", "/OC /Hid BDC /Sh sh EMC", W, W, 0, 0, 0, 0},
    {"a visible group inside a hidden one stays hidden",
     "/OC /Hid BDC /OC /Vis BDC 0 0 50 100 re f EMC 50 0 50 100 re f EMC", W, W, 0, 0, 0, 0},
    {"a hidden group inside a visible one", "/OC /Vis BDC /OC /Hid BDC 0 0 50 100 re f EMC 50 0 50 100 re f EMC", W,
     K, 1, 0, 0, 0},
    {"other sections nest inside a hidden one",
     "/OC /Hid BDC /Span BMC /P << /MCID 0 >> BDC EMC EMC 0 0 50 100 re f EMC 50 0 50 100 re f", W, K, 1, 0, 0, 0},
    {"a tag other than OC hides nothing", "/Span /Hid BDC 0 0 100 100 re f EMC", K, K, 1, 0, 0, 0},
    {"a name missing from Properties hides nothing", "/OC /Nope BDC 0 0 100 100 re f EMC", K, K, 1, 0, 0, 0},
    {"BDC without operands opens a plain section", "BDC /OC /Hid BDC EMC 0 0 100 100 re f EMC", K, K, 1, 0, 0, 0},
    {"stray EMC are ignored", "EMC /OC /Hid BDC EMC EMC 0 0 50 100 re f", K, W, 1, 0, 0, 0},
    {"a hidden section left open by a form ends with it", "/FmOpen Do 0 0 100 100 re f", K, K, 1, 0, 0, 0},
    {"a hidden form is skipped", "/FmHid Do", W, W, 0, 0, 0, 0},
    {"a visible form is drawn", "/FmVis Do", W, B, 1, 0, 0, 0},
    {"a form in a hidden section is skipped", "/OC /Hid BDC /FmVis Do EMC", W, W, 0, 0, 0, 0},
    {"a hidden image is neither counted nor failed", "100 0 0 100 0 0 cm /ImHid Do", W, W, 0, 0, 0, 0},
    {"a visible image is counted", "100 0 0 100 0 0 cm /Im Do", W, W, 0, 0, 1, 1},
    {"an image in a hidden section is not counted", "100 0 0 100 0 0 cm /OC /Hid BDC /Im Do EMC", W, W, 0, 0, 0, 0},
    {"a flood of sections stays bounded",
     repeated("/Span BMC ", 200000) + "/OC /Hid BDC 0 0 50 100 re f EMC 50 0 50 100 re f", W, K, 1, 0, 0, 0},
};

TEST(OcSections, PaintPass)
{
    // The page's own content and resources are empty. The document only supplies the objects, and
    // each case runs its content straight on a canvas with kLayerResources, so one document serves
    // the whole table.
    OpenDoc open(layeredPdf(kOffA, "<< >>", "", kLayerObjects));
    ASSERT_TRUE(open.ok);
    const PdfObject resources = TestPdf::parse(kLayerResources);
    for (const SectionCase& c : kSectionCases) {
        SCOPED_TRACE(c.name);
        // Declared before the canvas, which keeps a pointer to it, so that it is destroyed after
        // the canvas.
        OcVisibility vis = makeOcVisibility(*open.doc, open.doc->getObject(open.doc->root.refNum));
        Canvas canvas(open.doc.get());
        // Must be set before run, because the sections are judged while the content is being
        // interpreted.
        canvas.in->oc = &vis;
        canvas.run(c.content, &resources);
        const QImage& image = canvas.image();
        const QRgb left = image.pixel(25, 50);
        const QRgb right = image.pixel(75, 50);
        EXPECT_TRUE(colorNear(left, c.left.r, c.left.g, c.left.b)) << "left " << rgbText(left);
        EXPECT_TRUE(colorNear(right, c.right.r, c.right.g, c.right.b)) << "right " << rgbText(right);
        EXPECT_EQ(canvas.in->painted, c.painted);
        EXPECT_EQ(canvas.in->texts, c.texts);
        EXPECT_EQ(canvas.in->images, c.images);
        EXPECT_EQ(canvas.in->failedImages, c.failedImages);
        // This has to hold even where the content never closes its sections: the flood case leaves
        // 200,000 /Span sections open and /FmOpen leaves a hidden one. Whatever is still open must
        // be dropped when its stream ends, or hiding could carry over into what is drawn next.
        EXPECT_EQ(canvas.in->markedOpen, 0u);
        EXPECT_FALSE(inHiddenSection(*canvas.in));
    }
}

TEST(OcSections, CollectPassRecordsOnlyVisibleImages)
{
    OpenDoc open(layeredPdf(kOffA, "<< >>", "", kLayerObjects));
    ASSERT_TRUE(open.ok);
    const PdfObject resources = TestPdf::parse(kLayerResources);
    OcVisibility vis = makeOcVisibility(*open.doc, open.doc->getObject(open.doc->root.refNum));
    Collector col(open.doc.get());
    col.in.oc = &vis;
    // Both ways of hiding an image in one run: a group on the image itself and a hidden section
    // around an image that has none.
    col.run("10 0 0 10 0 0 cm /ImHid Do /OC /Hid BDC /Im Do EMC", &resources);
    EXPECT_TRUE(col.sizes().empty());
    EXPECT_EQ(col.in.images, 0);
    // The same collector then sees /Im in the open. Without this step the empty result above could
    // also come from a collector that records nothing.
    col.run("10 0 0 10 0 0 cm /Im Do", &resources);
    EXPECT_EQ(col.sizes().size(), 1u);
    // Sizes are keyed by object number, and 23 is the object behind /Im.
    EXPECT_EQ(col.sizes().count(23), 1u);
}

// --- Whole pages through renderFast ---

TEST(OcRender, HiddenLayersLeaveNoTrace)
{
    // The hidden layer covers the page in red, shows text and places an
    // image that cannot be decoded; none of it may reach the result.
    const std::string content = "/OC /Hid BDC 1 0 0 rg 0 0 100 100 re f BT (a) Tj ET q 100 0 0 100 0 0 cm /Bad Do Q "
                                "EMC /OC /Vis BDC 0 0 1 rg 50 0 50 100 re f EMC";
    const std::string resources = "<< /Properties << /Hid 10 0 R /Vis 11 0 R >> /XObject << /Bad 5 0 R >> >>";
    // Three raw bytes are no CCITT data, so a decode attempt has to fail. If the hidden image were
    // tried, that failure could surface in the note, which is checked to be empty.
    const std::map<int, std::string> objects = {{5, imageObject("/Filter /CCITTFaxDecode")}};

    // The page is 100 pt wide and rendered at 100, so the sampled pixels fall at the same x in
    // points: 25 lies under the hidden red only, 75 under the visible blue as well.
    const RenderResult hidden = renderBytes(layeredPdf(kOffA, resources, content, objects), 100);
    ASSERT_TRUE(hidden.ok) << hidden.error.toStdString();
    EXPECT_TRUE(colorNear(hidden.image.pixel(25, 50), 255, 255, 255)) << rgbText(hidden.image.pixel(25, 50));
    EXPECT_TRUE(colorNear(hidden.image.pixel(75, 50), 0, 0, 255)) << rgbText(hidden.image.pixel(75, 50));
    EXPECT_EQ(hidden.textCount, 0);
    EXPECT_EQ(hidden.imageCount, 0);
    EXPECT_TRUE(hidden.note.isEmpty()) << hidden.note.toStdString();

    // Without OCProperties the same page shows every layer.
    const RenderResult plain = renderBytes(layeredPdf("", resources, content, objects), 100);
    // The control render: with nothing hidden, the left half turns red and both counters rise to
    // 1, so the zeros above come from the layer and not from content that would never count.
    ASSERT_TRUE(plain.ok) << plain.error.toStdString();
    EXPECT_TRUE(colorNear(plain.image.pixel(25, 50), 255, 0, 0)) << rgbText(plain.image.pixel(25, 50));
    EXPECT_EQ(plain.textCount, 1);
    EXPECT_EQ(plain.imageCount, 1);
}

// Illustrator files from the corpus whose hidden layers on page 1 hold text
// or images; counted, those would reach the note and the decode jobs.
TEST(OcRender, HiddenIllustratorLayersInTheCorpus)
{
    const std::string dir = LP_CORPUS_DIR;
    // The corpus is optional, so a machine without it skips the test instead of failing it.
    if (!QFileInfo(QString::fromStdString(dir)).isDir())
        GTEST_SKIP() << "no corpus at " << dir;
    const struct {
        const char* file;
        int images, texts;
    } rows[] = {
        {"ai-0034.ai", 2, 20}, // twelve of its fourteen placed images are on hidden layers
        {"ai-0035.ai", 0, 0},  // its only text is a hidden layer
        {"ai-0112.ai", 0, 0},  // a hidden layer of guides holds one text
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const std::string path = dir + "/" + row.file;
        // Page index 0 is the first page. The path is widened byte by byte, so the corpus
        // directory and the file names have to be ASCII.
        const RenderResult r = renderFast(std::wstring(path.begin(), path.end()), 0, 200);
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.imageCount, row.images);
        EXPECT_EQ(r.textCount, row.texts);
    }
}

} // namespace
