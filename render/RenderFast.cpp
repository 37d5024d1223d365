#include "render/RenderFast.h"

#include "pdf/PdfDoc.h"
#include "pdf/PdfFileWide.h"
#include "pdf/PdfXmp.h"
#include "render/BandMemory.h"
#include "render/DisplayList.h"
#include "render/ImageCollector.h"
#include "render/KeptPage.h"
#include "render/Interp.h"
#include "render/PageDiagnosis.h"
#include "render/PainterDevice.h"
#include "render/ViewDevice.h"
#include "render/Preflight.h"
#include "result/RenderTexts.h"

#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace LpPdf {

namespace {

const char* const kCannotOpen = "打不开文件（可能被占用或已移动）。";
const char* const kNoPdf = "这个文件里没有 PDF 内容（可能是很老的 AI 格式或 EPS），打印软件通常也读不到它。";
const char* const kEncrypted = "文件的 PDF 内容加了密，快速模式读不了。请换「精确」模式，要密码时它会请你输入。";
const char* const kNoPages = "文件结构损坏（找不到页面）。";
const char* const kTooLarge = "像素太大，内存不够。请调小像素再试。";
const char* const kTextNote = "快速模式不画文字（这一页有 %1 段文字）";
const char* const kImageNote = "%1 张图快速模式解不了（换「精确」模式能看到）";
const char* const kDamagedNote = "页面内容有一部分没解开";
const char* const kStopped = "渲染已停止。";

// One piece of the note for each limit met, in this order.
struct LimitNote {
    PageLimit limit;
    const char* text;
};
const LimitNote kLimitNotes[] = {
    {PageLimit::Painting, "页面内容太多，有一部分没画出来"},
    {PageLimit::FormRuns, "页面上放置的图形太多，后面的没画出来"},
    {PageLimit::FormDepth, "图形嵌套太深，最里层的没画出来"},
    {PageLimit::FormBytes, "放置的图形数据太多，后面的没画出来"},
    {PageLimit::PathLength, "有一条路径太长，后面的部分没画出来"},
    {PageLimit::Layers, "透明效果太多，有一部分没做出来"},
};
const char* const kNoteSeparator = "；";

// The page's content together, decoded. A Contents array naming the same
// large stream again and again must not grow the page without end, and
// reading operators that paint nothing still costs tens of nanoseconds a byte
// per pass: a gigabyte of numbers kept a render busy for three minutes. The
// densest real page seen holds 41 MB (a vector poster of the heavy benchmark;
// 1 MB in the shared corpus), so this leaves six times that.
constexpr uint64_t kMaxContentBytes = uint64_t(256) << 20;

// A page is recorded once and painted in bands, one per core up to this
// many; more bands repeat more of the work that straddles their edges.
constexpr int kMaxBands = 16;

// The most a page's record may hold. The densest page seen records 11 MB (a
// vector poster of 200,000 paths; its paths are read again from the content,
// which the page holds anyway) and the busiest of the shared corpus far less.
// A page past it is painted straight, in one band, as it is interpreted.
constexpr uint64_t kMaxDisplayListBytes = uint64_t(64) << 20;

// The most a window keeps of a page's decoded images for painting its record
// again; an 8000-pixel page of photos holds about this much.
constexpr uint64_t kMaxKeptImageBytes = uint64_t(256) << 20;

// A page one of whose images reaches more than this share of its rows
// (1 / n) is painted as one band.
constexpr double kImageShareForOneBand = 4;

// Up to this raster size the page paints while its images decode, waiting
// only for an image it is about to draw. Larger pages wait for all of them
// first: the decoders' full-size buffers are gone by then, and a page of
// 8000 pixels would otherwise hold both, nearly doubling the peak.
constexpr long long kMaxOverlapRasterBytes = 64LL << 20;

// The page's content streams one after another, each followed by a line
// feed; damaged is set when a stream decoded only in part (or was left out).
std::string assembleContent(PdfDoc& doc, const PdfObject* page, bool& damaged)
{
    std::string content;
    const PdfObject* contents = doc.resolve(page->get("Contents"));
    if (!contents)
        return content;
    const bool isArray = contents->kind == Array;
    const size_t count = isArray ? contents->items.size() : 1;
    for (size_t i = 0; i < count; ++i) {
        const PdfObject* part = isArray ? doc.resolve(&contents->items[i]) : contents;
        if (!part || part->kind != Dict || !part->isStream)
            continue;
        if (content.size() >= kMaxContentBytes) {
            damaged = true;
            break;
        }
        std::string bytes;
        if (!doc.decodeStream(*part, bytes, kMaxContentBytes - content.size()))
            damaged = true;
        // Most pages have one stream: taken over, not copied.
        if (content.empty())
            content.swap(bytes);
        else
            content += bytes;
        content += '\n';
    }
    return content;
}

// Pages with thousands of Forms still list far fewer XObjects; past this
// many the walk gives up and the collect pass simply runs.
constexpr size_t kMaxXObjectsWalked = 100000;

// True when an image XObject can be reached from the page's resources through
// XObject dictionaries and the Resources of Forms. Without one the collect
// pass could find nothing, and skipping it spares a second parse of large
// vector pages.
bool reachesImage(PdfDoc& doc, const PdfObject* pageResources)
{
    std::vector<const PdfObject*> pending{pageResources};
    std::set<const PdfObject*> seen;
    size_t walked = 0;
    while (!pending.empty()) {
        const PdfObject* res = doc.resolve(pending.back());
        pending.pop_back();
        if (!res || res->kind != Dict || !seen.insert(res).second)
            continue;
        // Soft masks draw their groups too, and the collect pass sizes their images.
        const PdfObject* states = doc.resolve(res->get("ExtGState"));
        if (states && states->kind == Dict) {
            for (const PdfObject& entry : states->items) {
                if (++walked > kMaxXObjectsWalked)
                    return true;
                const PdfObject* state = doc.resolve(&entry);
                const PdfObject* smask = state && state->kind == Dict ? doc.resolve(state->get("SMask")) : nullptr;
                const PdfObject* group = smask && smask->kind == Dict ? doc.resolve(smask->get("G")) : nullptr;
                if (group && group->kind == Dict)
                    pending.push_back(group->get("Resources"));
            }
        }
        // So do the cells of tiling patterns.
        const PdfObject* patterns = doc.resolve(res->get("Pattern"));
        if (patterns && patterns->kind == Dict) {
            for (const PdfObject& entry : patterns->items) {
                if (++walked > kMaxXObjectsWalked)
                    return true;
                const PdfObject* pattern = doc.resolve(&entry);
                if (pattern && pattern->kind == Dict && pattern->isStream)
                    pending.push_back(pattern->get("Resources"));
            }
        }
        const PdfObject* xobjects = doc.resolve(res->get("XObject"));
        if (!xobjects || xobjects->kind != Dict)
            continue;
        for (const PdfObject& entry : xobjects->items) {
            if (++walked > kMaxXObjectsWalked)
                return true;
            const PdfObject* xobj = doc.resolve(&entry);
            const PdfObject* subtype = xobj && xobj->kind == Dict ? doc.resolve(xobj->get("Subtype")) : nullptr;
            if (!subtype || subtype->kind != Name)
                continue;
            if (subtype->text == "Image")
                return true;
            if (subtype->text == "Form")
                pending.push_back(xobj->get("Resources"));
        }
    }
    return false;
}

// Decode targets are the largest placement in pixels plus one; a placement
// too large for an int asks for the full resolution.
int32_t targetSize(double largest)
{
    const double v = std::ceil(largest) + 1;
    return v < 2147483647.0 ? static_cast<int32_t>(v) : INT32_MAX;
}

// Every way the preview leaves part of the page out is told: text, images it
// cannot decode, content it cannot read, and each limit the paint pass met.
QString pageNote(const Interp& paint, bool contentDamaged)
{
    QStringList pieces;
    if (paint.texts > 0)
        pieces << QString::fromUtf8(kTextNote).arg(paint.texts);
    if (paint.failedImages > 0)
        pieces << QString::fromUtf8(kImageNote).arg(paint.failedImages);
    if (contentDamaged)
        pieces << QString::fromUtf8(kDamagedNote);
    for (const LimitNote& note : kLimitNotes) {
        if (paint.limitsHit.has(note.limit))
            pieces << QString::fromUtf8(note.text);
    }
    return pieces.join(QString::fromUtf8(kNoteSeparator));
}

// Text shown and nothing else painted: the mark of a file saved without its
// artwork in the PDF part.
bool isTextOnly(const Interp& pass)
{
    return pass.painted == 0 && pass.texts > 0;
}

bool containsIllustrator(const std::string& text)
{
    return text.find("Illustrator") != std::string::npos;
}

long long roundHalfAway(double v)
{
    return static_cast<long long>(std::llround(v));
}

// Opens the file and checks that it is a PDF; false with the error set.
bool openFile(const std::wstring& path, PdfFile& file, RenderResult& result)
{
    if (!openPdfFile(path, file)) {
        result.error = QString::fromUtf8(kCannotOpen);
        return false;
    }
    if (!hasPdfHeader(file)) {
        result.error = QString::fromUtf8(kNoPdf);
        return false;
    }
    return true;
}

// Reads the cross-reference data; false with the error set when the document
// cannot be read or is encrypted.
bool openDocument(PdfDoc& doc, RenderResult& result)
{
    std::string errorText;
    if (!doc.open(errorText)) {
        result.error = QString::fromStdString(errorText);
        return false;
    }
    if (doc.encrypted) {
        result.error = QString::fromUtf8(kEncrypted);
        return false;
    }
    return true;
}

// The page to show (the first when pageIndex is out of range), with the page
// count in result; null with the error set when there is none.
const PdfObject* findPage(PdfDoc& doc, const PdfObject* catalog, int pageIndex, RenderResult& result)
{
    const PdfObject* pagesRoot = catalog ? doc.resolve(catalog->get("Pages")) : nullptr;
    if (!pagesRoot || pagesRoot->kind != Dict) {
        result.error = QString::fromUtf8(kNoPages);
        return nullptr;
    }
    std::vector<const PdfObject*> pages;
    std::set<const PdfObject*> visited;
    doc.collectPages(pagesRoot, pages, visited, 0);
    result.pageCount = static_cast<int>(pages.size());
    if (pages.empty()) {
        result.error = RenderTexts::zeroPages();
        return nullptr;
    }
    if (pageIndex < 0 || pageIndex >= result.pageCount)
        pageIndex = 0;
    return pages[static_cast<size_t>(pageIndex)];
}

// The page's Rotate as quarter turns clockwise, 0 to 3. Readers and printers
// ignore a value that is not a multiple of 90, and so does the preview.
int quarterTurns(PdfDoc& doc, const PdfObject* page)
{
    const PdfObject* rotate = doc.resolve(doc.getInherited(page, "Rotate"));
    if (!rotate || rotate->kind != Number || !std::isfinite(rotate->number))
        return 0;
    const double turns = rotate->number / 90;
    if (turns != std::floor(turns) || std::fabs(turns) > 1e15)
        return 0;
    return static_cast<int>(std::fmod(std::fmod(turns, 4) + 4, 4));
}

// The page size in points into result, from CropBox, else MediaBox, else
// Letter, turned by the page's Rotate; origin is the box's top left corner
// before the turn. False with the error set when the size is unusable.
bool measurePage(PdfDoc& doc, const PdfObject* page, RenderResult& result, QPointF& origin, int& turns)
{
    std::vector<double> box = numberArray(&doc, doc.getInherited(page, "CropBox"));
    if (box.size() < 4)
        box = numberArray(&doc, doc.getInherited(page, "MediaBox"));
    if (box.size() < 4)
        box = {0, 0, 612, 792};
    const double x0 = std::min(box[0], box[2]);
    const double x1 = std::max(box[0], box[2]);
    const double y0 = std::min(box[1], box[3]);
    const double y1 = std::max(box[1], box[3]);
    result.pageWidthPt = x1 - x0;
    result.pageHeightPt = y1 - y0;
    origin = QPointF(x0, y1);
    // NaN and infinite boxes are as unreadable as empty ones.
    if (!(result.pageWidthPt > 0) || !(result.pageHeightPt > 0) ||
        !std::isfinite(result.pageWidthPt) || !std::isfinite(result.pageHeightPt)) {
        result.error = RenderTexts::unreadableSize();
        return false;
    }
    turns = quarterTurns(doc, page);
    if (turns % 2 == 1)
        std::swap(result.pageWidthPt, result.pageHeightPt);
    return true;
}

// The map from the page's user space to pixels of a raster whose long side
// is s times the turned page's: the box's top left corner at the origin, then
// the picture turned clockwise by quarter turns (the raster's width and
// height are those of the turned page, in points).
QTransform pageTransform(double s, const QPointF& origin, int turns, double widthPt, double heightPt)
{
    const QTransform upright(s, 0, 0, -s, -s * origin.x(), s * origin.y());
    const double w = s * widthPt, h = s * heightPt;
    switch (turns) {
    case 1:
        return upright * QTransform(0, 1, -1, 0, w, 0);
    case 2:
        return upright * QTransform(-1, 0, 0, -1, w, h);
    case 3:
        return upright * QTransform(0, -1, 1, 0, 0, h);
    default:
        return upright;
    }
}

// One page's content as both passes run it.
struct PageContent {
    const PdfObject* page = nullptr;
    std::shared_ptr<const std::string> bytes = std::make_shared<const std::string>();
    bool damaged = false;
    const PdfObject* resources = nullptr;
    // The box's top left corner, before the page's quarter turns.
    QPointF origin;
    QTransform baseTransform;
    // Hidden layers are left out of both passes, so their images are never decoded.
    OcVisibility layers;
    // Painting stopped at its budget: the preflight saw only part of the page.
    bool cutShort = false;
    // The box shown, in page space, before the page's quarter turns.
    QRectF box;
    int turns = 0;
    // The render's Forms, decoded once for all its passes.
    FormCache* forms = nullptr;
};

// The page's preflight into result, from a listener that watched a pass.
void keepPreflight(PagePreflight& preflight, const PageContent& page, bool complete, const std::wstring& path,
                   int pageIndex, RenderResult& result)
{
    auto report = std::make_shared<Preflight::Report>(preflight.finish(page.page, complete));
    report->file = QString::fromStdWString(path);
    report->page = pageIndex >= 0 && pageIndex < result.pageCount ? pageIndex : 0;
    report->pageWidthPt = result.pageWidthPt;
    report->pageHeightPt = result.pageHeightPt;
    report->quarterTurns = page.turns;
    result.preflight = std::move(report);
}

// The collect pass: the largest size in pixels at which the page draws each image.
ImgSizeMap collectImageSizes(PdfDoc& doc, PageContent& page)
{
    ImageCollector collector;
    if (reachesImage(doc, page.resources)) {
        Interp collect(&doc, &collector, page.baseTransform, nullptr);
        collect.oc = &page.layers;
        collect.forms = page.forms;
        runContent(collect, *page.bytes, page.resources, 0);
    }
    return collector.sizes();
}

// Runs the collect pass, then decodes every image the page draws at the
// size it is drawn at, on the worker threads: to the end, or in the
// background through run when run is given. Once cancel is set no more
// images are begun.
// Returns the most rows one image is drawn across.
double decodePageImages(PdfDoc& doc, PdfFile& file, PageContent& page, ImgJobMap& decodedImages, JobRun* run,
                        const std::atomic<bool>* cancel)
{
    const ImgSizeMap imageSizes = collectImageSizes(doc, page);
    double tallest = 0;
    // In the order the page first draws them, so that among images of one
    // size the first needed is decoded first.
    std::vector<ImgJob*> jobs(imageSizes.size());
    for (const auto& [num, size] : imageSizes) {
        ImgJobPtr job = makeImageJob(&doc, doc.getObject(num), targetSize(size.width), targetSize(size.height),
                                     ImageRole::ColorImage, 0);
        jobs[size.firstUse] = job.get();
        decodedImages[num] = std::move(job);
        tallest = std::max(tallest, size.height);
    }
    if (jobs.empty())
        return tallest;
    if (run)
        startImageJobs(file, jobs, *run, cancel);
    else
        runImageJobs(file, jobs, cancel);
    return tallest;
}

// A white raster of width x height; null when there is not the memory for it.
QImage whiteRaster(int width, int height)
{
    QImage raster(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!raster.isNull())
        raster.fill(Qt::white);
    return raster;
}

// A paint pass of the page over a device, its budgets set for the raster.
void preparePass(Interp& paint, PageContent& page, JobRun* imageRun, int width, int height,
                 const std::atomic<bool>* cancel)
{
    paint.oc = &page.layers;
    paint.forms = page.forms;
    paint.imageRun = imageRun;
    paint.rasterSize = QSize(width, height);
    paint.paintedAreaBudget =
        kMaxPaintedRasters * std::max(uint64_t(width) * uint64_t(height), kMinPaintedRasterArea);
    paint.cancel = cancel;
}

// The painted raster, counts and note into result; false with the error set
// when the picture cannot be had.
bool keepPicture(const Interp& paint, const PageContent& page, QImage& raster, RenderResult& result)
{
    // In place: a page of 8000 pixels is close to 200 MB, and a copy would double it.
    result.image = std::move(raster).convertToFormat(QImage::Format_RGB32);
    if (result.image.isNull()) {
        result.error = QString::fromUtf8(kTooLarge);
        return false;
    }
    result.imageCount = paint.images;
    result.textCount = paint.texts;
    result.textOnly = isTextOnly(paint);
    result.note = pageNote(paint, page.damaged);
    return true;
}

bool stopped(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

// Rows copied from a band's raster into the page before their memory is
// given back.
constexpr int kCopyRows = 64;

// Paints a record into horizontal bands of the page, each on a thread of
// its own that follows the recording as it is made.
class BandPainters {
public:
    BandPainters(const DisplayList& list, int width, int height, int bands, JobRun* imageRun,
                 const std::atomic<bool>* cancel)
        : list_(list), width_(width), imageRun_(imageRun), cancel_(cancel)
    {
        bands = std::max(1, std::min(bands, height));
        for (int k = 0; k <= bands; ++k)
            edges_.push_back(int(int64_t(height) * k / bands));
        rasters_.resize(size_t(bands));
        if (bands == 1) {
            rasters_[0] = whiteRaster(width, height);
        } else {
            // Each band paints a raster of the whole page, so that every
            // shape is laid out and clipped as on the page in one piece, and
            // keeps its rows: the pixels are the same whatever the edges.
            // The first band's raster is the page's: the other bands' rows
            // are copied into it in the end, over what it painted there.
            rasters_[0] = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
            for (size_t k = 1; k < rasters_.size(); ++k)
                rasters_[k] = untouchedRaster(width, height);
        }
        for (const QImage& band : rasters_) {
            if (band.isNull()) {
                rasters_.clear();
                return;
            }
        }
        for (size_t k = 0; k < rasters_.size(); ++k) {
            try {
                threads_.emplace_back([this, k] { paintBand(k); });
            } catch (...) {
                later_.push_back(k);
            }
        }
    }
    ~BandPainters() { join(); }
    BandPainters(const BandPainters&) = delete;
    BandPainters& operator=(const BandPainters&) = delete;

    // Once the record is finished: the page from the bands. False when
    // painting was stopped or a layer could not be made, with raster null
    // when there was not the memory for it.
    bool finish(QImage& raster)
    {
        for (size_t k : later_)
            paintBand(k);
        later_.clear();
        join();
        if (rasters_.empty())
            return false;
        // The other bands' rows go into the page a few at a time, each
        // band's memory given back as it is copied, so the page and the
        // bands together hold little more than one page.
        raster = std::move(rasters_[0]);
        for (size_t k = 1; k < rasters_.size(); ++k) {
            for (int y = edges_[k]; y < edges_[k + 1]; y += kCopyRows) {
                const int end = std::min(y + kCopyRows, edges_[k + 1]);
                for (int row = y; row < end; ++row)
                    std::memcpy(raster.scanLine(row), rasters_[k].constScanLine(row), size_t(width_) * 4);
                releaseRows(rasters_[k], y, end);
            }
            rasters_[k] = QImage();
        }
        return whole_;
    }

private:
    void paintBand(size_t k)
    {
        if (stopped(cancel_)) {
            whole_ = false;
            return;
        }
        try {
            QImage& band = rasters_[k];
            if (rasters_.size() == 1) {
                PainterDevice device(band, imageRun_);
                if (!list_.replay(device, INT_MIN, INT_MAX, cancel_))
                    whole_ = false;
                return;
            }
            for (int y = edges_[k]; y < edges_[k + 1]; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(band.scanLine(y));
                std::fill(row, row + width_, 0xFFFFFFFFu);
            }
            PainterDevice device(band, imageRun_, edges_[k], edges_[k + 1], k > 0);
            if (!list_.replay(device, edges_[k], edges_[k + 1], cancel_))
                whole_ = false;
        } catch (...) {
            whole_ = false;
        }
    }
    void join()
    {
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }

    const DisplayList& list_;
    int width_;
    JobRun* imageRun_;
    const std::atomic<bool>* cancel_;
    std::vector<int> edges_;
    std::vector<QImage> rasters_;
    std::vector<std::thread> threads_;
    // Bands no thread could be started for, painted once the record is whole.
    std::vector<size_t> later_;
    std::atomic<bool> whole_{true};
};

enum class Painted { Done, Failed, Stopped, OverBudget };

// The paint pass recorded, then painted in bands; OverBudget when the record
// grew past its budget, and nothing was painted.
Painted paintRecorded(PdfDoc& doc, PageContent& page, const std::shared_ptr<const std::string>& content,
                      const ImgJobMap& decodedImages, JobRun* imageRun, int width, int height, RenderResult& result,
                      PagePreflight* preflight, const std::atomic<bool>* cancel, int bands,
                      std::unique_ptr<DisplayList>& kept)
{
    ListDevice recorder(QSize(width, height), kMaxDisplayListBytes);
    // The bands paint while the page is still being read.
    BandPainters painters(recorder.recording(), width, height, bands, imageRun, cancel);
    // However the reading ends, the bands stop waiting for more of it.
    struct EndOfRecording {
        ListDevice& recorder;
        std::unique_ptr<DisplayList> list;
        ~EndOfRecording()
        {
            if (!list)
                recorder.abandon();
        }
    } recording{recorder, nullptr};
    Interp paint(&doc, &recorder, page.baseTransform, &decodedImages);
    preparePass(paint, page, imageRun, width, height, cancel);
    if (preflight)
        preflight->attach(paint, page.box);
    runContent(paint, *content, page.resources, 0, contentSource(paint, content));
    paint.listener = nullptr;
    if (recorder.full())
        return Painted::OverBudget;
    if (stopped(cancel))
        return Painted::Stopped;
    page.cutShort = paint.paintStopped;
    recording.list = recorder.take();
    QImage raster;
    if (!painters.finish(raster)) {
        if (stopped(cancel))
            return Painted::Stopped;
        if (raster.isNull()) {
            result.error = QString::fromUtf8(kTooLarge);
            return Painted::Failed;
        }
        paint.limitsHit.add(PageLimit::Layers);
    }
    if (imageRun)
        imageRun->finish();
    // Images handed over while decoding count now as the painter would have.
    for (const ImgJob* job : paint.deferredImages) {
        if (!job->decoded || job->decodedImage.isNull()) {
            countUp(paint.failedImages);
            paint.painted = std::max(0, paint.painted - 1);
        }
    }
    if (!keepPicture(paint, page, raster, result))
        return Painted::Failed;
    kept = std::move(recording.list);
    return Painted::Done;
}

// The paint pass straight onto the raster, in one band, as it is interpreted.
Painted paintStraight(PdfDoc& doc, PageContent& page, const std::string& content, const ImgJobMap& decodedImages,
                      JobRun* imageRun, int width, int height, RenderResult& result, PagePreflight* preflight,
                      const std::atomic<bool>* cancel)
{
    QImage raster = whiteRaster(width, height);
    if (raster.isNull()) {
        result.error = QString::fromUtf8(kTooLarge);
        return Painted::Failed;
    }
    auto device = std::make_unique<PainterDevice>(raster, imageRun);
    Interp paint(&doc, device.get(), page.baseTransform, &decodedImages);
    preparePass(paint, page, imageRun, width, height, cancel);
    if (preflight)
        preflight->attach(paint, page.box);
    runContent(paint, content, page.resources, 0);
    paint.listener = nullptr;
    page.cutShort = paint.paintStopped;
    if (stopped(cancel))
        return Painted::Stopped;
    // Painting ends before the raster is converted.
    device.reset();
    paint.device = nullptr;
    if (imageRun)
        imageRun->finish();
    return keepPicture(paint, page, raster, result) ? Painted::Done : Painted::Failed;
}

// Opens the document, finds and measures the page and reads its content;
// false with the error set in result when a step fails.
bool openPage(PdfDoc& doc, int pageIndex, RenderResult& result, PageContent& content)
{
    if (!openDocument(doc, result))
        return false;
    const PdfObject* catalog = doc.getObject(doc.root.refNum);
    const PdfObject* page = findPage(doc, catalog, pageIndex, result);
    if (!page)
        return false;
    int turns = 0;
    if (!measurePage(doc, page, result, content.origin, turns))
        return false;
    content.page = page;
    content.resources = doc.getInherited(page, "Resources");
    content.bytes = std::make_shared<const std::string>(assembleContent(doc, page, content.damaged));
    content.layers = makeOcVisibility(doc, catalog);
    content.turns = turns;
    // The box as the page gives it: its sides are swapped in result when the page is turned sideways.
    const bool sideways = turns % 2 == 1;
    const double boxWidth = sideways ? result.pageHeightPt : result.pageWidthPt;
    const double boxHeight = sideways ? result.pageWidthPt : result.pageHeightPt;
    content.box = QRectF(content.origin.x(), content.origin.y() - boxHeight, boxWidth, boxHeight);
    return true;
}

// The raster size for pixels on the page's longer side, and the page's
// transform onto it; false with the error set when it cannot be had.
bool sizePage(PageContent& content, int pixels, RenderResult& result, long long& w, long long& h)
{
    const double longSide = std::max(result.pageWidthPt, result.pageHeightPt);
    const double s = pixels / longSide;
    w = std::max(1LL, roundHalfAway(s * result.pageWidthPt));
    h = std::max(1LL, roundHalfAway(s * result.pageHeightPt));
    if (w > 2147483647LL || h > 2147483647LL) {
        result.error = QString::fromUtf8(kTooLarge);
        return false;
    }
    content.baseTransform = pageTransform(s, content.origin, content.turns, result.pageWidthPt, result.pageHeightPt);
    return true;
}

} // namespace

// A page opened and read once, painted at one size after another. Only one
// render reads its document at a time, and between renders the file is
// closed: Windows would refuse a save over a file held open.
struct OpenedPage {
    std::wstring path;
    int pageIndex = 0;
    PdfFile file;
    PdfDoc doc{&file};
    PageContent content;
    // The page count and size, as every render of the page reports them.
    RenderResult measured;
    bool fromIllustrator = false;
    std::mutex busy;
};

class KeptPage {
public:
    std::shared_ptr<OpenedPage> opened;
    // What the record draws: the images at the size of this render, and the
    // page's content, which the record reads its paths from.
    ImgJobMap images;
    std::unique_ptr<DisplayList> list;
    int width = 0;
    int height = 0;
};

namespace {

// Opens the file and reads the page; null with the error set in result.
std::shared_ptr<OpenedPage> openForRender(const std::wstring& path, int pageIndex, RenderResult& result)
{
    auto opened = std::make_shared<OpenedPage>();
    opened->path = path;
    opened->pageIndex = pageIndex;
    if (!openFile(path, opened->file, result) || !openPage(opened->doc, pageIndex, result, opened->content))
        return nullptr;
    opened->measured.pageCount = result.pageCount;
    opened->measured.pageWidthPt = result.pageWidthPt;
    opened->measured.pageHeightPt = result.pageHeightPt;
    opened->fromIllustrator = madeByIllustrator(path, opened->doc, opened->content.page);
    return opened;
}

// Paints an opened page with pixels on its longer side; bands: 0 for one per
// core, fewer than 0 to paint straight without a record. Given keep, the
// render's record and images go there (the record only when there was one).
RenderResult paintOpened(OpenedPage& opened, int pixels, bool withPreflight, const std::atomic<bool>* cancel,
                         int bands, KeptPage* keep)
{
    RenderResult result = opened.measured;
    PdfDoc& doc = opened.doc;
    PageContent content = opened.content;
    FormCache forms;
    content.forms = &forms;
    long long w = 0, h = 0;
    if (!sizePage(content, pixels, result, w, h))
        return result;

    ImgJobMap decodedImages;
    std::unique_ptr<DisplayList> list;
    {
        // Declared after the jobs: on the way out its threads are joined
        // before the jobs they work on are freed or kept.
        JobRun imageRun;
        const bool overlap = w * h <= kMaxOverlapRasterBytes / 4;
        const double tallestImage =
            decodePageImages(doc, opened.file, content, decodedImages, overlap ? &imageRun : nullptr, cancel);
        // Every band draws each image that reaches it whole, into its own
        // raster: a page whose images reach across much of it gains nothing
        // from bands and would hold its pictures twice.
        const int cores = std::max(1, int(std::thread::hardware_concurrency()));
        const int wanted = bands != 0                                 ? bands
                           : tallestImage * kImageShareForOneBand > h ? 1
                                                                      : std::min(cores, kMaxBands);
        std::unique_ptr<PagePreflight> preflight = withPreflight ? std::make_unique<PagePreflight>(doc) : nullptr;
        JobRun* const run = overlap ? &imageRun : nullptr;
        Painted painted = bands < 0 ? Painted::OverBudget
                                    : paintRecorded(doc, content, content.bytes, decodedImages, run,
                                                    static_cast<int>(w), static_cast<int>(h), result,
                                                    preflight.get(), cancel, wanted, list);
        if (painted == Painted::OverBudget) {
            // The record and what the preflight saw of it are dropped together.
            if (preflight)
                preflight = std::make_unique<PagePreflight>(doc);
            painted = paintStraight(doc, content, *content.bytes, decodedImages, run, static_cast<int>(w),
                                    static_cast<int>(h), result, preflight.get(), cancel);
        }
        if (painted == Painted::Stopped)
            result.error = QString::fromUtf8(kStopped);
        if (painted != Painted::Done)
            return result;
        result.fromIllustrator = opened.fromIllustrator;
        if (preflight)
            keepPreflight(*preflight, content, !content.damaged && !content.cutShort, opened.path,
                          opened.pageIndex, result);
    }
    if (keep) {
        // A window keeps the page beside its picture: pictures so large that
        // their images would add more than that are kept without a record.
        uint64_t imageBytes = 0;
        for (const auto& [num, job] : decodedImages)
            imageBytes += uint64_t(std::max<qsizetype>(0, job->decodedImage.sizeInBytes()));
        if (imageBytes <= kMaxKeptImageBytes) {
            keep->images = std::move(decodedImages);
            keep->list = std::move(list);
        }
        keep->width = static_cast<int>(w);
        keep->height = static_cast<int>(h);
    }
    result.ok = true;
    return result;
}

RenderResult renderPage(const std::wstring& path, int pageIndex, int pixels, bool withPreflight,
                        const std::atomic<bool>* cancel, int bands = 0)
{
    RenderResult result;
    const std::shared_ptr<OpenedPage> opened = openForRender(path, pageIndex, result);
    if (!opened)
        return result;
    return paintOpened(*opened, pixels, withPreflight, cancel, bands, nullptr);
}

// A render whose page stays opened and recorded in result.kept.
RenderResult renderKeeping(const std::shared_ptr<OpenedPage>& opened, int pixels, const std::atomic<bool>* cancel)
{
    auto keep = std::make_shared<KeptPage>();
    keep->opened = opened;
    RenderResult result = paintOpened(*opened, pixels, true, cancel, 0, keep.get());
    opened->file.close();
    if (result.ok)
        result.kept = std::move(keep);
    return result;
}

// The file's page opened afresh, rendered and kept.
RenderResult openAndKeep(const std::wstring& path, int pageIndex, int pixels, const std::atomic<bool>* cancel)
{
    RenderResult result;
    const std::shared_ptr<OpenedPage> opened = openForRender(path, pageIndex, result);
    if (!opened)
        return result;
    return renderKeeping(opened, pixels, cancel);
}

// The page run once with a preflight listener and nothing painted: no
// raster, no image decoded; the counters are those the paint pass would give.
RenderResult preflightPage(const std::wstring& path, int pageIndex)
{
    RenderResult result;
    PdfFile file;
    if (!openFile(path, file, result))
        return result;
    PdfDoc doc(&file);
    PageContent content;
    long long w = 0, h = 0;
    if (!openPage(doc, pageIndex, result, content) || !sizePage(content, 1, result, w, h))
        return result;
    PagePreflight preflight(doc);
    Interp pass(&doc, nullptr, content.baseTransform, nullptr);
    pass.oc = &content.layers;
    FormCache forms;
    pass.forms = &forms;
    preflight.attach(pass, content.box);
    runContent(pass, *content.bytes, content.resources, 0);
    pass.listener = nullptr;
    keepPreflight(preflight, content, !content.damaged, path, pageIndex, result);
    result.imageCount = pass.images;
    result.textCount = pass.texts;
    result.textOnly = isTextOnly(pass);
    result.fromIllustrator = madeByIllustrator(path, doc, content.page);
    result.ok = true;
    return result;
}

PageDiagnosis diagnose(const std::wstring& path, int pageIndex)
{
    RenderResult checked = preflightPage(path, pageIndex);
    PageDiagnosis diagnosis;
    if (!checked.ok) {
        // A file that cannot be opened at all is the exact renderer's to explain.
        if (checked.error != QString::fromUtf8(kCannotOpen))
            diagnosis.error = checked.error;
        return diagnosis;
    }
    diagnosis.imageCount = checked.imageCount;
    diagnosis.textCount = checked.textCount;
    diagnosis.textOnly = checked.textOnly;
    diagnosis.fromIllustrator = checked.fromIllustrator;
    diagnosis.preflight = std::move(checked.preflight);
    return diagnosis;
}

// How often a caller's stop check is asked.
constexpr std::chrono::milliseconds kStopPoll{20};

// Asks the caller's stop check now and then on a thread of its own and sets
// a flag the painting and decoding threads read between their steps, so
// that they need not call back into the caller.
class StopWatch {
public:
    explicit StopWatch(const StopCheck& check)
    {
        if (!check)
            return;
        if (check()) {
            stop_ = true;
            return;
        }
        try {
            watcher_ = std::thread([this, check] {
                std::unique_lock<std::mutex> lock(mutex_);
                while (!done_ && !stop_) {
                    if (wake_.wait_for(lock, kStopPoll, [this] { return done_; }))
                        break;
                    lock.unlock();
                    const bool stop = check();
                    lock.lock();
                    if (stop)
                        stop_ = true;
                }
            });
        } catch (...) {
            // No thread: the render runs to its end, as one that cannot be stopped.
        }
    }
    ~StopWatch()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable())
            watcher_.join();
    }
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;
    const std::atomic<bool>* flag() const { return &stop_; }

private:
    std::atomic<bool> stop_{false};
    bool done_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread watcher_;
};

// Runs one of the entry points' jobs; nothing may throw past them, so a
// failure becomes the result's error text.
template <typename Render>
auto guarded(Render render) -> decltype(render())
{
    using Result = decltype(render());
    try {
        return render();
    } catch (const std::bad_alloc&) {
        Result result;
        result.error = QString::fromUtf8(kTooLarge);
        return result;
    } catch (...) {
        Result result;
        result.error = RenderTexts::readError();
        return result;
    }
}

} // namespace

bool madeByIllustrator(const std::wstring& path, PdfDoc& doc, const PdfObject* page)
{
    const QString name = QString::fromStdWString(path);
    if (name.endsWith(QStringLiteral(".ai"), Qt::CaseInsensitive))
        return true;
    if (page && page->kind == Dict) {
        // Illustrator keeps its own copy of the artwork beside the page, in
        // AIPrivateData entries under PieceInfo's Illustrator dictionary.
        const PdfObject* pieces = doc.resolve(page->get("PieceInfo"));
        if (pieces && pieces->kind == Dict && pieces->get("Illustrator"))
            return true;
        for (const std::string& key : page->keys)
            if (key.rfind("AIPrivateData", 0) == 0)
                return true;
    }
    const PdfObject* info = doc.resolve(&doc.info);
    const PdfObject* creator = info && info->kind == Dict ? doc.resolve(info->get("Creator")) : nullptr;
    if (creator && creator->kind == String && containsIllustrator(creator->text))
        return true;
    std::string xmp;
    return readXmp(doc, xmp) && containsIllustrator(xmpCreatorTool(xmp));
}

PageDiagnosis diagnosePage(const std::wstring& path, int pageIndex)
{
    return guarded([&] { return diagnose(path, pageIndex); });
}

double largestImagePlacement(const std::wstring& path, int pageIndex, int pixels)
{
    try {
        RenderResult result;
        PdfFile file;
        if (!openFile(path, file, result))
            return 0;
        PdfDoc doc(&file);
        doc.checkLengths = true;
        PageContent content;
        long long w = 0, h = 0;
        if (!openPage(doc, pageIndex, result, content) || !sizePage(content, pixels, result, w, h))
            return 0;
        double largest = 0;
        for (const auto& [num, size] : collectImageSizes(doc, content))
            largest = std::max(largest, size.width * size.height);
        return largest;
    } catch (...) {
        return 0;
    }
}

RenderResult renderFast(const std::wstring& path, int pageIndex, int pixels, const StopCheck& cancelled)
{
    return guarded([&] {
        StopWatch watch(cancelled);
        return renderPage(path, pageIndex, pixels, false, watch.flag());
    });
}

RenderResult renderFastWithPreflight(const std::wstring& path, int pageIndex, int pixels,
                                     const StopCheck& cancelled)
{
    return guarded([&] {
        StopWatch watch(cancelled);
        return renderPage(path, pageIndex, pixels, true, watch.flag());
    });
}

RenderResult renderFastInBands(const std::wstring& path, int pageIndex, int pixels, int bands)
{
    return guarded([&] { return renderPage(path, pageIndex, pixels, false, nullptr, bands < 1 ? -1 : bands); });
}

RenderResult preflightFast(const std::wstring& path, int pageIndex)
{
    return guarded([&] { return preflightPage(path, pageIndex); });
}

RenderResult renderFastKept(const std::wstring& path, int pageIndex, int pixels, const StopCheck& cancelled)
{
    return guarded([&] {
        StopWatch watch(cancelled);
        return openAndKeep(path, pageIndex, pixels, watch.flag());
    });
}

RenderResult repaintKept(const std::shared_ptr<const KeptPage>& page, int pixels, const StopCheck& cancelled)
{
    return guarded([&] {
        StopWatch watch(cancelled);
        const std::shared_ptr<OpenedPage>& opened = page->opened;
        std::lock_guard<std::mutex> lock(opened->busy);
        // The objects read so far stand for the file only while it is the
        // one they were read from.
        const uint64_t size = opened->file.size;
        if (!openPdfFile(opened->path, opened->file) || opened->file.size != size) {
            opened->file.close();
            return openAndKeep(opened->path, opened->pageIndex, pixels, watch.flag());
        }
        return renderKeeping(opened, pixels, watch.flag());
    });
}

QImage paintKeptView(const KeptPage& page, double scale, QPointF origin, QSize size, const StopCheck& cancelled)
{
    try {
        if (!page.list || !(scale > 0) || !std::isfinite(scale) || size.isEmpty())
            return QImage();
        QImage raster = whiteRaster(size.width(), size.height());
        if (raster.isNull())
            return QImage();
        // Only the record's rows the view shows are painted.
        const double top = std::floor(origin.y());
        const double bottom = std::ceil(origin.y() + size.height() / scale) + 1;
        const int firstRow = int(std::clamp(top, double(INT_MIN), double(INT_MAX)));
        const int endRow = int(std::clamp(bottom, double(INT_MIN), double(INT_MAX)));
        StopWatch watch(cancelled);
        {
            PainterDevice out(raster);
            ViewDevice view(out, scale, origin);
            page.list->replay(view, firstRow, endRow, watch.flag());
        }
        return stopped(watch.flag()) ? QImage() : raster;
    } catch (...) {
        return QImage();
    }
}

bool keptPageShows(const KeptPage& page, const std::wstring& path, int pageIndex)
{
    return page.opened->path == path && page.opened->pageIndex == pageIndex;
}

} // namespace LpPdf
