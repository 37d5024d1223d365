// The device the interpreter paints through, the record of a page's calls,
// and the page painted from that record in bands on several threads.
#include "RenderFixtures.h"

#include "render/DisplayList.h"
#include "render/KeptPage.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using namespace RenderTest;

std::string formObject(const std::string& entries, const std::string& content)
{
    return streamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + entries, content);
}

// Writes down each call it gets, and can stop a replay after some of them.
class CallLog final : public Device {
public:
    std::vector<std::string> calls;
    std::vector<QPainterPath> paths;
    std::atomic<bool>* stopAfter = nullptr;
    size_t limit = SIZE_MAX;

    QSize targetSize() const override { return sizes_.back(); }
    const void* target() const override { return &sizes_.back(); }
    QRect clipBounds() const override { return QRect(QPoint(0, 0), sizes_.back()); }
    void save() override { note("save"); }
    void restore() override { note("restore"); }
    void clipPath(const QTransform&, const QPainterPath& path, const PathSpan&) override
    {
        paths.push_back(path);
        note("clip " + std::to_string(path.elementCount()));
    }
    void clipRect(const QTransform&, const QRectF& rect) override
    {
        note(rect.isEmpty() ? "clip nothing" : "clip rect");
    }
    void fillPath(const PaintParams& paint, const QPainterPath& path, const PathSpan&, const QBrush& brush) override
    {
        paths.push_back(path);
        note("fill " + std::to_string(path.elementCount()) + " " + brush.color().name().toStdString() +
             (paint.opacity < 1 ? " translucent" : ""));
    }
    void strokePath(const PaintParams&, const QPainterPath& path, const PathSpan&, const QPen& pen) override
    {
        paths.push_back(path);
        note("stroke " + std::to_string(path.elementCount()) + " " + pen.color().name().toStdString());
    }
    void drawImage(const PaintParams&, const QImage& image) override
    {
        note("image " + std::to_string(image.width()) + "x" + std::to_string(image.height()));
    }
    void drawImageJob(const PaintParams&, const ImgJob*, const QColor&) override { note("image job"); }
    bool beginLayer(const QRect& area, const QColor&) override
    {
        sizes_.push_back(area.size());
        note("layer");
        return true;
    }
    void endLayer(const LayerComposite& composite) override
    {
        sizes_.pop_back();
        note(std::string("end layer") + (composite.mask ? " masked" : "") +
             (composite.mode == QPainter::CompositionMode_Multiply ? " multiply" : ""));
    }
    SoftMaskPtr endMask(bool alpha, const std::vector<uint8_t>&, const QColor&) override
    {
        sizes_.pop_back();
        note(alpha ? "end alpha mask" : "end luminosity mask");
        auto mask = std::make_shared<SoftMask>();
        mask->area = QRect(0, 0, 100, 100);
        mask->outside = 255;
        return mask;
    }

private:
    void note(std::string call)
    {
        calls.push_back(std::move(call));
        if (stopAfter && calls.size() >= limit)
            stopAfter->store(true);
    }
    std::vector<QSize> sizes_{QSize(100, 100)};
};

// A page that uses every kind of call: a clip, fills and strokes, a group
// with a blend mode, a soft mask and an image.
const std::string kResources =
    "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> /B << /BM /Multiply /ca 0.5 >> >> "
    "/XObject << /G 6 0 R /I 7 0 R >> >>";
const std::string kContent = "q 10 10 80 80 re W n 1 0 0 rg 0 0 50 50 re f 0 0 1 RG 4 w 0 0 m 100 100 l S Q "
                             "/B gs /G Do /M gs 0 1 0 rg 20 20 60 60 re f";
const std::map<int, std::string> kObjects = {
    {5, formObject("/Group << /S /Transparency >>", "1 g 0 0 100 50 re f")},
    {6, formObject("/Group << /S /Transparency >> /Resources << /XObject << /I 7 0 R >> >>",
                   "0 0 1 rg 0 0 100 100 re f q 50 0 0 50 25 25 cm /I Do Q")},
    {7, streamObject("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                     "/BitsPerComponent 8",
                     std::string("\xff\0\0\0\xff\0\0\0\xff\xff\xff\0", 12))},
};

// The calls of the page above, run through dev.
void runPage(Device& dev, const OpenDoc& doc, const PdfObject& resources, const ImgJobMap* images = nullptr)
{
    Interp in(doc.doc.get(), &dev, QTransform(1, 0, 0, -1, 0, 100), images);
    runContent(in, kContent, &resources, 0);
}

TEST(PaintDevice, InterpreterCallsInOrderWithGroupsAndMasks)
{
    OpenDoc doc(TestPdf::pageWith("/MediaBox [0 0 100 100]", "", kObjects));
    ASSERT_TRUE(doc.ok);
    const PdfObject res = TestPdf::parse(kResources);
    CallLog log;
    runPage(log, doc, res);
    const std::vector<std::string> expected = {
        "save", "clip 5", "fill 5 #ff0000", "stroke 2 #0000ff", "restore",
        // The group at the blend mode: its own content in a layer, its image
        // not decoded here (no decoded images given), so not drawn.
        "save", "clip rect", "layer", "fill 5 #0000ff", "save", "restore", "end layer multiply", "restore",
        // The mask's group rendered as a mask, then the square painted through
        // it, still at the blend mode set before.
        "save", "layer", "clip rect", "fill 5 #ffffff", "end luminosity mask", "restore", "layer",
        "fill 5 #00ff00", "end layer masked multiply"};
    EXPECT_EQ(log.calls, expected);
}

TEST(PaintDevice, RecordReplaysTheSameCalls)
{
    OpenDoc doc(TestPdf::pageWith("/MediaBox [0 0 100 100]", "", kObjects));
    ASSERT_TRUE(doc.ok);
    const PdfObject res = TestPdf::parse(kResources);
    CallLog direct;
    runPage(direct, doc, res);

    ListDevice recorder(QSize(100, 100), UINT64_MAX);
    runPage(recorder, doc, res);
    const std::unique_ptr<DisplayList> list = recorder.take();
    CallLog replayed;
    EXPECT_TRUE(list->replay(replayed));
    EXPECT_EQ(replayed.calls, direct.calls);

    // Stopped after k calls, the replay makes no more.
    for (size_t k : {size_t(1), size_t(7), direct.calls.size() - 1}) {
        std::atomic<bool> stop{false};
        CallLog partial;
        partial.stopAfter = &stop;
        partial.limit = k;
        EXPECT_FALSE(list->replay(partial, INT_MIN, INT_MAX, &stop));
        EXPECT_EQ(partial.calls.size(), k);
    }
}

// What a clip hides wholly is left out of the record; what may show through
// it, even by a pixel of its edge, is kept, and so is all after the clip.
TEST(PaintDevice, RecordLeavesOutWhatTheClipHides)
{
    OpenDoc doc(TestPdf::pageWith("/MediaBox [0 0 100 100]", ""));
    const std::string content = "q 0 0 50 50 re W n 1 0 0 rg 70 70 20 20 re f 0 1 0 rg 40 40 20 20 re f "
                                "0 0 1 rg 51 10 5 5 re f 0.5 w 1 0 0 RG 95 5 m 95 45 l S Q "
                                "0 0 0 rg 70 70 20 20 re f";
    ListDevice recorder(QSize(100, 100), UINT64_MAX);
    Interp in(doc.doc.get(), &recorder, QTransform(1, 0, 0, -1, 0, 100), nullptr);
    runContent(in, content, nullptr, 0);
    CallLog replayed;
    recorder.take()->replay(replayed);
    const std::vector<std::string> expected = {"save", "clip 5", "fill 5 #00ff00", "fill 5 #0000ff", "restore",
                                               "fill 5 #000000"};
    EXPECT_EQ(replayed.calls, expected);
}

// A path is one pointer to data that copies share until one of them is
// changed; Qt has no public way to ask for it.
const void* sharedData(const QPainterPath& path)
{
    static_assert(sizeof(QPainterPath) == sizeof(void*), "a path is its data pointer");
    const void* data;
    std::memcpy(&data, &path, sizeof data);
    return data;
}

// Bands replay the record on several threads at once, and a painter writes
// caches into the path it is given as it draws: paths the record keeps
// itself must reach each replay in storage of that replay's own.
TEST(PaintDevice, EachReplayGetsPathsOfItsOwn)
{
    OpenDoc doc(TestPdf::pageWith("/MediaBox [0 0 100 100]", "", kObjects));
    ASSERT_TRUE(doc.ok);
    const PdfObject res = TestPdf::parse(kResources);
    ListDevice recorder(QSize(100, 100), UINT64_MAX);
    runPage(recorder, doc, res);
    const std::unique_ptr<DisplayList> list = recorder.take();
    CallLog one, two;
    list->replay(one);
    list->replay(two);
    ASSERT_EQ(one.paths.size(), two.paths.size());
    ASSERT_FALSE(one.paths.empty());
    for (size_t i = 0; i < one.paths.size(); ++i) {
        EXPECT_EQ(one.paths[i], two.paths[i]);
        EXPECT_NE(sharedData(one.paths[i]), sharedData(two.paths[i])) << "path " << i;
    }
}

// Paths are read again from the content they came from: what the recorder
// keeps must build the same path as the interpreter did, operands and
// oddities included.
TEST(PaintDevice, RecordedPathsReadAgainFromTheContent)
{
    // A path of more operators than a record item points to is kept whole.
    std::string longPath = "10 10 m";
    while (longPath.size() < 70000)
        longPath += " 90 90 l 10 10.5 l";
    const std::string contents[] = {
        "10 10 m 20 20 l 30 10 40 40 50 10 c 60 60 70 10 v 80 80 90 10 y h f",
        "/Name (str) [1 2] 10 10 m 5 5 80 80 re 1 2 3 4 5 6 7 8 l f*",
        "10 10 m BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI 20 20 l 30 5 l b",
        "10 10 m % a comment 99 99 l\n 50 90 l 1.5.5 -.5 l s",
        "10 10 m true 20 20 l 30 false 40 l 20 70(x)80 l null 60[1]90 l/N 5 5 l h f",
        "20 20 m 80 80 l q 1 0 0 1 5 5 cm 20 80 l Q 0 0 1 rg B*",
        longPath + " S 20 20 m 30 30 l f",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.substr(0, 80));
        OpenDoc doc(TestPdf::pageWith("/MediaBox [0 0 100 100]", ""));
        ListDevice recorder(QSize(100, 100), UINT64_MAX);
        Interp in(doc.doc.get(), &recorder, QTransform(1, 0, 0, -1, 0, 100), nullptr);
        const auto bytes = std::make_shared<const std::string>(content);
        runContent(in, *bytes, nullptr, 0, contentSource(in, bytes));
        CallLog fromBytes;
        recorder.take()->replay(fromBytes);

        CallLog direct;
        Interp plain(doc.doc.get(), &direct, QTransform(1, 0, 0, -1, 0, 100), nullptr);
        runContent(plain, *bytes, nullptr, 0);
        EXPECT_EQ(fromBytes.calls, direct.calls);
        EXPECT_FALSE(direct.calls.empty());
        ASSERT_EQ(fromBytes.paths.size(), direct.paths.size());
        for (size_t i = 0; i < direct.paths.size(); ++i) {
            const QPainterPath& a = fromBytes.paths[i];
            const QPainterPath& b = direct.paths[i];
            ASSERT_EQ(a.elementCount(), b.elementCount());
            EXPECT_EQ(a.fillRule(), b.fillRule());
            for (int e = 0; e < a.elementCount(); ++e) {
                EXPECT_EQ(a.elementAt(e).type, b.elementAt(e).type);
                EXPECT_EQ(a.elementAt(e).x, b.elementAt(e).x);
                EXPECT_EQ(a.elementAt(e).y, b.elementAt(e).y);
            }
        }
    }
}

// Features whose painting crosses band edges: wide mitered and dashed
// strokes, curved and even-odd clips, translucent and knockout groups under
// blend modes, soft masks from gradients, images (one with its own mask, a
// stencil, an inline one), tiling patterns and Forms placed again and again.
std::string bandPage()
{
    const std::string resources =
        "<< /ExtGState << /M << /SMask << /S /Luminosity /G 5 0 R >> >> /B << /BM /Multiply /ca 0.6 >> "
        "/S << /BM /Screen >> /N << /SMask /None /BM /Normal /ca 1 >> >> "
        "/XObject << /G 6 0 R /I 7 0 R /K 8 0 R /F 9 0 R /J 11 0 R >> "
        "/Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 100] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> "
        "/Pattern << /P 12 0 R >> >>";
    const std::string content =
        "0.9 g 0 0 100 100 re f "
        "q 12 w 0 j 10 M 0 0 1 RG 5 5 m 50 95 l 95 5 l S Q "
        "q 3 w [6 3] 0 d 1 J 1 0 0 RG 0 50 m 100 51 l S Q "
        "q 50 50 m 90 50 90 90 50 90 c 10 90 10 50 50 10 c h W n /Sh sh Q "
        "q 10 10 80 80 re 30 30 40 40 re W* n 0 1 0 rg 0 0 100 100 re f Q "
        "/B gs /G Do /N gs /S gs /K Do /N gs "
        "/M gs 1 1 0 rg 15 35 70 30 re f /N gs "
        "q 30 0 0 60 60 20 cm /I Do Q q 40 0 0 40 5 55 cm /J Do Q "
        "q 0 0.5 0 rg 50 0 0 50 40 10 cm BI /W 2 /H 2 /CS /RGB /BPC 8 ID \xff\x01\x01\x01\xff\x01\x01\x01\xff"
        "\xff\xff\x01 EI Q "
        "q /Pattern cs /P scn 60 60 35 35 re f Q "
        // Hairlines and a clip whose edge runs along a fill's: the painter
        // treats both differently near the edge of a clip of its own.
        "q 0 g 0 w 10.33 10.33 m 89.7 85.2 l S 0.1 w 5 90 m 95 9.5 l S Q "
        "q 0 40.31 m 100 40.31 l 100 70 l 60 90 0 80 0 70 c h W n 0.2 0.5 0.8 rg 0 0 100 100 re f Q "
        "0.9 0.1 0.1 rg 0 30.2 m 100 30.2 l 100 40.31 l 0 40.31 l h f "
        // Shapes just outside a clip, as close as a record leaves them out.
        "q 20 60 30 20 re W n 0 0 0 rg 52.5 62 4 4 re f 0 0 1 RG 1 w 10 57.5 m 60 57.5 l S "
        "45 82.5 m 55 95 l 45 95 l f Q "
        "q 0.5 0 0 0.5 0 0 cm /F Do 1 0 0 1 40 40 cm /F Do 1 0 0 1 40 40 cm /F Do Q";
    const std::string image("\xff\0\0\0\xff\0\0\0\xff\xff\xff\0", 12);
    return TestPdf::pageWith(
        "/MediaBox [0 0 100 100] /Resources " + resources, content,
        {{5, formObject("/Group << /S /Transparency >> /Resources << /Shading << /Sh << /ShadingType 2 "
                        "/ColorSpace /DeviceGray /Coords [0 0 0 100] /Function << /FunctionType 2 /Domain [0 1] "
                        "/C0 [0] /C1 [1] /N 1 >> >> >> >>",
                        "/Sh sh")},
         {6, formObject("/Group << /S /Transparency >>", "0 0 1 rg 20 5 30 90 re f 1 0 1 rg 35 20 40 60 re f")},
         {7, streamObject("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8 /SMask 10 0 R",
                          image)},
         {8, formObject("/Group << /S /Transparency /K true >> /Resources << /ExtGState << /Z << /ca 0.3 >> >> >>",
                        "1 0.5 0 rg 40 0 20 100 re f /Z gs 0 0 0 rg 45 10 10 80 re f")},
         {9, formObject("", "0.2 0.6 0.2 rg 10 10 m 60 30 l 20 60 l f 0 g 0.5 w 10 10 m 60 60 l S")},
         {10, streamObject("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 8",
                           std::string("\xff\x80\x40\x00", 4))},
         {11, streamObject("<< /Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true "
                           "/BitsPerComponent 1",
                           std::string("\xa5\x5a", 2))},
         {12, streamObject("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                           "/Resources << >>",
                           "1 0 0 rg 0 0 5 5 re f 0 0 1 rg 5 5 5 5 re f")}});
}

// A group only the top rows reach sets the pen the stroke under it uses
// again: a band that leaves the group out must still stroke with it.
std::string penSetInAGroupPage()
{
    return TestPdf::pageWith(
        "/MediaBox [0 0 100 100] /Resources << /XObject << /G 5 0 R >> /ExtGState << /H << /ca 0.5 >> >> >>",
        "2 w 0 0 1 RG 10 10 m 90 10 l S q /H gs /G Do Q 7 w 0 0.6 0 RG 10 30 m 90 30 l S",
        {{5, streamObject("<< /Type /XObject /Subtype /Form /BBox [0 80 100 100] /Group << /S /Transparency >>",
                          "7 w 1 0 0 RG 10 90 m 90 90 l S")}});
}

TEST(PaintDevice, BandsPaintThePageAsOnePiece)
{
    // Each page, and a place on it (as a share of its size) that is painted.
    const struct {
        std::string pdf;
        QPointF painted;
    } pages[] = {{bandPage(), {0.5, 0.5}}, {penSetInAGroupPage(), {0.5, 0.7}}};
    for (const auto& page : pages) {
        TestPdf::TempFile file(page.pdf);
        const std::wstring path(file.path.begin(), file.path.end());
        for (int pixels : {97, 400}) {
            SCOPED_TRACE(pixels);
            const RenderResult straight = renderFastInBands(path, 0, pixels, 0);
            ASSERT_TRUE(straight.ok) << straight.error.toStdString();
            EXPECT_EQ(straight.note, QString());
            EXPECT_NE(straight.image.pixel((page.painted * pixels).toPoint()), straight.image.pixel(2, 2));
            for (int bands : {1, 2, 3, 7, 16}) {
                SCOPED_TRACE(bands);
                const RenderResult banded = renderFastInBands(path, 0, pixels, bands);
                ASSERT_TRUE(banded.ok);
                EXPECT_TRUE(banded.image == straight.image);
                EXPECT_EQ(banded.imageCount, straight.imageCount);
                EXPECT_EQ(banded.note, straight.note);
            }
        }
    }
}

TEST(PaintDevice, CancelledRenderStopsAndFails)
{
    TestPdf::TempFile file(bandPage());
    const std::wstring path(file.path.begin(), file.path.end());
    // Where in the page it stops is the replay's test above; here the whole
    // render ends as a failure without a picture (and, in the sanitizer
    // build, without leaking what it had made).
    const RenderResult r = renderFast(path, 0, 4000, [] { return true; });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.image.isNull());
    EXPECT_FALSE(r.error.isEmpty());
}

// Bands paint while the page is read: a replay that follows the recording
// makes the same calls as one of the finished record, in rows that take in
// everything and in rows that skip every layer; an abandoned recording ends
// the replays following it, failing.
TEST(PaintDevice, ReplayFollowsTheRecordingAsItIsMade)
{
    OpenDoc doc(TestPdf::pageWith("/MediaBox [0 0 100 100]", "", kObjects));
    ASSERT_TRUE(doc.ok);
    const PdfObject res = TestPdf::parse(kResources);
    const int runs = 300;
    ListDevice reference(QSize(100, 100), UINT64_MAX);
    for (int i = 0; i < runs; ++i)
        runPage(reference, doc, res);
    const std::unique_ptr<DisplayList> finished = reference.take();
    CallLog whole, outside;
    ASSERT_TRUE(finished->replay(whole));
    ASSERT_TRUE(finished->replay(outside, 200, 300));

    ListDevice recorder(QSize(100, 100), UINT64_MAX);
    CallLog followedWhole, followedOutside;
    bool wholeOk = false, outsideOk = false;
    std::thread first([&] { wholeOk = recorder.recording().replay(followedWhole); });
    std::thread second([&] { outsideOk = recorder.recording().replay(followedOutside, 200, 300); });
    for (int i = 0; i < runs; ++i) {
        runPage(recorder, doc, res);
        if (i % 50 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::unique_ptr<DisplayList> list = recorder.take();
    first.join();
    second.join();
    EXPECT_TRUE(wholeOk);
    EXPECT_TRUE(outsideOk);
    EXPECT_EQ(followedWhole.calls, whole.calls);
    EXPECT_EQ(followedOutside.calls, outside.calls);

    ListDevice dropped(QSize(100, 100), UINT64_MAX);
    bool droppedOk = true;
    CallLog partial;
    std::thread follower([&] { droppedOk = dropped.recording().replay(partial); });
    runPage(dropped, doc, res);
    dropped.abandon();
    follower.join();
    EXPECT_FALSE(droppedOk);
    EXPECT_LT(partial.calls.size(), whole.calls.size() / runs + 1);
}

// What a window keeps of the page it shows, painted again at another size:
// the same picture, counts, note and preflight as a fresh render.
TEST(KeptPage, RepaintedAtAnotherSizeEqualsAFreshRender)
{
    TestPdf::TempFile file(bandPage());
    const std::wstring path(file.path.begin(), file.path.end());
    const RenderResult first = renderFastKept(path, 0, 97);
    ASSERT_TRUE(first.ok) << first.error.toStdString();
    ASSERT_TRUE(first.kept);
    std::shared_ptr<const KeptPage> kept = first.kept;
    for (int pixels : {400, 60, 97}) {
        SCOPED_TRACE(pixels);
        const RenderResult fresh = renderFastWithPreflight(path, 0, pixels);
        const RenderResult again = repaintKept(kept, pixels);
        ASSERT_TRUE(again.ok) << again.error.toStdString();
        EXPECT_TRUE(again.image == fresh.image);
        EXPECT_EQ(again.note, fresh.note);
        EXPECT_EQ(again.imageCount, fresh.imageCount);
        EXPECT_EQ(again.pageCount, fresh.pageCount);
        ASSERT_TRUE(again.preflight && fresh.preflight);
        EXPECT_EQ(again.preflight->findings.size(), fresh.preflight->findings.size());
        ASSERT_TRUE(again.kept);
        kept = again.kept;
    }
}

// The kept page reads its content only once: the file rewritten with the same
// size still repaints what was read (the window repaints only an unchanged
// file), while a file whose size changed is read afresh.
TEST(KeptPage, FileIsReadAgainOnlyWhenItsSizeChanged)
{
    const std::string red = TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << >>", "1 0 0 rg 0 0 100 100 re f");
    const std::string blue = TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << >>", "0 0 1 rg 0 0 100 100 re f");
    const std::string longer =
        TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << >>", "0 1 0 rg 0 0 100 100 re f  ");
    ASSERT_EQ(red.size(), blue.size());
    ASSERT_NE(red.size(), longer.size());
    TestPdf::TempFile file(red);
    const std::wstring path(file.path.begin(), file.path.end());
    const RenderResult first = renderFastKept(path, 0, 50);
    ASSERT_TRUE(first.ok && first.kept);
    EXPECT_EQ(first.image.pixel(25, 25), qRgb(255, 0, 0));
    const struct {
        const std::string* bytes;
        QRgb shown;
    } rows[] = {{&blue, qRgb(255, 0, 0)}, {&longer, qRgb(0, 255, 0)}};
    for (const auto& row : rows) {
        std::ofstream(file.path, std::ios::binary | std::ios::trunc) << *row.bytes;
        const RenderResult again = repaintKept(first.kept, 80);
        ASSERT_TRUE(again.ok) << again.error.toStdString();
        EXPECT_EQ(again.image.width(), 80);
        EXPECT_EQ(again.image.pixel(40, 40), row.shown);
    }
}

// Mean difference per channel between two pictures of one size.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * a.width() * a.height());
}

// Groups and masks that cover only part of the page, one inside another:
// their layers lie away from the page's corner.
std::string offsetLayersPage()
{
    const std::string group = formObject("/Group << /S /Transparency >>",
                                         "0 0 1 rg 20 5 30 90 re f 1 0 1 rg 35 20 40 60 re f 0 g 0 0 m 100 100 l S");
    return TestPdf::pageWith(
        "/MediaBox [0 0 100 100] /Resources << /ExtGState << /B << /BM /Multiply /ca 0.6 >> "
        "/M << /SMask << /S /Luminosity /G 5 0 R >> >> >> /XObject << /G 6 0 R /O 7 0 R >> >>",
        "0.9 g 0 0 100 100 re f q 55 10 40 35 re W n /B gs /G Do Q "
        "q 10 55 35 40 re W n /M gs 1 1 0 rg 0 0 100 100 re f Q q 50 50 45 45 re W n /O Do Q",
        {{5, formObject("/Group << /S /Transparency >> /Resources << /Shading << /Sh << /ShadingType 2 "
                        "/ColorSpace /DeviceGray /Coords [0 55 0 95] /Function << /FunctionType 2 /Domain [0 1] "
                        "/C0 [0] /C1 [1] /N 1 >> >> >> >>",
                        "/Sh sh")},
         {6, group},
         {7, formObject("/Group << /S /Transparency >> /Resources << /XObject << /G 6 0 R >> /ExtGState << /B << "
                        "/BM /Multiply /ca 0.6 >> >> >>",
                        "0 0.5 1 rg 50 50 45 45 re f q 60 60 20 20 re W n /B gs /G Do Q")}});
}

// Zoomed in past the picture's resolution, the part in view is painted from
// the record: like that part of a render at the larger size, and far closer
// to it than the picture magnified.
TEST(KeptPage, EnlargedPartLooksLikeARenderAtThatSize)
{
    for (const std::string& page : {bandPage(), offsetLayersPage()}) {
        TestPdf::TempFile file(page);
        const std::wstring path(file.path.begin(), file.path.end());
        const RenderResult small = renderFastKept(path, 0, 100);
        ASSERT_TRUE(small.ok && small.kept);
        const int scale = 8;
        const RenderResult large = renderFast(path, 0, 100 * scale);
        ASSERT_TRUE(large.ok);
        const struct {
            QPointF origin;
            QSize size;
        } views[] = {{{0, 0}, {800, 800}}, {{30.5, 20.25}, {300, 200}}, {{60, 70}, {240, 240}}};
        for (const auto& v : views) {
            SCOPED_TRACE(v.origin.x());
            const QImage view = paintKeptView(*small.kept, scale, v.origin, v.size);
            ASSERT_EQ(view.size(), v.size);
            const QRect part(QPointF(v.origin * scale).toPoint(), v.size);
            const QImage expected = large.image.copy(part);
            const QImage magnified =
                small.image.scaled(small.image.size() * scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .copy(part);
            const double drawn = meanDifference(view.convertToFormat(QImage::Format_RGB32), expected);
            EXPECT_LT(drawn, 3.0);
            EXPECT_LT(drawn * 2, meanDifference(magnified, expected));
        }
    }
}

TEST(KeptPage, StoppedEnlargementGivesNothing)
{
    TestPdf::TempFile file(bandPage());
    const std::wstring path(file.path.begin(), file.path.end());
    const RenderResult small = renderFastKept(path, 0, 100);
    ASSERT_TRUE(small.ok && small.kept);
    EXPECT_TRUE(paintKeptView(*small.kept, 8, {0, 0}, {800, 800}, [] { return true; }).isNull());
}

} // namespace
