// Path painting, clipping and the stroking pen.
#include "render/Interp.h"

#include "paint/Pixel.h"
#include "paint/Shading.h"

#include <QPaintDevice>
#include <QPainter>

#include <cmath>

namespace LpPdf {

namespace {

// Dash lengths go to the painter in units of the pen width; shorter entries
// become this, so a zero-length dash still advances the pattern.
constexpr double kMinDashUnits = 0.01;
// The painter refuses wider pens (its width is an int internally).
constexpr double kMaxPenWidth = 2147483647.0;

bool isPlaceable(const QTransform& device, const QPainterPath& path)
{
    if (!isFiniteTransform(device))
        return false;
    const QRectF r = device.mapRect(path.controlPointRect());
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

void updateClip(Interp& in)
{
    QPainterPath clip = in.currentPath;
    clip.setFillRule(in.pendingClip == 1 ? Qt::WindingFill : Qt::OddEvenFill);
    const QTransform device = deviceTransform(in);
    if (isPlaceable(device, clip)) {
        in.painter->setTransform(device);
        in.painter->setClipPath(clip, Qt::IntersectClip);
        return;
    }
    // A clip that cannot be placed hides what it would have clipped rather
    // than letting it spread over the page.
    in.painter->resetTransform();
    in.painter->setClipRect(QRectF(), Qt::IntersectClip);
}

// Fills or strokes with a colour that may come from a shading pattern, which
// paints only inside its shading's area.
template <typename Paint>
void paintWithin(Interp& in, const PdfObject* shading, const QTransform& patternSpace, const QTransform& device,
                 Paint paint)
{
    if (!shading) {
        paint();
        return;
    }
    const QTransform patternDevice = patternSpace * in.baseTransform;
    QRectF bounds;
    if (!visibleBounds(in, patternDevice, bounds))
        return;
    in.painter->save();
    in.painter->setTransform(patternDevice);
    in.painter->setClipPath(shadingArea(in.doc, shading, bounds, true), Qt::IntersectClip);
    in.painter->setTransform(device);
    paint();
    in.painter->restore();
}

// The device area a fill or stroke of the current path can touch.
QRectF markBounds(const Interp& in, const QTransform& device, bool stroke)
{
    QRectF r = device.mapRect(in.currentPath.controlPointRect());
    if (stroke) {
        const double scale = std::sqrt(std::fabs(device.m11() * device.m22() - device.m12() * device.m21()));
        // Miter joins reach out up to miterLimit half-widths.
        const double reach = std::fabs(in.gs.lineWidth) * scale * std::max(1.0, in.gs.miterLimit) / 2 + 1;
        r.adjust(-reach, -reach, reach, reach);
    }
    return r;
}

} // namespace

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
    bounds = back.mapRect(QRectF(deviceClipBounds(*in.painter)));
    return true;
}

void paintPath(Interp& in, bool fill, bool stroke, bool nonzero)
{
    if (paintsPixels(in) && !in.currentPath.isEmpty() && (fill || stroke)) {
        const QTransform device = deviceTransform(in);
        Mark mark;
        const QRectF bounds = marksThroughLayer(in.gs) ? markBounds(in, device, stroke) : QRectF();
        if (isPlaceable(device, in.currentPath) && beginMark(in, bounds, mark)) {
            // Under a soft mask this is the layer's, not the page's.
            const QTransform drawDevice = deviceTransform(in);
            in.painter->setTransform(drawDevice);
            if (fill) {
                const QColor color = withAlphaFactor(in.gs.fillColor, in.gs.fillAlpha);
                if (color.alpha() > 0) {
                    in.currentPath.setFillRule(nonzero ? Qt::WindingFill : Qt::OddEvenFill);
                    paintWithin(in, in.gs.fillShading, in.gs.fillPatternSpace, drawDevice,
                                [&] { in.painter->fillPath(in.currentPath, color); });
                }
            }
            // An infinite or NaN width has no outline to draw.
            if (stroke && in.gs.strokeColor.alpha() > 0 && std::isfinite(in.gs.lineWidth))
                paintWithin(in, in.gs.strokeShading, in.gs.strokePatternSpace, drawDevice,
                            [&] { in.painter->strokePath(in.currentPath, makePen(in)); });
            endMark(in, mark);
        }
        countUp(in.painted);
    }
    if (in.pendingClip != 0) {
        if (paintsPixels(in))
            updateClip(in);
        in.pendingClip = 0;
    }
    in.currentPath = QPainterPath();
}

QPen makePen(const Interp& in)
{
    const GState& gs = in.gs;
    const QTransform m = deviceTransform(in);
    const double scale = std::sqrt(std::fabs(m.m11() * m.m22() - m.m12() * m.m21()));
    const QBrush brush(withAlphaFactor(gs.strokeColor, gs.strokeAlpha));

    if (gs.lineWidth * scale < 1) {
        QPen pen(brush, 0);
        pen.setCosmetic(true);
        return pen;
    }
    QPen pen(brush, std::min(gs.lineWidth, kMaxPenWidth), Qt::SolidLine, gs.lineCap, gs.lineJoin);
    pen.setMiterLimit(gs.miterLimit);
    if (gs.dashArray.empty() || !(gs.lineWidth > 0))
        return pen;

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
    if (pattern.size() % 2 != 0)
        pattern += pattern;
    // A pattern with infinite entries has no defined layout: the line stays solid.
    if (anyPositive && allFinite) {
        pen.setDashPattern(pattern);
        pen.setDashOffset(gs.dashPhase / gs.lineWidth);
    }
    return pen;
}

} // namespace LpPdf
