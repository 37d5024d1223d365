// Tiling patterns: one cell rendered at device resolution, painted as a
// tiled brush through the pattern's matrix and steps.
#include "render/Interp.h"
#include "render/PainterDevice.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace LpPdf {

namespace {

// Past these bounds a pattern shows as the flat grey of unknown colours: a
// cell larger than the page is no texture, and a fill of more tiles than
// this has cells of a few pixels, where a rendered cell shows only noise.
constexpr double kMaxTiles = double(1 << 18);
// Cells whose artwork reaches into more neighbours than this are drawn flat
// too: each neighbour is one more run of the cell's content.
constexpr int kMaxCellCopies = 16;
// Nested patterns (a cell painted with a pattern) are rare; deeper nesting
// is a loop.
constexpr int kMaxPatternDepth = 3;
// Rendered cells kept for later fills with the same pattern at the same scale.
constexpr size_t kMaxCachedCells = 16;
constexpr uint64_t kMaxCachedCellBytes = uint64_t(64) << 20;

// One period of a pattern in pixels: the step rectangle from the corner of
// the pattern's BBox, scaled to the device's resolution along each axis.
struct CellGeometry {
    QRectF box;
    double xStep = 0;
    double yStep = 0;
    int width = 0;
    int height = 0;
    QTransform patternToPixel;
    // How many cells over (and up) the artwork of one cell reaches.
    int reachX = 1;
    int reachY = 1;
};

bool cellGeometry(PdfDoc* doc, const PdfObject& pattern, const QTransform& patternToDevice, CellGeometry& g)
{
    const std::vector<double> box = numberArray(doc, pattern.get("BBox"));
    if (box.size() < 4 || !isFiniteTransform(patternToDevice))
        return false;
    g.box = QRectF(QPointF(box[0], box[1]), QPointF(box[2], box[3])).normalized();
    g.xStep = std::fabs(numberOf(doc, pattern.get("XStep"), 0));
    g.yStep = std::fabs(numberOf(doc, pattern.get("YStep"), 0));
    if (!(g.xStep > 0) || !(g.yStep > 0) || !std::isfinite(g.xStep) || !std::isfinite(g.yStep) ||
        !std::isfinite(g.box.width()) || !std::isfinite(g.box.height()) || g.box.isEmpty())
        return false;
    const QTransform& p = patternToDevice;
    const double w = std::ceil(g.xStep * std::hypot(p.m11(), p.m12()));
    const double h = std::ceil(g.yStep * std::hypot(p.m21(), p.m22()));
    if (!(w >= 1) || !(h >= 1) || w > double(1 << 20) || h > double(1 << 20))
        return false;
    g.width = int(w);
    g.height = int(h);
    const double reachX = std::ceil(g.box.width() / g.xStep - 1e-9);
    const double reachY = std::ceil(g.box.height() / g.yStep - 1e-9);
    if (reachX * reachY > kMaxCellCopies)
        return false;
    g.reachX = std::max(1, int(reachX));
    g.reachY = std::max(1, int(reachY));
    const double kx = g.width / g.xStep, ky = g.height / g.yStep;
    g.patternToPixel = QTransform(kx, 0, 0, ky, -g.box.left() * kx, -g.box.top() * ky);
    return true;
}

// The tiling pattern scn/SCN operands name, with its Matrix; null for other names.
const PdfObject* tilingPattern(PdfDoc* doc, const std::vector<PdfObject>& operands, const PdfObject* resources,
                               QTransform& matrix)
{
    if (operands.empty() || operands.back().kind != Name)
        return nullptr;
    const PdfObject* pattern = resolveObject(doc, namedResource(doc, resources, "Pattern", operands.back().text));
    if (!pattern || pattern->kind != Dict || !pattern->isStream || numberOf(doc, pattern->get("PatternType"), 1) != 1)
        return nullptr;
    const std::vector<double> m = numberArray(doc, pattern->get("Matrix"));
    matrix = m.size() >= 6 ? QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) : QTransform();
    return pattern;
}

// Runs the cell's content once for the cell and once for each neighbour
// whose artwork reaches into it, each clipped to its BBox.
void runCell(Interp& in, const PdfObject& pattern, const std::string& bytes, const CellGeometry& g,
             Device* device)
{
    const PdfObject* resources = pattern.get("Resources");
    for (int j = 0; j < g.reachY; ++j) {
        for (int i = 0; i < g.reachX; ++i) {
            const QTransform base = QTransform::fromTranslate(-i * g.xStep, -j * g.yStep) * g.patternToPixel;
            Interp cell(in.doc, device, base, in.decodedImages);
            cell.oc = in.oc;
            cell.imageRun = in.imageRun;
            cell.forms = in.forms;
            cell.patternDepth = in.patternDepth + 1;
            cell.rasterSize = in.rasterSize;
            // A cell's work counts against the page's budgets, so cells
            // rendered at many scales cannot run past them.
            cell.runCount = in.runCount;
            cell.formBytes = in.formBytes;
            cell.paintedArea = in.paintedArea;
            cell.paintedAreaBudget = in.paintedAreaBudget;
            cell.paintOps = in.paintOps;
            cell.cancel = in.cancel;
            if (device) {
                device->save();
                device->clipRect(base, g.box);
            }
            runContent(cell, bytes, resources, 0);
            if (device)
                device->restore();
            in.runCount = cell.runCount;
            in.formBytes = cell.formBytes;
            in.paintedArea = cell.paintedArea;
            in.paintOps = cell.paintOps;
            if (cell.paintStopped)
                in.paintStopped = true;
            in.limitsHit.add(cell.limitsHit);
        }
    }
}

// An uncoloured pattern's cell is a shape: every pixel takes the colour, keeping its coverage.
void recolour(QImage& cell, const QColor& colour)
{
    const QRgb rgb = colour.rgb();
    for (int y = 0; y < cell.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(cell.scanLine(y));
        for (int x = 0; x < cell.width(); ++x)
            line[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), qAlpha(line[x])));
    }
}

QImage renderCell(Interp& in, const TilingUse& use, const CellGeometry& g)
{
    std::string bytes;
    if (!in.doc->decodeStream(*use.pattern, bytes) && bytes.empty())
        return QImage();
    QImage cell(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    if (cell.isNull())
        return QImage();
    cell.fill(Qt::transparent);
    {
        PainterDevice device(cell, in.imageRun);
        runCell(in, *use.pattern, bytes, g, &device);
    }
    if (numberOf(in.doc, use.pattern->get("PaintType"), 1) == 2)
        recolour(cell, use.colour);
    return cell;
}

bool sameScale(const QTransform& a, const QTransform& b)
{
    return a.m11() == b.m11() && a.m12() == b.m12() && a.m21() == b.m21() && a.m22() == b.m22();
}

const QImage* cachedCell(Interp& in, const TilingUse& use, const QTransform& patternToDevice, const CellGeometry& g)
{
    const QRgb colour = use.colour.rgba();
    for (const TileCell& c : in.tileCells) {
        if (c.pattern == use.pattern && c.colour == colour && sameScale(c.patternToDevice, patternToDevice))
            return &c.image;
    }
    QImage image = renderCell(in, use, g);
    if (image.isNull())
        return nullptr;
    uint64_t bytes = uint64_t(image.sizeInBytes());
    for (const TileCell& c : in.tileCells)
        bytes += uint64_t(c.image.sizeInBytes());
    while (!in.tileCells.empty() && (in.tileCells.size() >= kMaxCachedCells || bytes > kMaxCachedCellBytes)) {
        bytes -= uint64_t(in.tileCells.front().image.sizeInBytes());
        in.tileCells.erase(in.tileCells.begin());
    }
    in.tileCells.push_back(TileCell{use.pattern, patternToDevice, colour, std::move(image)});
    return &in.tileCells.back().image;
}

} // namespace

TilingUse tilingUse(Interp& in, const CS& space, const std::vector<PdfObject>& operands,
                    const PdfObject* resources, QTransform& matrix)
{
    TilingUse use;
    use.pattern = tilingPattern(in.doc, operands, resources, matrix);
    // An uncoloured pattern paints in the colour given before its name, in
    // the space under the pattern space.
    if (use.pattern && space.base)
        use.colour = colorFromOperands(in.doc, *space.base, operands, resources);
    return use;
}

bool tilingBrush(Interp& in, const TilingUse& use, const QTransform& patternSpace, const QTransform& drawDevice,
                 const QRectF& deviceArea, QBrush& brush)
{
    if (!use.pattern || in.patternDepth >= kMaxPatternDepth || !in.device)
        return false;
    const QTransform patternToDevice = patternSpace * in.baseTransform;
    CellGeometry g;
    if (!cellGeometry(in.doc, *use.pattern, patternToDevice, g))
        return false;
    // Under a soft mask the painter's device is a layer, often smaller than the page.
    const QSize page = in.rasterSize.isValid() ? in.rasterSize : in.device->targetSize();
    if (g.width > page.width() || g.height > page.height())
        return false;
    const QRectF area = deviceArea & QRectF(in.device->clipBounds());
    const double cellArea = std::fabs(patternToDevice.determinant()) * g.xStep * g.yStep;
    if (!(cellArea > 0) || area.width() * area.height() / cellArea > kMaxTiles)
        return false;
    bool invertible = false;
    const QTransform deviceToDraw = drawDevice.inverted(&invertible);
    if (!invertible)
        return false;
    const QImage* cell = cachedCell(in, use, patternToDevice, g);
    if (!cell)
        return false;
    brush = QBrush(*cell);
    brush.setTransform(g.patternToPixel.inverted() * patternToDevice * deviceToDraw);
    return true;
}

void collectTilingImages(Interp& in, const std::vector<PdfObject>& operands, const PdfObject* resources)
{
    QTransform matrix;
    const PdfObject* pattern = tilingPattern(in.doc, operands, resources, matrix);
    if (!pattern || !in.collectOnly || in.patternDepth >= kMaxPatternDepth)
        return;
    // The first placement sizes the images; patterns are set again and again.
    if (!in.collectedPatterns.insert(pattern).second)
        return;
    CellGeometry g;
    if (!cellGeometry(in.doc, *pattern, matrix * in.gs.patternBase * in.baseTransform, g))
        return;
    std::string bytes;
    if (!in.doc->decodeStream(*pattern, bytes) && bytes.empty())
        return;
    runCell(in, *pattern, bytes, g, in.device);
}

} // namespace LpPdf
