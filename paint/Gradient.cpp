/*
 * Turns an axial or radial shading dictionary into a Qt brush and the path that brush may fill.
 * makeGradient reads the entries, lets axial or radial set the gradient's geometry and the area,
 * has addStops sample the shading's function into colours, and last cuts the area to BBox. Pad
 * spread carries the end colours past both ends, so it is the area that stops paint at an end that
 * is not extended.
 */
#include "paint/Gradient.h"

#include "paint/ColorSpace.h"
#include "paint/Function.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <memory>

namespace LpPdf {

namespace {

// Stops sampled along the function: smooth enough for a mask seen at
// preview size, and cheap for the painter.
constexpr int kGradientStops = 64;
// Circles that stand in for the area a radial shading sweeps.
constexpr int kRadialSteps = 32;

bool allFinite(const std::vector<double>& v)
{
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Stop positions run from 0 to 1 while the function takes values from Domain, so s places the stop
// and t is the input. With Domain 2 to 6, i = 16 gives s = 0.25 and t = 3.
void addStops(PdfDoc* doc, const PdfObject& dict, const Func& f, QGradient& gradient)
{
    const CSPtr cs = makeColorSpace(doc, dict.get("ColorSpace"), nullptr, 0);
    std::vector<double> domain = numberArray(doc, dict.get("Domain"));
    if (domain.size() < 2 || !allFinite(domain))
        domain = {0, 1};
    QGradientStops stops;
    for (int i = 0; i <= kGradientStops; ++i) {
        const double s = double(i) / kGradientStops;
        const double t = domain[0] + s * (domain[1] - domain[0]);
        const double inputs[2] = {t, t};
        // Zeroed because evalFunction may write fewer entries than there are here; the rest then
        // count as 0.
        double outputs[kMaxColorComponents] = {};
        evalFunction(f, inputs, 1, outputs, kMaxColorComponents);
        stops.push_back({s, toColor(*cs, outputs)});
    }
    gradient.setStops(stops);
}

// The part of reach on the far side of the line through p, perpendicular
// to dir, plus everything up to it: a half-plane cut to reach.
QPainterPath halfPlane(const QPointF& p, const QPointF& dir, const QRectF& reach)
{
    const double len = std::hypot(dir.x(), dir.y());
    const QPointF u = dir / len;
    const QPointF n(-u.y(), u.x());
    // The rectangle starts at p, runs big along dir and big to either side. As big exceeds the
    // distance to the farthest corner of reach, only the edge through p can cut into reach.
    double big = 0;
    for (const QPointF& c : {reach.topLeft(), reach.topRight(), reach.bottomLeft(), reach.bottomRight()})
        big = std::max(big, std::hypot(c.x() - p.x(), c.y() - p.y()));
    big += 1;
    QPainterPath out;
    out.moveTo(p + n * big);
    out.lineTo(p + n * big + u * big);
    out.lineTo(p - n * big + u * big);
    out.lineTo(p - n * big);
    out.closeSubpath();
    return out;
}

bool axial(const std::vector<double>& c, bool ext0, bool ext1, const QRectF& reach, std::unique_ptr<QGradient>& g,
           QPainterPath& area)
{
    const QPointF p0(c[0], c[1]), p1(c[2], c[3]);
    const QPointF d = p1 - p0;
    // Coinciding points give no direction, and halfPlane would divide by zero.
    if (!(std::hypot(d.x(), d.y()) > 0))
        return false;
    g = std::make_unique<QLinearGradient>(p0, p1);
    area = QPainterPath();
    area.addRect(reach);
    // Each cut keeps the side facing the other end; with both made, the strip between the two
    // perpendiculars remains.
    if (!ext0)
        area = area.intersected(halfPlane(p0, d, reach));
    if (!ext1)
        area = area.intersected(halfPlane(p1, -d, reach));
    return true;
}

bool radial(const std::vector<double>& c, bool ext0, bool ext1, const QRectF& reach, std::unique_ptr<QGradient>& g,
            QPainterPath& area)
{
    const QPointF p0(c[0], c[1]), p1(c[3], c[4]);
    const double r0 = c[2], r1 = c[5];
    if (r0 < 0 || r1 < 0 || (r0 == 0 && r1 == 0))
        return false;
    // Qt puts position 0 at the focal circle, its second pair of arguments, so the start circle
    // goes there.
    g = std::make_unique<QRadialGradient>(p1, r1, p0, r0);
    // Past an end whose circle is the larger, the circles grow without end.
    if ((ext1 && r1 >= r0) || (ext0 && r0 >= r1)) {
        area = QPainterPath();
        area.addRect(reach);
        return true;
    }
    // Otherwise the shading sweeps circles between the two ends (and, on an
    // extended side, down to radius 0).
    double from = 0, to = 1;
    // Solves r0 + (r1 - r0) * t = 0: radii 10 and 30 give t = -0.5, and below, 30 and 10 give 1.5.
    if (ext0 && r0 < r1)
        from = -r0 / (r1 - r0);
    if (ext1 && r1 < r0)
        to = 1 + r1 / (r0 - r1);
    area = QPainterPath();
    // Neighbouring circles overlap; the default odd-even rule would leave holes there.
    area.setFillRule(Qt::WindingFill);
    for (int i = 0; i <= kRadialSteps; ++i) {
        const double t = from + (to - from) * i / kRadialSteps;
        const QPointF centre = p0 + (p1 - p0) * t;
        const double r = r0 + (r1 - r0) * t;
        if (r > 0)
            area.addEllipse(centre, r, r);
    }
    return true;
}

} // namespace

// On false, brush and area keep what the caller passed in.
bool makeGradient(PdfDoc* doc, const PdfObject* shading, const QRectF& reach, QBrush& brush, QPainterPath& area)
{
    const PdfObject* dict = resolveObject(doc, shading);
    if (!dict || dict->kind != Dict || !reach.isValid())
        return false;
    const int type = static_cast<int>(numberOf(doc, dict->get("ShadingType"), 0));
    const std::vector<double> coords = numberArray(doc, dict->get("Coords"));
    const FuncPtr f = makeFunction(doc, dict->get("Function"), 0);
    // An empty list passes allFinite, so the size checks below must guard the indexing.
    if (!f || !allFinite(coords))
        return false;
    bool ext0 = false, ext1 = false;
    const PdfObject* ext = resolveObject(doc, dict->get("Extend"));
    if (ext && ext->kind == Array && ext->items.size() >= 2) {
        const PdfObject* a = resolveObject(doc, &ext->items[0]);
        const PdfObject* b = resolveObject(doc, &ext->items[1]);
        ext0 = a && a->kind == Bool && a->boolValue;
        ext1 = b && b->kind == Bool && b->boolValue;
    }
    std::unique_ptr<QGradient> g;
    bool ok = false;
    if (type == 2 && coords.size() >= 4)
        ok = axial(coords, ext0, ext1, reach, g, area);
    else if (type == 3 && coords.size() >= 6)
        ok = radial(coords, ext0, ext1, reach, g, area);
    if (!ok)
        return false;
    addStops(doc, *dict, *f, *g);
    g->setSpread(QGradient::PadSpread);
    // QBrush copies the gradient, so stops and spread must be set before this.
    brush = QBrush(*g);
    const std::vector<double> box = numberArray(doc, dict->get("BBox"));
    if (box.size() >= 4 && allFinite(box)) {
        QPainterPath clip;
        clip.addRect(QRectF(QPointF(box[0], box[1]), QPointF(box[2], box[3])).normalized());
        area = area.intersected(clip);
    }
    return true;
}

} // namespace LpPdf
