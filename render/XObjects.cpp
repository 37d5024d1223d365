// Do for Form and Image XObjects, and inline images.
#include "render/Interp.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace LpPdf {

namespace {

void placeImage(Interp& in, int32_t objNum, const PdfObject& image, const PdfObject* resources)
{
    countUp(in.images);
    if (PageListener* listener = markListener(in))
        listener->imagePlaced(in, objNum, image, false, resources);
    const QTransform m = deviceTransform(in);
    if (paintsPixels(in)) {
        // An image's own soft mask replaces the one in the graphics state
        // (Illustrator's drop shadows give both the same blur).
        const PdfObject* own = in.gs.softMask ? in.doc->resolve(image.get("SMask")) : nullptr;
        if (own && own->kind == Dict) {
            SoftMaskPtr outer = std::move(in.gs.softMask);
            drawImageJob(in, objNum, m);
            in.gs.softMask = std::move(outer);
            return;
        }
        drawImageJob(in, objNum, m);
        return;
    }
    // Counted as drawn: an image the fast decoder cannot read still shows
    // in the exact render, whose diagnosis this pass gives.
    countUp(in.painted);
    if (in.collectOnly && objNum != 0)
        in.device->imagePlaced(objNum, m);
}

void runForm(Interp& in, int32_t objNum, const PdfObject& form, const PdfObject* resources, int depth)
{
    if (in.formBytes >= kMaxFormBytesPerPass) {
        in.limitsHit.add(PageLimit::FormBytes);
        return;
    }
    // Decoded no further than the budget allows, so one huge Form costs no
    // more memory than the budget either.
    const uint64_t limit = kMaxFormBytesPerPass - in.formBytes;
    bool whole = false;
    std::shared_ptr<const std::string> bytes;
    if (in.forms) {
        bytes = in.forms->decode(*in.doc, objNum, form, limit, whole);
    } else {
        auto decoded = std::make_shared<std::string>();
        whole = in.doc->decodeStream(form, *decoded, limit);
        bytes = std::move(decoded);
    }
    if (!whole && bytes->empty())
        return;
    in.formBytes += bytes->size();
    if (in.formBytes > kMaxFormBytesPerPass) {
        in.limitsHit.add(PageLimit::FormBytes);
        return;
    }

    pushState(in);
    in.gs.ctm = formMatrix(in, form);
    in.gs.patternBase = in.gs.ctm;
    const std::vector<double> box = numberArray(in.doc, form.get("BBox"));
    if (in.listener) {
        if (box.size() >= 4)
            narrowClipBox(in, QRectF(QPointF(box[0], box[1]), QPointF(box[2], box[3])).normalized());
        if (PageListener* listener = markListener(in))
            listener->formEntered(in, form);
    }
    if (box.size() >= 4 && paintsPixels(in)) {
        const QRectF rect(std::min(box[0], box[2]), std::min(box[1], box[3]), std::fabs(box[2] - box[0]),
                          std::fabs(box[3] - box[1]));
        const QTransform device = deviceTransform(in);
        if (isFiniteTransform(device) && std::isfinite(rect.x()) && std::isfinite(rect.y()) &&
            std::isfinite(rect.width()) && std::isfinite(rect.height())) {
            in.device->clipRect(device, rect);
        } else {
            // As with clip paths: a box that cannot be placed shows nothing.
            in.device->clipRect(QTransform(), QRectF());
        }
    }
    const PdfObject* own = form.get("Resources");
    const int32_t source = contentSource(in, bytes);
    if (!paintGroup(in, form, *bytes, own ? own : resources, depth, source))
        runContent(in, *bytes, own ? own : resources, depth + 1, source);
    popState(in);
}

} // namespace

std::shared_ptr<const std::string> FormCache::decode(PdfDoc& doc, int32_t objNum, const PdfObject& form,
                                                     uint64_t limit, bool& whole)
{
    const auto kept = objNum > 0 ? entries_.find(objNum) : entries_.end();
    if (kept != entries_.end()) {
        whole = kept->second.whole && kept->second.bytes->size() <= limit;
        return kept->second.bytes;
    }
    auto bytes = std::make_shared<std::string>();
    whole = doc.decodeStream(form, *bytes, limit);
    // Kept only when the limit did not cut it: what it holds is then the
    // same for every limit it fits.
    if (objNum > 0 && bytes->size() <= limit && heldBytes_ + bytes->size() <= kMaxCachedFormBytes) {
        heldBytes_ += bytes->size();
        entries_.emplace(objNum, Entry{bytes, whole});
    }
    return bytes;
}

void doXObject(Interp& in, const std::string& name, const PdfObject* resources, int depth)
{
    PdfDoc& doc = *in.doc;
    const PdfObject* entry = namedResource(&doc, resources, "XObject", name);
    if (!entry)
        return;
    const int32_t objNum = entry->kind == Ref ? entry->refNum : 0;
    const PdfObject* xobj = doc.resolve(entry);
    if (!xobj || xobj->kind != Dict)
        return;
    if (!isXObjectVisible(in, *xobj)) {
        if (PageListener* listener = markListener(in))
            listener->hiddenContent(in, doc.resolve(xobj->get("OC")));
        return;
    }
    const PdfObject* subtype = doc.resolve(xobj->get("Subtype"));
    if (!subtype || subtype->kind != Name)
        return;
    if (subtype->text == "Image")
        placeImage(in, objNum, *xobj, resources);
    else if (subtype->text == "Form")
        runForm(in, objNum, *xobj, resources, depth);
}

QTransform formMatrix(Interp& in, const PdfObject& form)
{
    const std::vector<double> m = numberArray(in.doc, form.get("Matrix"));
    if (m.size() < 6)
        return in.gs.ctm;
    return QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) * in.gs.ctm;
}

void drawImageJob(Interp& in, int32_t objNum, const QTransform& device)
{
    const ImgJob* job = nullptr;
    if (in.decodedImages && in.device) {
        const auto it = in.decodedImages->find(objNum);
        if (it != in.decodedImages->end() && it->second)
            job = it->second.get();
    }
    // A device that paints later takes the image as it is being decoded:
    // whether it could be is counted then. Inside a mask group the mask
    // depends on it, so there it is waited for.
    if (job && in.device->defersImages() && in.maskDepth == 0) {
        in.deferredImages.push_back(job);
        Mark mark;
        // Whatever the decoded size, the image's pixels map through a finite
        // transformation exactly when this one is finite.
        if (isFiniteTransform(QTransform(1, 0, 0, -1, 0, 1) * device) &&
            beginMark(in, device.mapRect(QRectF(0, 0, 1, 1)), mark)) {
            in.device->drawImageJob(
                PaintParams{deviceTransform(in), std::isnan(in.gs.fillAlpha) ? 0.0 : in.gs.fillAlpha, in.markMode},
                job, in.gs.fillColor);
            endMark(in, mark);
        }
        countUp(in.painted);
        return;
    }
    if (job && in.imageRun)
        in.imageRun->waitFor(job);
    drawDecodedImage(in, job, device);
}

void drawDecodedImage(Interp& in, const ImgJob* job, const QTransform& device)
{
    if (job && (!job->decoded || job->decodedImage.isNull() || !in.device))
        job = nullptr;
    QImage tinted;
    if (job && job->role != ImageRole::ColorImage) {
        tinted = tintMask(job->decodedImage, in.gs.fillColor);
        if (tinted.isNull())
            job = nullptr;
    }
    if (!job) {
        countUp(in.failedImages);
        return;
    }
    const QImage& image = tinted.isNull() ? job->decodedImage : tinted;
    // Pixel rows run downwards; the unit square's y runs upwards, so row 0
    // lands on its top edge.
    const QTransform toUnit(1.0 / image.width(), 0, 0, -1.0 / image.height(), 0, 1);
    const QTransform full = toUnit * device;
    Mark mark;
    if (isFiniteTransform(full) && beginMark(in, device.mapRect(QRectF(0, 0, 1, 1)), mark)) {
        in.device->drawImage(
            PaintParams{toUnit * deviceTransform(in), std::isnan(in.gs.fillAlpha) ? 0.0 : in.gs.fillAlpha, in.markMode},
            image);
        endMark(in, mark);
    }
    countUp(in.painted);
}

PdfObject inlineImageDict(const PdfLexer& lexer)
{
    PdfObject dict;
    dict.kind = Dict;
    PdfLexer reader(*lexer.data, lexer.pos);
    // Real inline images have a dozen keys at most; the bound keeps a BI
    // without ID from reading the rest of the content as its dictionary.
    constexpr size_t kMaxInlineKeys = 64;
    while (dict.keys.size() < kMaxInlineKeys) {
        reader.skipSpace();
        if (reader.pos >= reader.data->size())
            break;
        const uint64_t before = reader.pos;
        PdfObject key = reader.parseObject(false);
        reader.ended = false;
        if (key.kind != Name || reader.pos == before)
            break;
        PdfObject value = reader.parseObject(false);
        reader.ended = false;
        if (value.kind == Keyword || value.kind == Null)
            break;
        dict.keys.push_back(key.text);
        dict.items.push_back(std::move(value));
    }
    return dict;
}

namespace {

// Where an inline image lies in the content, from just after its BI.
struct InlineExtent {
    size_t id = std::string::npos; // the "ID" keyword; npos when there is none
    size_t dataStart = 0;
    size_t dataEnd = 0;            // the white space before "EI"
    size_t after = 0;              // just after "EI"; the content's end without one
    bool ended = false;            // an "EI" was found
};

InlineExtent findInlineImage(const std::string& data, size_t from)
{
    InlineExtent extent;
    extent.after = data.size();
    extent.id = data.find("ID", from);
    if (extent.id == std::string::npos)
        return extent;
    // One white-space byte after ID belongs to the keyword, not the data.
    extent.dataStart = extent.id + 2;
    if (extent.dataStart < data.size() && isPdfSpace(static_cast<unsigned char>(data[extent.dataStart])))
        ++extent.dataStart;
    // The image data is binary and may hold "EI" itself; the real end stands
    // between white space and white space, a delimiter or the end.
    size_t search = extent.id + 2;
    for (;;) {
        const size_t ei = data.find("EI", search);
        if (ei == std::string::npos)
            return extent;
        const bool spaceBefore = isPdfSpace(static_cast<unsigned char>(data[ei - 1]));
        const bool endAfter = ei + 2 >= data.size() || isPdfSpace(static_cast<unsigned char>(data[ei + 2])) ||
                              isDelimiter(static_cast<unsigned char>(data[ei + 2]));
        if (spaceBefore && endAfter) {
            extent.dataEnd = std::max(extent.dataStart, ei - 1);
            extent.after = ei + 2;
            extent.ended = true;
            return extent;
        }
        search = ei + 2;
    }
}

// Inline images abbreviate their keys and the names of their filters; the
// colour-space abbreviations are read by the colour spaces themselves.
const char* const kInlineKeys[][2] = {
    {"BPC", "BitsPerComponent"}, {"CS", "ColorSpace"}, {"D", "Decode"},    {"DP", "DecodeParms"},
    {"F", "Filter"},             {"H", "Height"},      {"IM", "ImageMask"}, {"I", "Interpolate"},
    {"W", "Width"},              {"L", "Length"},
};
const char* const kInlineFilters[][2] = {
    {"AHx", "ASCIIHexDecode"},  {"A85", "ASCII85Decode"}, {"LZW", "LZWDecode"}, {"Fl", "FlateDecode"},
    {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"}, {"DCT", "DCTDecode"},
};

template <size_t N>
void expandName(std::string& name, const char* const (&table)[N][2])
{
    for (const auto& entry : table) {
        if (name == entry[0]) {
            name = entry[1];
            return;
        }
    }
}

// The dictionary between BI and ID, with its keys and filter names spelt out.
PdfObject inlineDictionary(const std::string& text)
{
    PdfObject dict;
    dict.kind = Dict;
    PdfLexer lexer(text);
    for (;;) {
        lexer.skipSpace();
        if (lexer.pos >= text.size())
            break;
        const uint64_t before = lexer.pos;
        PdfObject key = lexer.parseObject(false);
        lexer.ended = false;
        if (lexer.pos == before)
            ++lexer.pos;
        if (key.kind != Name)
            continue;
        PdfObject value = lexer.parseObject(false);
        lexer.ended = false;
        expandName(key.text, kInlineKeys);
        if (key.text == "Filter") {
            if (value.kind == Name)
                expandName(value.text, kInlineFilters);
            for (PdfObject& item : value.items)
                if (item.kind == Name)
                    expandName(item.text, kInlineFilters);
        }
        dict.keys.push_back(std::move(key.text));
        dict.items.push_back(std::move(value));
    }
    return dict;
}

// Decoded inline images a pass keeps for the next placement of the same
// bytes (a Form drawn many times); past this much data nothing more is kept.
constexpr uint64_t kMaxInlineCacheBytes = uint64_t(64) << 20;

// An inline image decoded at width x height at most, as an image XObject's
// job would be: the text and run-length stages are undone here, on the data
// the content holds, and the rest as for any image.
ImgJobPtr decodeInlineImage(Interp& in, const PdfObject& dict, std::string data, const PdfObject* resources,
                            int width, int height)
{
    ImgJobPtr job = makeImageJob(in.doc, &dict, width, height, ImageRole::ColorImage, 0);
    // A colour space named by the resources is found there.
    if (job->role == ImageRole::ColorImage)
        job->colorSpace = makeColorSpace(in.doc, dict.get("ColorSpace"), resources, 0);
    size_t undone = 0;
    for (; undone < job->filters.size(); ++undone) {
        const std::string& name = job->filters[undone];
        std::string out;
        bool ok = true;
        if (name == "ASCIIHexDecode")
            ok = decodeAsciiHex(data, out);
        else if (name == "ASCII85Decode")
            ok = decodeAscii85(data, out);
        else if (name == "RunLengthDecode")
            ok = decodeRunLength(data, out, kInflateLimit);
        else
            break;
        if (!ok)
            return job; // not decoded: counted as an image the preview cannot show
        data.swap(out);
    }
    job->filters.erase(job->filters.begin(), job->filters.begin() + long(undone));
    job->inlineData = std::make_shared<const std::string>(std::move(data));
    if (in.doc->file)
        decodeImageJob(*in.doc->file, *job);
    return job;
}

// The decode size for a placement: its size in pixels plus one, as for
// image XObjects.
int placementPixels(double length)
{
    const double v = std::ceil(length) + 1;
    return v < 2147483647.0 ? static_cast<int>(v) : INT32_MAX;
}

} // namespace

void skipInlineImage(PdfLexer& lexer)
{
    lexer.pos = findInlineImage(*lexer.data, lexer.pos).after;
}

void drawInlineImage(Interp& in, PdfLexer& lexer, const PdfObject* resources)
{
    const std::string& content = *lexer.data;
    const size_t from = lexer.pos;
    const InlineExtent extent = findInlineImage(content, from);
    lexer.pos = extent.after;
    if (extent.id == std::string::npos)
        return;
    countUp(in.images);
    if (!paintsPixels(in)) {
        // Counted as drawn where nothing is painted, as image XObjects are there.
        countUp(in.painted);
        return;
    }
    if (!extent.ended) {
        countUp(in.failedImages);
        return;
    }
    const QTransform device = deviceTransform(in);
    const int width = placementPixels(std::hypot(device.m11(), device.m12()));
    const int height = placementPixels(std::hypot(device.m21(), device.m22()));
    std::string key = content.substr(from, extent.after - from);
    const auto cached = in.inlineImages.find(key);
    if (cached != in.inlineImages.end()) {
        const ImgJob& job = *cached->second;
        // Enough pixels when the earlier decode was at least this large, or at the full resolution.
        if ((job.targetWidth >= width || job.targetWidth >= job.sourceWidth) &&
            (job.targetHeight >= height || job.targetHeight >= job.sourceHeight)) {
            drawDecodedImage(in, &job, device);
            return;
        }
    }
    const PdfObject dict = inlineDictionary(content.substr(from, extent.id - from));
    ImgJobPtr job = decodeInlineImage(in, dict, content.substr(extent.dataStart, extent.dataEnd - extent.dataStart),
                                      resources, width, height);
    drawDecodedImage(in, job.get(), device);
    if (cached != in.inlineImages.end()) {
        cached->second = std::move(job);
    } else if (in.inlineImageBytes + key.size() <= kMaxInlineCacheBytes) {
        in.inlineImageBytes += key.size();
        in.inlineImages.emplace(std::move(key), std::move(job));
    }
}

} // namespace LpPdf
