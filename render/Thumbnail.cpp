#include "render/Thumbnail.h"

#include "pdf/PdfDoc.h"
#include "pdf/PdfFileWide.h"
#include "pdf/PdfXmp.h"

#include <QBuffer>
#include <QByteArray>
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

// The page is looked for in a picture of more than it at sizes from the
// largest that fits down to this share of it, each a step smaller; below a
// few cells a page matches anything. Some place of some picture fits most
// pages fairly well (on the shared corpus a third of all pages matched other
// files' pictures above kThumbnailMinSimilarity), so a search gives only the
// verdict "same", and only above its own, higher bar; below it the page may
// simply be pictured too small to find, which is no verdict.
constexpr double kMinSearchedSize = 0.3;
constexpr double kSearchedSizeStep = 0.9;
constexpr int kMinSearchedCells = 4;
constexpr double kSearchedMinSimilarity = 0.8;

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

bool isInk(QRgb p)
{
    return 255 - std::min({qRed(p), qGreen(p), qBlue(p)}) > kInkLevel;
}

// A cell's value from its ink pixels, darkness and pixel count, for cells of
// an area iw x ih cut into gw x gh.
uint8_t cellValue(uint64_t ink, uint64_t darkness, uint64_t total, int iw, int ih, int gw, int gh)
{
    const double minInk = std::max(1.0, std::min(double(iw) / gw, double(ih) / gh) * kInkedCellSide);
    if (total == 0 || double(ink) < minInk)
        return 0;
    const uint64_t step = darkness * kInkSteps / (total * 256);
    return uint8_t(1 + std::min<uint64_t>(step, kInkSteps - 1));
}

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
            if (isInk(p))
                ++ink[cell];
            darkness[cell] += 255 - qGray(p);
        }
    }
    for (size_t i = 0; i < grid.cells.size(); ++i)
        grid.cells[i] = cellValue(ink[i], darkness[i], total[i], iw, ih, gw, gh);
    return grid;
}

// Ink pixels and darkness of the picture summed from its top left corner,
// so that the cells of any area of it take four lookups each.
struct InkSums {
    int w = 0, h = 0;
    std::vector<uint32_t> ink;
    std::vector<uint64_t> darkness;
    size_t at(int x, int y) const { return size_t(y) * (w + 1) + x; }

    explicit InkSums(const QImage& source)
    {
        const QImage image = source.convertToFormat(QImage::Format_RGB32);
        w = image.width();
        h = image.height();
        ink.assign(size_t(w + 1) * (h + 1), 0);
        darkness.assign(ink.size(), 0);
        for (int y = 0; y < h; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            uint32_t rowInk = 0;
            uint64_t rowDark = 0;
            for (int x = 0; x < w; ++x) {
                rowInk += isInk(row[x]) ? 1 : 0;
                rowDark += uint64_t(255 - qGray(row[x]));
                ink[at(x + 1, y + 1)] = ink[at(x + 1, y)] + rowInk;
                darkness[at(x + 1, y + 1)] = darkness[at(x + 1, y)] + rowDark;
            }
        }
    }

    template <typename T>
    static T sum(const std::vector<T>& v, const InkSums& s, int x0, int y0, int x1, int y1)
    {
        return v[s.at(x1, y1)] - v[s.at(x0, y1)] - v[s.at(x1, y0)] + v[s.at(x0, y0)];
    }

    // The same grid as inkGrid gives for area.
    Grid grid(QRect area, int gw, int gh) const
    {
        Grid g;
        g.w = gw;
        g.h = gh;
        g.cells.assign(size_t(gw) * gh, 0);
        const int iw = area.width();
        const int ih = area.height();
        // The first pixel of cell i is the first x with x * cells / side >= i.
        const auto edge = [](int i, int side, int cells) { return int((int64_t(i) * side + cells - 1) / cells); };
        for (int cy = 0; cy < gh; ++cy) {
            const int y0 = area.top() + edge(cy, ih, gh), y1 = area.top() + edge(cy + 1, ih, gh);
            for (int cx = 0; cx < gw; ++cx) {
                const int x0 = area.left() + edge(cx, iw, gw), x1 = area.left() + edge(cx + 1, iw, gw);
                const uint64_t total = uint64_t(x1 - x0) * uint64_t(y1 - y0);
                g.cells[size_t(cy) * gw + cx] = cellValue(sum(ink, *this, x0, y0, x1, y1),
                                                          sum(darkness, *this, x0, y0, x1, y1), total, iw, ih, gw, gh);
            }
        }
        return g;
    }
};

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

// How well two grids of the same size agree: the share of inked cells on
// both sides that find their match. With ourSideOnly only the page's inked
// cells count (the picture's text, which the page does not draw, is no
// difference). -1 when the side that counts has no ink but the other has.
double gridSimilarity(const Grid& ours, const Grid& theirs, bool ourSideOnly)
{
    int oursInked = 0, theirsInked = 0;
    const int oursMatched = matchedCells(ours, theirs, oursInked);
    if (ourSideOnly)
        return oursInked == 0 ? -1 : double(oursMatched) / oursInked;
    const int matched = oursMatched + matchedCells(theirs, ours, theirsInked);
    // Two blank pictures agree.
    if (oursInked + theirsInked == 0)
        return 1;
    return double(matched) / (oursInked + theirsInked);
}

// The page seen somewhere inside a picture of more than it (several
// artboards, or art beyond the artboard): the best agreement over the
// page's possible sizes and places in the picture, or -1 below the bar.
double searchedSimilarity(const QImage& page, const QImage& picture, bool ourSideOnly)
{
    const InkSums sums(picture);
    const double cell = double(std::max(picture.width(), picture.height())) / kGridCells;
    const double fit = std::min(double(picture.width()) / page.width(), double(picture.height()) / page.height());
    double best = -1;
    for (double f = 1.0; f >= kMinSearchedSize; f *= kSearchedSizeStep) {
        const int w = int(std::lround(page.width() * fit * f));
        const int h = int(std::lround(page.height() * fit * f));
        const int gw = int(std::lround(w / cell));
        const int gh = int(std::lround(h / cell));
        if (gw < kMinSearchedCells || gh < kMinSearchedCells)
            break;
        const Grid ours = inkGrid(page, page.rect(), gw, gh);
        // A blank page would fit any blank spot: it says nothing.
        if (!ours.hasInk())
            continue;
        const int step = std::max(1, int(cell));
        for (int y = 0; y + h <= picture.height(); y += step)
            for (int x = 0; x + w <= picture.width(); x += step)
                best = std::max(best, gridSimilarity(ours, sums.grid(QRect(x, y, w, h), gw, gh), ourSideOnly));
    }
    return best >= kSearchedMinSimilarity ? best : -1;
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
        if (!openPdfFile(path, file) || !hasPdfHeader(file))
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

double thumbnailSimilarity(const QImage& page, bool textOnly, const Thumbnail& thumbnail, bool textMissing)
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
    if (thumbnail.region.isEmpty() && !textOnly)
        return searchedSimilarity(page, picture, textMissing);
    const QRect pixels = QRectF(thumbnail.region.x() * page.width(), thumbnail.region.y() * page.height(),
                                thumbnail.region.width() * page.width(), thumbnail.region.height() * page.height())
                             .toAlignedRect()
                             .intersected(page.rect());
    if (thumbnail.region.isEmpty() || pixels.isEmpty())
        return -1;
    return gridSimilarity(inkGrid(page, pixels, gw, gh), theirs, textMissing);
}

} // namespace LpPdf
