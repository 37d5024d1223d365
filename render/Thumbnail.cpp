#include "render/Thumbnail.h"

#include "pdf/PdfDoc.h"
#include "pdf/PdfXmp.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cmath>
#include <new>
#include <set>
#include <vector>

namespace LpPdf {

namespace {

// The thumbnail's long side is cut into this many cells: 8 pixels each for
// Illustrator's 256, coarse enough that JPEG noise and anti-aliasing stay
// inside a cell; matches are looked for one cell around, for shifts.
constexpr int kGridCells = 32;
// A pixel is ink when one channel lies this far below white: JPEG noise on a
// white page stays well under it, the palest tints designers use exceed it.
constexpr int kInkLevel = 48;
// A cell holds ink when it has as many ink pixels as this share of its
// side: a hairline, one pixel wide at any resolution, counts where it
// crosses a cell of a large page as of the thumbnail; a few stray pixels do
// not.
constexpr double kInkedCellSide = 0.5;
// Inked cells are told apart by how dark they are on average, in this many
// steps: a solid fill and a hairline in the same place are not the same
// artwork, while the fast preview's approximate colours stay within a step.
constexpr int kInkSteps = 4;

// Illustrator rounds the picture's short side and measures art with its
// strokes, so its proportions stray from the box by a few pixels.
constexpr double kSideSlackPixels = 3;
constexpr double kSideSlackShare = 0.05;

// One value per cell: 0 without ink, else 1 to kInkSteps by darkness.
struct Grid {
    int w = 0, h = 0;
    std::vector<uint8_t> cells;
    uint8_t at(int x, int y) const { return cells[size_t(y) * w + x]; }
    bool hasInk() const
    {
        return std::any_of(cells.begin(), cells.end(), [](uint8_t v) { return v > 0; });
    }
};

// The cells of area (inside image) on a gw x gh grid.
Grid inkGrid(const QImage& source, QRect area, int gw, int gh)
{
    // Pages arrive as RGB32 already, so this is no copy.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    Grid grid;
    grid.w = gw;
    grid.h = gh;
    grid.cells.assign(size_t(gw) * gh, 0);
    std::vector<uint32_t> ink(grid.cells.size(), 0), total(grid.cells.size(), 0);
    std::vector<uint64_t> darkness(grid.cells.size(), 0);
    const int iw = area.width();
    const int ih = area.height();
    std::vector<int> cellOfX(static_cast<size_t>(iw));
    for (int x = 0; x < iw; ++x)
        cellOfX[size_t(x)] = int(int64_t(x) * gw / iw);
    for (int y = 0; y < ih; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(area.top() + y)) + area.left();
        const size_t rowCell = size_t(int64_t(y) * gh / ih) * gw;
        for (int x = 0; x < iw; ++x) {
            const QRgb p = row[x];
            const size_t cell = rowCell + cellOfX[size_t(x)];
            ++total[cell];
            if (255 - std::min({qRed(p), qGreen(p), qBlue(p)}) > kInkLevel)
                ++ink[cell];
            darkness[cell] += 255 - qGray(p);
        }
    }
    const double minInk = std::max(1.0, std::min(double(iw) / gw, double(ih) / gh) * kInkedCellSide);
    for (size_t i = 0; i < grid.cells.size(); ++i) {
        if (total[i] == 0 || ink[i] < minInk)
            continue;
        const uint64_t step = darkness[i] * kInkSteps / (uint64_t(total[i]) * 256);
        grid.cells[i] = uint8_t(1 + std::min<uint64_t>(step, kInkSteps - 1));
    }
    return grid;
}

// Inked cells of a that find a cell of the same darkness in b within one
// cell; inked receives the number of inked cells of a.
int matchedCells(const Grid& a, const Grid& b, int& inked)
{
    int matched = 0;
    inked = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const uint8_t v = a.at(x, y);
            if (v == 0)
                continue;
            ++inked;
            bool near = false;
            for (int ny = std::max(0, y - 1); ny <= std::min(b.h - 1, y + 1) && !near; ++ny)
                for (int nx = std::max(0, x - 1); nx <= std::min(b.w - 1, x + 1) && !near; ++nx)
                    near = b.at(nx, ny) == v;
            matched += near;
        }
    return matched;
}

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool usable() const { return width() > 0 && height() > 0 && std::isfinite(width()) && std::isfinite(height()); }
};

Box boxOf(const std::vector<double>& v)
{
    Box b;
    if (v.size() >= 4) {
        b.x0 = std::min(v[0], v[2]);
        b.x1 = std::max(v[0], v[2]);
        b.y0 = std::min(v[1], v[3]);
        b.y1 = std::max(v[1], v[3]);
    }
    return b;
}

// True when a box drawn with the picture's long side has the picture's size.
bool sameProportions(const Box& box, QSize picture)
{
    const double longSide = std::max(picture.width(), picture.height());
    const double scale = longSide / std::max(box.width(), box.height());
    const auto near = [](double expected, int actual) {
        return std::abs(expected - actual) <= std::max(kSideSlackPixels, actual * kSideSlackShare);
    };
    return near(box.width() * scale, picture.width()) && near(box.height() * scale, picture.height());
}

// The page's box as the fast renderer chooses it, and its ArtBox inside it;
// the region is the first of the two with the picture's proportions.
QRectF pictureRegion(PdfDoc& doc, QSize picture)
{
    const PdfObject* catalog = doc.getObject(doc.root.refNum);
    const PdfObject* pagesRoot = catalog && catalog->kind == Dict ? doc.resolve(catalog->get("Pages")) : nullptr;
    std::vector<const PdfObject*> pages;
    std::set<const PdfObject*> visited;
    doc.collectPages(pagesRoot, pages, visited, 0);
    // With several artboards the picture may show them all, laid out side
    // by side, and still happen to have page 1's proportions (ai-0098).
    if (pages.size() != 1)
        return QRectF();
    const PdfObject* page = pages.front();
    Box pageBox = boxOf(numberArray(&doc, doc.getInherited(page, "CropBox")));
    if (!pageBox.usable())
        pageBox = boxOf(numberArray(&doc, doc.getInherited(page, "MediaBox")));
    if (!pageBox.usable())
        pageBox = boxOf({0, 0, 612, 792});
    Box art = boxOf(numberArray(&doc, page->get("ArtBox")));
    art.x0 = std::max(art.x0, pageBox.x0);
    art.y0 = std::max(art.y0, pageBox.y0);
    art.x1 = std::min(art.x1, pageBox.x1);
    art.y1 = std::min(art.y1, pageBox.y1);
    for (const Box& box : {art, pageBox}) {
        if (!box.usable() || !sameProportions(box, picture))
            continue;
        return QRectF((box.x0 - pageBox.x0) / pageBox.width(), (pageBox.y1 - box.y1) / pageBox.height(),
                      box.width() / pageBox.width(), box.height() / pageBox.height());
    }
    return QRectF();
}

} // namespace

QImage decodeThumbnail(const std::string& jpeg)
{
    QByteArray bytes = QByteArray::fromRawData(jpeg.data(), int(std::min<size_t>(jpeg.size(), kMaxThumbnailBytes)));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // The header's size is checked before decoding: a few bytes can claim a
    // picture of gigabytes.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1 || size.width() > kMaxThumbnailSide ||
        size.height() > kMaxThumbnailSide)
        return QImage();
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return QImage();
    return image.convertToFormat(QImage::Format_RGB32);
}

Thumbnail readThumbnail(const std::wstring& path)
{
    Thumbnail result;
    try {
        PdfFile file;
        if (!openPdfFile(QFile::encodeName(QString::fromStdWString(path)).toStdString(), file) ||
            !hasPdfHeader(file))
            return result;
        PdfDoc doc(&file);
        std::string errorText;
        if (!doc.open(errorText) || doc.encrypted)
            return result;
        XmpThumbnail xmp;
        if (!readXmpThumbnail(doc, xmp))
            return result;
        result.image = decodeThumbnail(xmp.jpeg);
        if (!result.image.isNull())
            result.region = pictureRegion(doc, result.image.size());
    } catch (...) {
        // Out of memory or anything else: the render goes on without it.
        return Thumbnail();
    }
    return result;
}

double thumbnailSimilarity(const QImage& page, bool textOnly, const Thumbnail& thumbnail)
{
    const QImage& picture = thumbnail.image;
    if (page.isNull() || picture.isNull())
        return -1;
    const int longSide = std::max(picture.width(), picture.height());
    const int gw = std::max(1, (picture.width() * kGridCells + longSide / 2) / longSide);
    const int gh = std::max(1, (picture.height() * kGridCells + longSide / 2) / longSide);
    const Grid theirs = inkGrid(picture, picture.rect(), gw, gh);
    if (textOnly && theirs.hasInk())
        return 0;
    const QRect pixels = QRectF(thumbnail.region.x() * page.width(), thumbnail.region.y() * page.height(),
                                thumbnail.region.width() * page.width(), thumbnail.region.height() * page.height())
                             .toAlignedRect()
                             .intersected(page.rect());
    if (thumbnail.region.isEmpty() || pixels.isEmpty())
        return -1;
    const Grid ours = inkGrid(page, pixels, gw, gh);
    int oursInked = 0, theirsInked = 0;
    const int matched = matchedCells(ours, theirs, oursInked) + matchedCells(theirs, ours, theirsInked);
    // Two blank pictures agree.
    if (oursInked + theirsInked == 0)
        return 1;
    return double(matched) / (oursInked + theirsInked);
}

} // namespace LpPdf
