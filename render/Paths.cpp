// Path painting, clipping and the stroking pen.
#include "render/Interp.h"

#include "paint/Pixel.h"
#include "paint/Shading.h"

#include <QLineF>
#include <QPaintDevice>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace LpPdf {

namespace {

// Dash lengths go to the painter in units of the pen width; shorter entries
// become this, so a zero-length dash still advances the pattern.
constexpr double kMinDashUnits = 0.01;
// The painter does not lay out patterns far denser than this (a line of
// 50,000 dashes strokes as fast as a solid one), and coordinates far off the
// page must not count as drawn: no stroke is charged more dashes.
constexpr double kMaxDashesCharged = 100000;
// The painter refuses wider pens (its width is an int internally).
constexpr double kMaxPenWidth = 2147483647.0;

// How much the transform scales lengths, on average over directions.
double lengthScale(const QTransform& m)
{
    return std::sqrt(std::fabs(m.m11() * m.m22() - m.m12() * m.m21()));
}

// The dash pattern the pen lays a stroke out with, in pen widths; empty when
// the stroke is drawn solid: no pattern, no usable width, no dash longer than
// nothing, or entries (or a phase) with no defined layout.
QVector<qreal> dashPattern(const GState& gs)
{
    if (gs.dashArray.empty() || !(gs.lineWidth > 0))
        return {};
    QVector<qreal> pattern;
    pattern.reserve(static_cast<int>(gs.dashArray.size() * 2));
    bool anyPositive = false;
    bool allFinite = std::isfinite(gs.dashPhase / gs.lineWidth);
    for (double d : gs.dashArray) {
        const double units = d / gs.lineWidth;
        pattern.push_back(units > kMinDashUnits ? units : kMinDashUnits);
        anyPositive = anyPositive || d > 0;
        allFinite = allFinite && std::isfinite(units);
    }
    if (!anyPositive || !allFinite)
        return {};
    if (pattern.size() % 2 != 0)
        pattern += pattern;
    return pattern;
}

bool isPlaceable(const QTransform& device, const QPainterPath& path)
{
    if (!isFiniteTransform(device))
        return false;
    const QRectF r = device.mapRect(path.controlPointRect());
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// A rectangle that stays one on the device: the painter clips to it without
// rasterising a path. Writers clip nearly every group so.
bool isDeviceRect(const QTransform& device, const QPainterPath& path)
{
    // re makes a move, three lines and the closing line back to the start.
    if (device.type() > QTransform::TxScale || path.elementCount() != 5)
        return false;
    const QRectF box = path.controlPointRect();
    for (int i = 0; i < 5; ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPainterPath::Element next = path.elementAt((i + 1) % 4);
        if (e.isCurveTo() || (e.x != box.left() && e.x != box.right()) || (e.y != box.top() && e.y != box.bottom()))
            return false;
        // Each side runs along one axis and reaches a new corner.
        if (i < 4 && (e.x != next.x) == (e.y != next.y))
            return false;
    }
    const QPainterPath::Element first = path.elementAt(0);
    const QPainterPath::Element last = path.elementAt(4);
    return first.x == last.x && first.y == last.y;
}

void updateClip(Interp& in, const PathSpan& span)
{
    QPainterPath clip = in.currentPath;
    clip.setFillRule(in.pendingClip == 1 ? Qt::WindingFill : Qt::OddEvenFill);
    const QTransform device = deviceTransform(in);
    if (isPlaceable(device, clip)) {
        // A clip path is rasterised over the whole target.
        if (!isDeviceRect(device, clip))
            chargePaint(in, device.mapRect(clip.controlPointRect()));
        in.device->clipPath(device, clip, span);
        return;
    }
    // A clip that cannot be placed hides what it would have clipped rather
    // than letting it spread over the page.
    in.device->clipRect(QTransform(), QRectF());
}

// Fills or strokes with a colour that may come from a shading pattern, which
// paints only inside its shading's area.
template <typename Paint>
void paintWithin(Interp& in, const PdfObject* shading, const QTransform& patternSpace, Paint paint)
{
    if (!shading) {
        paint();
        return;
    }
    const QTransform patternDevice = patternSpace * in.baseTransform;
    QRectF bounds;
    if (!visibleBounds(in, patternDevice, bounds))
        return;
    in.device->save();
    in.device->clipPath(patternDevice, shadingArea(in.doc, shading, bounds, true), PathSpan{});
    paint();
    in.device->restore();
}

// The current path's span in the content, when it lies in one stream.
PathSpan currentSpan(const Interp& in)
{
    if (!in.pathInSpan || in.pathSpan.source < 0 || in.pathSpan.source != in.source)
        return PathSpan{};
    PathSpan span = in.pathSpan;
    span.end = in.opEnd;
    return span;
}

// How far a stroke of the current path reaches from it, in device pixels:
// half its width, a pixel of smoothing, and miter joins out to miterLimit
// half-widths.
double strokeReach(const Interp& in, const QTransform& device, bool miter)
{
    return std::fabs(in.gs.lineWidth) * lengthScale(device) * (miter ? std::max(1.0, in.gs.miterLimit) : 1.0) / 2 + 1;
}

// The device area a fill or stroke of the current path can touch.
QRectF markBounds(const Interp& in, const QTransform& device, bool stroke)
{
    QRectF r = device.mapRect(in.currentPath.controlPointRect());
    if (stroke) {
        const double reach = strokeReach(in, device, true);
        r.adjust(-reach, -reach, reach, reach);
    }
    return r;
}

// About how many device pixels a fill or stroke of the current path touches:
// what its outlines enclose (for a fill) and a band along them, as wide as
// the stroke or the smoothed edge of a fill, with a miter's reach at every
// corner. The control polygon stands for curves; it is never shorter. A long
// diagonal line has a page-sized bounding box but touches a thin band.
double markCoverage(const Interp& in, const QTransform& device, bool fill, bool stroke, double& length)
{
    const QPainterPath& path = in.currentPath;
    const double band = stroke ? 2 * strokeReach(in, device, false) : 2.0;
    const double corner = stroke ? strokeReach(in, device, true) : 1.0;
    double enclosed = 0;
    double twiceArea = 0;
    length = 0;
    QPointF start;
    QPointF last;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const QPointF p = device.map(QPointF(e.x, e.y));
        if (e.isMoveTo()) {
            twiceArea += last.x() * start.y() - start.x() * last.y();
            enclosed += std::fabs(twiceArea) / 2;
            twiceArea = 0;
            start = p;
        } else {
            length += QLineF(last, p).length();
            twiceArea += last.x() * p.y() - p.x() * last.y();
        }
        last = p;
    }
    twiceArea += last.x() * start.y() - start.x() * last.y();
    enclosed += std::fabs(twiceArea) / 2;
    return (fill ? enclosed : 0) + length * band + path.elementCount() * corner * band;
}

// Dashes along a stroke of device length: the painter strokes each as an
// outline of its own, so a dense pattern along a long path costs as much as
// thousands of operations (the pen's shortest entry is kMinDashUnits).
double dashCount(const Interp& in, const QTransform& device, double length)
{
    const GState& gs = in.gs;
    const double scale = lengthScale(device);
    // Thin lines get a solid cosmetic pen (makePen), and so do patterns that cannot be laid out.
    if (gs.lineWidth * scale < 1)
        return 0;
    const QVector<qreal> pattern = dashPattern(gs);
    if (pattern.isEmpty())
        return 0;
    double period = 0;
    for (qreal units : pattern)
        period += units;
    const double devicePeriod = period * gs.lineWidth * scale;
    return devicePeriod > 0 && std::isfinite(devicePeriod) ? std::min(length / devicePeriod, kMaxDashesCharged) : 0;
}

} // namespace

void narrowClipBox(Interp& in, const QRectF& userBox)
{
    const QRectF box = in.gs.ctm.mapRect(userBox);
    const QRectF& c = in.gs.clipBox;
    // Kept as corners, not normalised: clips that do not meet leave a box
    // turned inside out, which nothing touches.
    in.gs.clipBox = !in.gs.hasClipBox ? box
                                      : QRectF(QPointF(std::max(c.left(), box.left()), std::max(c.top(), box.top())),
                                               QPointF(std::min(c.right(), box.right()), std::min(c.bottom(), box.bottom())));
    in.gs.hasClipBox = true;
}

QColor withAlphaFactor(QColor color, double factor)
{
    color.setAlphaF(clamp01(color.alphaF() * factor));
    return color;
}

bool visibleBounds(const Interp& in, const QTransform& device, QRectF& bounds)
{
    bool invertible = false;
    const QTransform back = device.inverted(&invertible);
    if (!invertible || !isFiniteTransform(device) || !isFiniteTransform(back))
        return false;
    // Only the clip's box can change pixels; filling the whole page through a
    // small clip costs as much as filling the page.
    bounds = back.mapRect(QRectF(in.device->clipBounds()));
    return true;
}

void paintPath(Interp& in, bool fill, bool stroke, bool nonzero)
{
    if (fill || stroke) {
        PageListener* listener = markListener(in);
        if (listener && !in.currentPath.isEmpty())
            listener->pathPainted(in, fill, stroke);
    }
    const PathSpan span = currentSpan(in);
    if (paintsPixels(in) && !in.currentPath.isEmpty() && (fill || stroke)) {
        const QTransform device = deviceTransform(in);
        Mark mark;
        double length = 0;
        double coverage = markCoverage(in, device, fill, stroke, length);
        if (stroke) {
            // Each dash is a piece the width of the pen, rasterised row by row.
            const double dashes = dashCount(in, device, length);
            const double band = 2 * strokeReach(in, device, false);
            chargeOperations(in, dashes);
            coverage += dashes * band * band;
        }
        if (isPlaceable(device, in.currentPath) && beginMark(in, markBounds(in, device, stroke), mark, coverage)) {
            // Under a soft mask this is the layer's, not the page's.
            const QTransform drawDevice = deviceTransform(in);
            const PaintParams plain{drawDevice, 1.0, in.markMode};
            QBrush tiles;
            if (fill) {
                const QColor color = withAlphaFactor(in.gs.fillColor, in.gs.fillAlpha);
                in.currentPath.setFillRule(nonzero ? Qt::WindingFill : Qt::OddEvenFill);
                if (in.gs.fillTiling.pattern &&
                    tilingBrush(in, in.gs.fillTiling, in.gs.fillPatternSpace, drawDevice,
                                markBounds(in, drawDevice, false), tiles)) {
                    in.device->fillPath(PaintParams{drawDevice, clamp01(in.gs.fillAlpha), in.markMode},
                                        in.currentPath, span, tiles);
                } else if (color.alpha() > 0) {
                    paintWithin(in, in.gs.fillShading, in.gs.fillPatternSpace,
                                [&] { in.device->fillPath(plain, in.currentPath, span, QBrush(color)); });
                }
            }
            // An infinite or NaN width has no outline to draw.
            if (stroke && in.gs.strokeTiling.pattern && std::isfinite(in.gs.lineWidth) &&
                tilingBrush(in, in.gs.strokeTiling, in.gs.strokePatternSpace, drawDevice,
                            markBounds(in, drawDevice, true), tiles)) {
                QPen pen = makePen(in);
                pen.setBrush(tiles);
                in.device->strokePath(PaintParams{drawDevice, clamp01(in.gs.strokeAlpha), in.markMode},
                                      in.currentPath, span, pen);
            } else if (stroke && in.gs.strokeColor.alpha() > 0 && std::isfinite(in.gs.lineWidth)) {
                paintWithin(in, in.gs.strokeShading, in.gs.strokePatternSpace,
                            [&] { in.device->strokePath(plain, in.currentPath, span, makePen(in)); });
            }
            endMark(in, mark);
        }
        countUp(in.painted);
    }
    // A pass that paints nothing counts what the paint pass would: the
    // collect pass notes a path begun, a listener's pass builds it.
    if (!paintsPixels(in) && (in.pathBegun || !in.currentPath.isEmpty()) && (fill || stroke))
        countUp(in.painted);
    in.pathBegun = false;
    if (in.pendingClip != 0) {
        if (paintsPixels(in))
            updateClip(in, span);
        if (in.listener)
            narrowClipBox(in, in.currentPath.controlPointRect());
        in.pendingClip = 0;
    }
    in.currentPath = QPainterPath();
    in.pathInSpan = false;
}

QPen makePen(const Interp& in)
{
    const GState& gs = in.gs;
    const double scale = lengthScale(deviceTransform(in));
    const QBrush brush(withAlphaFactor(gs.strokeColor, gs.strokeAlpha));

    if (gs.lineWidth * scale < 1) {
        QPen pen(brush, 0);
        pen.setCosmetic(true);
        return pen;
    }
    QPen pen(brush, std::min(gs.lineWidth, kMaxPenWidth), Qt::SolidLine, gs.lineCap, gs.lineJoin);
    pen.setMiterLimit(gs.miterLimit);
    const QVector<qreal> pattern = dashPattern(gs);
    if (!pattern.isEmpty()) {
        pen.setDashPattern(pattern);
        pen.setDashOffset(gs.dashPhase / gs.lineWidth);
    }
    return pen;
}

} // namespace LpPdf
