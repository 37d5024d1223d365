#include "render/RenderFast.h"

#include "pdf/PdfDoc.h"

#include <QFile>
#include <QPainter>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <new>

namespace LpPdf {

namespace {

const char* const kCannotOpen = "打不开文件（可能被占用或已移动）。";
const char* const kNoPdf = "这个文件里没有 PDF 内容（可能是很老的 AI 格式或 EPS），打印软件通常也读不到它。";
const char* const kEncrypted = "文件的 PDF 内容加了密，快速模式读不了，请换「精确」模式。";
const char* const kNoPages = "文件结构损坏（找不到页面）。";
const char* const kZeroPages = "这个文件里一页内容都没有。";
const char* const kNoSize = "这一页的尺寸读不出来。";
const char* const kTooLarge = "像素太大，内存不够。请调小像素再试。";

std::vector<double> readNumberArray(PdfDoc& doc, const PdfObject* obj)
{
    std::vector<double> out;
    const PdfObject* a = doc.resolve(obj);
    if (!a || a->kind != Array)
        return out;
    for (const PdfObject& item : a->items) {
        const PdfObject* v = doc.resolve(&item);
        out.push_back(v && v->kind == Number ? v->number : 0.0);
    }
    return out;
}

long long roundHalfAway(double v)
{
    return static_cast<long long>(std::llround(v));
}

RenderResult renderPage(const std::wstring& path, int pageIndex, int pixels)
{
    RenderResult result;

    PdfFile file;
    if (!openPdfFile(QFile::encodeName(QString::fromStdWString(path)).toStdString(), file)) {
        result.error = QString::fromUtf8(kCannotOpen);
        return result;
    }
    if (!hasPdfHeader(file)) {
        result.error = QString::fromUtf8(kNoPdf);
        return result;
    }

    PdfDoc doc(&file);
    std::string errorText;
    if (!doc.open(errorText)) {
        result.error = QString::fromStdString(errorText);
        return result;
    }
    if (doc.encrypted) {
        result.error = QString::fromUtf8(kEncrypted);
        return result;
    }

    const PdfObject* catalog = doc.getObject(doc.root.refNum);
    const PdfObject* pagesRoot = catalog ? doc.resolve(catalog->get("Pages")) : nullptr;
    if (!pagesRoot || pagesRoot->kind != Dict) {
        result.error = QString::fromUtf8(kNoPages);
        return result;
    }

    std::vector<const PdfObject*> pages;
    std::set<const PdfObject*> visited;
    doc.collectPages(pagesRoot, pages, visited, 0);
    result.pageCount = static_cast<int>(pages.size());
    if (pages.empty()) {
        result.error = QString::fromUtf8(kZeroPages);
        return result;
    }
    if (pageIndex < 0 || pageIndex >= result.pageCount)
        pageIndex = 0;
    const PdfObject* page = pages[static_cast<size_t>(pageIndex)];

    std::vector<double> box = readNumberArray(doc, doc.getInherited(page, "CropBox"));
    if (box.size() < 4)
        box = readNumberArray(doc, doc.getInherited(page, "MediaBox"));
    if (box.size() < 4)
        box = {0, 0, 612, 792};
    const double x0 = std::min(box[0], box[2]);
    const double x1 = std::max(box[0], box[2]);
    const double y0 = std::min(box[1], box[3]);
    const double y1 = std::max(box[1], box[3]);
    result.pageWidthPt = x1 - x0;
    result.pageHeightPt = y1 - y0;
    // NaN and infinite boxes are as unreadable as empty ones.
    if (!(result.pageWidthPt > 0) || !(result.pageHeightPt > 0) ||
        !std::isfinite(result.pageWidthPt) || !std::isfinite(result.pageHeightPt)) {
        result.error = QString::fromUtf8(kNoSize);
        return result;
    }

    const double longSide = std::max(result.pageWidthPt, result.pageHeightPt);
    const double s = pixels / longSide;
    const long long w = std::max(1LL, roundHalfAway(s * result.pageWidthPt));
    const long long h = std::max(1LL, roundHalfAway(s * result.pageHeightPt));
    if (w > 2147483647LL || h > 2147483647LL) {
        result.error = QString::fromUtf8(kTooLarge);
        return result;
    }
    const QTransform baseTransform(s, 0, 0, -s, -s * x0, s * y1);
    (void)baseTransform;

    QImage raster(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) {
        result.error = QString::fromUtf8(kTooLarge);
        return result;
    }
    raster.fill(Qt::white);
    {
        QPainter painter(&raster);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    }
    result.image = raster.convertToFormat(QImage::Format_RGB32);
    if (result.image.isNull()) {
        result.error = QString::fromUtf8(kTooLarge);
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

RenderResult renderFast(const std::wstring& path, int pageIndex, int pixels)
{
    try {
        return renderPage(path, pageIndex, pixels);
    } catch (const std::bad_alloc&) {
        RenderResult result;
        result.error = QString::fromUtf8(kTooLarge);
        return result;
    } catch (...) {
        RenderResult result;
        result.error = QStringLiteral("读这个文件时出错。");
        return result;
    }
}

} // namespace LpPdf
