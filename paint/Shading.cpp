#include "paint/Shading.h"

#include "paint/ColorSpace.h"
#include "paint/Function.h"

#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace LpPdf {

namespace {

// Gradients are not drawn; what cannot be given its flat colour (tiling
// patterns, mesh shadings without a function, broken entries) shows this grey.
const QColor kUnknownGrey(160, 160, 160, 255);
// Outputs a shading's function writes into: one per colour component.
constexpr int kShadingOutputs = kMaxColorComponents;

// The mean of a mesh's vertex colours (one parametric value under a
// Function); false when it has no vertex.
bool meshMean(PdfDoc* doc, const PdfObject& dict, int type, double* mean);

} // namespace

QColor shadingColor(PdfDoc* doc, const PdfObject* shading)
{
    const PdfObject* dict = resolveObject(doc, shading);
    if (!dict || dict->kind != Dict)
        return kUnknownGrey;
    const CSPtr cs = makeColorSpace(doc, dict->get("ColorSpace"), nullptr, 0);
    const FuncPtr f = makeFunction(doc, dict->get("Function"), 0);
    const int type = toInt32(numberOf(doc, dict->get("ShadingType"), 0));
    if (type >= 4 && type <= 7) {
        // A mesh's colours live in its vertices: it shows their mean.
        double mean[kMaxColorComponents] = {};
        if (!meshMean(doc, *dict, type, mean))
            return kUnknownGrey;
        if (!dict->get("Function"))
            return toColor(*cs, mean);
        if (!f)
            return kUnknownGrey;
        const double inputs[2] = {mean[0], mean[0]};
        double outputs[kShadingOutputs] = {};
        evalFunction(*f, inputs, 1, outputs, kShadingOutputs);
        return toColor(*cs, outputs);
    }
    if (!f)
        return kUnknownGrey;
    double t = 0.5;
    const std::vector<double> domain = numberArray(doc, dict->get("Domain"));
    if (domain.size() >= 2)
        t = (domain[0] + domain[1]) / 2;
    const double inputs[2] = {t, t};
    double outputs[kShadingOutputs] = {};
    evalFunction(*f, inputs, 1, outputs, kShadingOutputs);
    return toColor(*cs, outputs);
}

const PdfObject* patternShading(PdfDoc* doc, const std::vector<PdfObject>& operands, const PdfObject* resources,
                               QTransform& matrix)
{
    if (operands.empty() || operands.back().kind != Name)
        return nullptr;
    const PdfObject* pattern = resolveObject(doc, namedResource(doc, resources, "Pattern", operands.back().text));
    if (!pattern || pattern->kind != Dict || numberOf(doc, pattern->get("PatternType"), 1) != 2)
        return nullptr;
    const std::vector<double> m = numberArray(doc, pattern->get("Matrix"));
    matrix = m.size() >= 6 ? QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) : QTransform();
    return resolveObject(doc, pattern->get("Shading"));
}

QColor patternColor(PdfDoc* doc, const std::vector<PdfObject>& operands, const PdfObject* resources)
{
    if (operands.empty() || operands.back().kind != Name)
        return kUnknownGrey;
    const PdfObject* pattern = resolveObject(doc, namedResource(doc, resources, "Pattern", operands.back().text));
    if (!pattern || pattern->kind != Dict)
        return kUnknownGrey;
    if (numberOf(doc, pattern->get("PatternType"), 1) != 2)
        return kUnknownGrey;
    return shadingColor(doc, pattern->get("Shading"));
}

namespace {

constexpr double kPi = 3.14159265358979323846;
// Steps of the polygons that stand for circle arcs: at 64 per half turn the
// polygon strays less than a thousandth of the radius.
constexpr int kArcSteps = 64;
// Triangles and patches read from one mesh at most; real meshes hold a few
// thousand, and each piece costs a subpath in the area.
constexpr size_t kMaxMeshPieces = size_t(1) << 20;
constexpr int kMaxClippedElements = 4096;
// Relative slack below which a radial shading's circles count as touching.
constexpr double kTouchTolerance = 1e-6;

QPainterPath rectPath(const QRectF& r)
{
    QPainterPath path;
    path.addRect(r);
    return path;
}

// How far a point must be from `from` to lie outside bounds whatever the
// direction: far ends of unbounded parts are placed this far away.
double reach(const QRectF& bounds, const QPointF& from)
{
    const double dx = std::max(std::fabs(from.x() - bounds.left()), std::fabs(from.x() - bounds.right()));
    const double dy = std::max(std::fabs(from.y() - bounds.top()), std::fabs(from.y() - bounds.bottom()));
    return 2 * std::hypot(dx, dy) + 1;
}

QPainterPath polygonPath(const QPolygonF& polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

// The part of a convex polygon inside box. A painter rasterises the whole of
// what it fills before the clip cuts it, so an extended shading left at its
// full reach costs a page's worth of work however small the clip.
QPolygonF clippedToBox(const QPolygonF& polygon, const QRectF& box)
{
    // How far inside each of the four sides a point lies.
    const auto inside = [&box](int side, const QPointF& p) {
        switch (side) {
        case 0: return p.x() - box.left();
        case 1: return box.right() - p.x();
        case 2: return p.y() - box.top();
        default: return box.bottom() - p.y();
        }
    };
    QPolygonF out = polygon;
    for (int side = 0; side < 4 && !out.isEmpty(); ++side) {
        QPolygonF kept;
        for (int i = 0; i < out.size(); ++i) {
            const QPointF& a = out[i];
            const QPointF& b = out[(i + 1) % out.size()];
            const double da = inside(side, a), db = inside(side, b);
            if (da >= 0)
                kept << a;
            if ((da >= 0) != (db >= 0))
                kept << a + (b - a) * (da / (da - db));
        }
        out = kept;
    }
    return out;
}

// Between the lines through the two ends, across the ends where extended.
QPainterPath axialArea(const std::vector<double>& coords, bool extend0, bool extend1, const QRectF& bounds)
{
    const QPointF p0(coords[0], coords[1]), p1(coords[2], coords[3]);
    const QPointF d = p1 - p0;
    const double length = std::hypot(d.x(), d.y());
    if (!(length > 0) || !std::isfinite(length))
        return QPainterPath(); // no direction: nothing is painted
    const QPointF u = d / length, n(-u.y(), u.x());
    const double far = reach(bounds, p0) + length;
    const QPointF a = extend0 ? p0 - u * far : p0;
    const QPointF b = extend1 ? p1 + u * far : p1;
    const QPolygonF band = clippedToBox(QPolygonF({a + n * far, b + n * far, b - n * far, a - n * far}), bounds);
    return band.size() >= 3 ? polygonPath(band) : QPainterPath();
}

// The circles of a radial shading sweep out the hull of the two end circles
// (ends extended: as far as the radius stays positive, or without end).
QPainterPath radialArea(const std::vector<double>& coords, bool extend0, bool extend1, const QRectF& bounds)
{
    const QPointF c0(coords[0], coords[1]), c1(coords[3], coords[4]);
    const double r0 = std::max(0.0, coords[2]), r1 = std::max(0.0, coords[5]);
    const QPointF dc = c1 - c0;
    const double dr = r1 - r0, d = std::hypot(dc.x(), dc.y());
    const auto center = [&](double t) { return c0 + dc * t; };
    const auto radius = [&](double t) { return r0 + dr * t; };
    double tLo = 0, tHi = 1;
    bool openLo = false, openHi = false;
    if (extend0) {
        if (dr > 0)
            tLo = -r0 / dr; // shrinks to a point going back
        else
            openLo = true;
    }
    if (extend1) {
        if (dr < 0)
            tHi = -r0 / dr;
        else
            openHi = true;
    }
    const auto disc = [&](double t) {
        QPainterPath path;
        path.addEllipse(center(t), radius(t), radius(t));
        return path;
    };
    // Circles that touch inside each other (common: a focus on the rim of the
    // outer circle) count as nested; their tangents would have no direction.
    if (d <= std::fabs(dr) * (1 + kTouchTolerance)) {
        // One circle holds the other: the larger one, or everything when the
        // circles grow without end.
        if (d == 0 && dr == 0)
            return r0 > 0 ? disc(0) : QPainterPath();
        if (openLo || openHi)
            return rectPath(bounds);
        return radius(tHi) >= radius(tLo) ? disc(tHi) : disc(tLo);
    }
    // Both outer tangents touch every circle of the family at the same angles.
    const QPointF e = dc / d, ep(-e.y(), e.x());
    const double cosA = -dr / d, sinA = std::sqrt(std::max(0.0, 1 - cosA * cosA));
    const QPointF nPlus = e * cosA + ep * sinA, nMinus = e * cosA - ep * sinA;
    const auto unit = [](const QPointF& v) {
        const double l = std::hypot(v.x(), v.y());
        return l > 0 ? v / l : v;
    };
    const QPointF wPlus = unit(dc + nPlus * dr), wMinus = unit(dc + nMinus * dr);
    const double far = reach(bounds, c0) + d + r0 + r1;
    const double phi = std::atan2(e.y(), e.x()), alpha = std::atan2(sinA, cosA);
    const auto arc = [&](QPolygonF& poly, double t, double from, double span) {
        for (int k = 0; k <= kArcSteps; ++k) {
            const double a = from - span * k / kArcSteps;
            poly << center(t) + QPointF(std::cos(a), std::sin(a)) * radius(t);
        }
    };
    const double tFront = openHi ? (openLo ? 0 : tLo) : tHi;
    const double tBack = openLo ? (openHi ? 0 : tHi) : tLo;
    QPolygonF poly;
    if (openHi) {
        poly << center(tFront) + nPlus * radius(tFront) + wPlus * far;
        poly << center(tFront) + nMinus * radius(tFront) + wMinus * far;
    } else {
        arc(poly, tHi, phi + alpha, 2 * alpha);
    }
    if (openLo) {
        poly << center(tBack) + nMinus * radius(tBack) - wMinus * far;
        poly << center(tBack) + nPlus * radius(tBack) - wPlus * far;
    } else {
        arc(poly, tLo, phi - alpha, 2 * kPi - 2 * alpha);
    }
    return polygonPath(poly);
}

// Bits of mesh data, most significant first.
struct BitReader {
    const std::string& data;
    uint64_t bit = 0;

    bool read(int n, uint64_t& value)
    {
        if (n < 1 || n > 32 || bit + uint64_t(n) > uint64_t(data.size()) * 8)
            return false;
        value = 0;
        for (int k = 0; k < n; ++k, ++bit)
            value = value << 1 | ((uint8_t(data[bit >> 3]) >> (7 - (bit & 7))) & 1u);
        return true;
    }
    void align() { bit = (bit + 7) & ~uint64_t(7); }
};

struct MeshLayout {
    int coordBits = 0, componentBits = 0, flagBits = 0, components = 1;
    double x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    // Each colour component's range, from the Decode array after the coordinates.
    double colourMin[kMaxColorComponents] = {};
    double colourMax[kMaxColorComponents] = {};
};

// What a mesh is shown as: its pieces' outline and the mean of its vertex
// colours (or parametric values); either may be left out.
struct MeshReading {
    QPainterPath* area = nullptr;
    double* colourSum = nullptr; // m.components entries
    uint64_t vertices = 0;
};

bool readPoint(BitReader& bits, const MeshLayout& m, QPointF& p)
{
    uint64_t x = 0, y = 0;
    if (!bits.read(m.coordBits, x) || !bits.read(m.coordBits, y))
        return false;
    const double scale = std::ldexp(1.0, m.coordBits) - 1;
    p = QPointF(m.x0 + x * (m.x1 - m.x0) / scale, m.y0 + y * (m.y1 - m.y0) / scale);
    return true;
}

bool readColours(BitReader& bits, const MeshLayout& m, int count, MeshReading& out)
{
    const double scale = std::ldexp(1.0, m.componentBits) - 1;
    for (int vertex = 0; vertex < count; ++vertex) {
        double colour[kMaxColorComponents];
        for (int c = 0; c < m.components; ++c) {
            uint64_t v = 0;
            if (!bits.read(m.componentBits, v))
                return false;
            colour[c] = m.colourMin[c] + double(v) * (m.colourMax[c] - m.colourMin[c]) / scale;
        }
        for (int c = 0; out.colourSum && c < m.components; ++c)
            out.colourSum[c] += colour[c];
        ++out.vertices;
    }
    return true;
}

// Each piece goes in turning the same way, so overlapping pieces add up
// under the nonzero rule instead of cancelling.
void addPiece(QPainterPath* area, QPolygonF polygon)
{
    if (!area)
        return;
    double twiceArea = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[(i + 1) % polygon.size()];
        twiceArea += a.x() * b.y() - b.x() * a.y();
    }
    if (!std::isfinite(twiceArea))
        return;
    if (twiceArea < 0)
        std::reverse(polygon.begin(), polygon.end());
    area->addPolygon(polygon);
    area->closeSubpath();
}

void triangleMesh(BitReader& bits, const MeshLayout& m, bool freeForm, int perRow, MeshReading& out)
{
    std::vector<QPointF> pending, last, previousRow, row;
    size_t pieces = 0;
    for (;;) {
        uint64_t flag = 0;
        QPointF p;
        if (freeForm && !bits.read(m.flagBits, flag))
            break;
        if (!readPoint(bits, m, p) || !readColours(bits, m, 1, out))
            break;
        bits.align();
        if (++pieces > 3 * kMaxMeshPieces)
            break;
        if (!freeForm) {
            // A lattice: each cell between two rows is two triangles.
            row.push_back(p);
            if (int(row.size()) == perRow) {
                for (size_t i = 0; i + 1 < row.size() && previousRow.size() == row.size(); ++i) {
                    addPiece(out.area, QPolygonF({previousRow[i], previousRow[i + 1], row[i + 1]}));
                    addPiece(out.area, QPolygonF({previousRow[i], row[i + 1], row[i]}));
                }
                previousRow.swap(row);
                row.clear();
            }
            continue;
        }
        if (!pending.empty()) {
            pending.push_back(p);
            if (pending.size() == 3) {
                last = pending;
                pending.clear();
                addPiece(out.area, QPolygonF({last[0], last[1], last[2]}));
            }
            continue;
        }
        if (flag == 0) {
            pending.push_back(p);
            continue;
        }
        if (last.size() != 3)
            continue; // a continuation with nothing to continue
        // Flag 1 goes on from the last two vertices, flag 2 from the first and last.
        last = flag == 1 ? std::vector<QPointF>{last[1], last[2], p} : std::vector<QPointF>{last[0], last[2], p};
        addPiece(out.area, QPolygonF({last[0], last[1], last[2]}));
    }
}

// Coons (6) and tensor (7) patches: the outline is the four boundary
// curves through the first twelve points.
void patchMesh(BitReader& bits, const MeshLayout& m, bool tensor, MeshReading& out)
{
    const int pointCount = tensor ? 16 : 12;
    std::vector<QPointF> previous;
    for (size_t pieces = 0; pieces < kMaxMeshPieces; ++pieces) {
        uint64_t flag = 0;
        if (!bits.read(m.flagBits, flag))
            break;
        std::vector<QPointF> points(static_cast<size_t>(pointCount));
        size_t first = 0;
        if (flag != 0) {
            if (previous.size() != size_t(pointCount) || flag > 3)
                break;
            // The shared edge: points 4-7, 7-10 or 10-12 and 1 of the last patch.
            static const int kShared[3][4] = {{3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
            for (int k = 0; k < 4; ++k)
                points[size_t(k)] = previous[size_t(kShared[flag - 1][k])];
            first = 4;
        }
        bool ok = true;
        for (size_t k = first; k < size_t(pointCount) && ok; ++k)
            ok = readPoint(bits, m, points[k]);
        if (!ok || !readColours(bits, m, flag == 0 ? 4 : 2, out))
            break;
        bits.align();
        if (!out.area) {
            previous = std::move(points);
            continue;
        }
        QPainterPath& area = *out.area;
        // The boundary curves themselves, turning the same way for every patch.
        QPolygonF control;
        for (int k = 0; k < 12; ++k)
            control << points[size_t(k)];
        double twiceArea = 0;
        for (int k = 0; k < 12; ++k)
            twiceArea += control[k].x() * control[(k + 1) % 12].y() - control[(k + 1) % 12].x() * control[k].y();
        if (!std::isfinite(twiceArea))
            continue;
        if (twiceArea < 0)
            std::reverse(control.begin() + 1, control.end()); // corners stay at 0, 3, 6 and 9
        area.moveTo(control[0]);
        for (int edge = 0; edge < 4; ++edge)
            area.cubicTo(control[3 * edge + 1], control[3 * edge + 2], control[(3 * edge + 3) % 12]);
        area.closeSubpath();
        previous = std::move(points);
    }
}

void readMesh(PdfDoc* doc, const PdfObject& dict, int type, MeshReading& out)
{
    if (out.area)
        out.area->setFillRule(Qt::WindingFill);
    if (!doc || !dict.isStream)
        return;
    std::string data;
    doc->decodeStream(dict, data); // a cut stream still gives its first pieces
    MeshLayout m;
    m.coordBits = toInt32(numberOf(doc, dict.get("BitsPerCoordinate"), 0));
    m.componentBits = toInt32(numberOf(doc, dict.get("BitsPerComponent"), 0));
    m.flagBits = toInt32(numberOf(doc, dict.get("BitsPerFlag"), 0));
    const std::vector<double> decode = numberArray(doc, dict.get("Decode"));
    if (decode.size() < 4)
        return;
    m.x0 = decode[0];
    m.x1 = decode[1];
    m.y0 = decode[2];
    m.y1 = decode[3];
    m.components = dict.get("Function")
                       ? 1
                       : std::max(1, makeColorSpace(doc, dict.get("ColorSpace"), nullptr, 0)->components);
    m.components = std::min(m.components, kMaxColorComponents);
    for (int c = 0; c < m.components; ++c) {
        const size_t at = 4 + 2 * size_t(c);
        m.colourMin[c] = at + 1 < decode.size() ? decode[at] : 0.0;
        m.colourMax[c] = at + 1 < decode.size() ? decode[at + 1] : 1.0;
    }
    BitReader bits{data};
    if (type == 4 || type == 5)
        triangleMesh(bits, m, type == 4, toInt32(numberOf(doc, dict.get("VerticesPerRow"), 0)), out);
    else
        patchMesh(bits, m, type == 7, out);
}

bool meshMean(PdfDoc* doc, const PdfObject& dict, int type, double* mean)
{
    MeshReading reading;
    reading.colourSum = mean;
    readMesh(doc, dict, type, reading);
    if (reading.vertices == 0)
        return false;
    for (int c = 0; c < kMaxColorComponents; ++c)
        mean[c] /= double(reading.vertices);
    return true;
}

QPainterPath meshArea(PdfDoc* doc, const PdfObject& dict, int type)
{
    QPainterPath area;
    MeshReading reading;
    reading.area = &area;
    readMesh(doc, dict, type, reading);
    return area;
}

} // namespace

QPainterPath shadingArea(PdfDoc* doc, const PdfObject* shading, const QRectF& bounds, bool asPattern)
{
    const PdfObject* dict = resolveObject(doc, shading);
    if (!dict || dict->kind != Dict)
        return rectPath(bounds);
    const int type = toInt32(numberOf(doc, dict->get("ShadingType"), 0));
    QPainterPath area;
    // A pattern's Background colours the rest of what it fills.
    if (asPattern && dict->get("Background")) {
        area = rectPath(bounds);
    } else if (type == 2 || type == 3) {
        const std::vector<double> coords = numberArray(doc, dict->get("Coords"));
        bool extend0 = false, extend1 = false;
        if (const PdfObject* e = resolveObject(doc, dict->get("Extend")); e && e->kind == Array && e->items.size() >= 2) {
            const PdfObject* a = resolveObject(doc, &e->items[0]);
            const PdfObject* b = resolveObject(doc, &e->items[1]);
            extend0 = a && a->kind == Bool && a->boolValue;
            extend1 = b && b->kind == Bool && b->boolValue;
        }
        if (type == 2 && coords.size() >= 4)
            area = axialArea(coords, extend0, extend1, bounds);
        else if (type == 3 && coords.size() >= 6)
            area = radialArea(coords, extend0, extend1, bounds);
        else
            area = rectPath(bounds);
    } else if (type == 1) {
        std::vector<double> domain = numberArray(doc, dict->get("Domain"));
        if (domain.size() < 4)
            domain = {0, 1, 0, 1};
        const std::vector<double> m = numberArray(doc, dict->get("Matrix"));
        const QTransform matrix = m.size() >= 6 ? QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) : QTransform();
        area = matrix.map(rectPath(QRectF(QPointF(domain[0], domain[2]), QPointF(domain[1], domain[3])).normalized()));
    } else if (type >= 4 && type <= 7) {
        area = meshArea(doc, *dict, type);
    } else {
        area = rectPath(bounds);
    }
    const std::vector<double> box = numberArray(doc, dict->get("BBox"));
    // Cutting a mesh of thousands of pieces would cost more than the page;
    // such meshes keep their own outline.
    if (box.size() >= 4 && area.elementCount() <= kMaxClippedElements) {
        const QRectF rect = QRectF(QPointF(box[0], box[1]), QPointF(box[2], box[3])).normalized();
        if (std::isfinite(rect.width()) && std::isfinite(rect.height()))
            area = area.intersected(rectPath(rect));
    }
    return area;
}

} // namespace LpPdf
