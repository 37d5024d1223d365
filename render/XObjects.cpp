// Do for Form and Image XObjects, and skipping inline images.
#include "render/Interp.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>

namespace LpPdf {

namespace {

void placeImage(Interp& in, int32_t objNum, const PdfObject& image)
{
    countUp(in.images);
    const QTransform m = deviceTransform(in);
    if (!in.collectOnly) {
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
    if (!in.imageSizes || objNum == 0)
        return;
    // The image fills the unit square: its sides are the images of the unit vectors.
    const double sx = std::sqrt(m.m11() * m.m11() + m.m12() * m.m12());
    const double sy = std::sqrt(m.m21() * m.m21() + m.m22() * m.m22());
    const size_t seen = in.imageSizes->size();
    auto [it, first] = in.imageSizes->try_emplace(objNum);
    ImgSize& size = it->second;
    if (first)
        size.firstUse = seen;
    size.width = std::max(size.width, sx);
    size.height = std::max(size.height, sy);
}

void runForm(Interp& in, const PdfObject& form, const PdfObject* resources, int depth)
{
    if (in.formBytes >= kMaxFormBytesPerPass) {
        in.limitsHit.add(PageLimit::FormBytes);
        return;
    }
    std::string bytes;
    // Decoded no further than the budget allows, so one huge Form costs no
    // more memory than the budget either.
    if (!in.doc->decodeStream(form, bytes, kMaxFormBytesPerPass - in.formBytes) && bytes.empty())
        return;
    in.formBytes += bytes.size();
    if (in.formBytes > kMaxFormBytesPerPass) {
        in.limitsHit.add(PageLimit::FormBytes);
        return;
    }

    pushState(in);
    in.gs.ctm = formMatrix(in, form);
    in.gs.patternBase = in.gs.ctm;
    const std::vector<double> box = numberArray(in.doc, form.get("BBox"));
    if (box.size() >= 4 && paintsPixels(in)) {
        const QRectF rect(std::min(box[0], box[2]), std::min(box[1], box[3]), std::fabs(box[2] - box[0]),
                          std::fabs(box[3] - box[1]));
        const QTransform device = deviceTransform(in);
        if (isFiniteTransform(device) && std::isfinite(rect.x()) && std::isfinite(rect.y()) &&
            std::isfinite(rect.width()) && std::isfinite(rect.height())) {
            in.painter->setTransform(device);
            in.painter->setClipRect(rect, Qt::IntersectClip);
        } else {
            // As with clip paths: a box that cannot be placed shows nothing.
            in.painter->resetTransform();
            in.painter->setClipRect(QRectF(), Qt::IntersectClip);
        }
    }
    const PdfObject* own = form.get("Resources");
    if (!paintGroup(in, form, bytes, own ? own : resources, depth))
        runContent(in, bytes, own ? own : resources, depth + 1);
    popState(in);
}

// A stencil mask's coverage bytes become the alpha of the current fill colour.
QImage tintMask(const QImage& coverage, const QColor& color)
{
    const QImage mask =
        coverage.format() == QImage::Format_Alpha8 ? coverage : coverage.convertToFormat(QImage::Format_Alpha8);
    QImage out(mask.size(), QImage::Format_ARGB32);
    if (out.isNull() || mask.isNull())
        return QImage();
    const QRgb rgb = color.rgb() & 0x00FFFFFFu;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* src = mask.constScanLine(y);
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            dst[x] = rgb | (QRgb(src[x]) << 24);
    }
    return out;
}

} // namespace

void doXObject(Interp& in, const std::string& name, const PdfObject* resources, int depth)
{
    PdfDoc& doc = *in.doc;
    const PdfObject* entry = namedResource(&doc, resources, "XObject", name);
    if (!entry)
        return;
    const int32_t objNum = entry->kind == Ref ? entry->refNum : 0;
    const PdfObject* xobj = doc.resolve(entry);
    if (!xobj || xobj->kind != Dict || !isXObjectVisible(in, *xobj))
        return;
    const PdfObject* subtype = doc.resolve(xobj->get("Subtype"));
    if (!subtype || subtype->kind != Name)
        return;
    if (subtype->text == "Image")
        placeImage(in, objNum, *xobj);
    else if (subtype->text == "Form")
        runForm(in, *xobj, resources, depth);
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
    if (in.decodedImages && in.painter) {
        const auto it = in.decodedImages->find(objNum);
        if (it != in.decodedImages->end() && it->second) {
            if (in.imageRun)
                in.imageRun->waitFor(it->second.get());
            if (it->second->decoded && !it->second->decodedImage.isNull())
                job = it->second.get();
        }
    }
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
        in.painter->setTransform(toUnit * deviceTransform(in));
        in.painter->setOpacity(std::isnan(in.gs.fillAlpha) ? 0.0 : in.gs.fillAlpha);
        in.painter->drawImage(QPointF(0, 0), image);
        in.painter->setOpacity(1.0);
        endMark(in, mark);
    }
    countUp(in.painted);
}

void skipInlineImage(PdfLexer& lexer)
{
    const std::string& data = *lexer.data;
    const size_t id = data.find("ID", lexer.pos);
    if (id == std::string::npos) {
        lexer.pos = data.size();
        return;
    }
    // The image data is binary and may hold "EI" itself; the real end stands
    // between white space and white space, a delimiter or the end.
    size_t from = id + 2;
    for (;;) {
        const size_t ei = data.find("EI", from);
        if (ei == std::string::npos)
            break;
        const bool spaceBefore = isPdfSpace(static_cast<unsigned char>(data[ei - 1]));
        const bool endAfter = ei + 2 >= data.size() || isPdfSpace(static_cast<unsigned char>(data[ei + 2])) ||
                              isDelimiter(static_cast<unsigned char>(data[ei + 2]));
        if (spaceBefore && endAfter) {
            lexer.pos = ei + 2;
            return;
        }
        from = ei + 2;
    }
    lexer.pos = data.size();
}

} // namespace LpPdf
