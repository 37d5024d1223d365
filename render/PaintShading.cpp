// The sh operator: a shading painted over the clip.
#include "render/Interp.h"

#include "paint/Gradient.h"
#include "paint/Pixel.h"
#include "paint/Shading.h"

#include <QPainter>

namespace LpPdf {

namespace {

// Inside an opacity mask the gradient decides what shows, and under a blend
// mode its colours decide whether anything shows at all (a ColorBurn of a
// sunburst fading from white to grey, flat at its near-white middle, burns
// nothing: ai-0033's rays vanished); so axial and radial shadings are drawn
// as gradients there. False when the shading is of another kind and is to
// be shown flat.
bool paintGradient(Interp& in, const PdfObject* shading)
{
    const QTransform device = deviceTransform(in);
    if (!isFiniteTransform(device) || !device.isInvertible())
        return false;
    const QRectF reach = device.inverted().mapRect(QRectF(in.device->clipBounds()));
    QBrush brush;
    QPainterPath area;
    if (!makeGradient(in.doc, shading, reach, brush, area))
        return false;
    Mark mark;
    if (beginMark(in, QRectF(in.device->clipBounds()), mark)) {
        in.device->fillPath(PaintParams{deviceTransform(in), clamp01(in.gs.fillAlpha), in.markMode}, area,
                            PathSpan{}, brush);
        endMark(in, mark);
    }
    return true;
}

} // namespace

void paintShading(Interp& in, const std::string& name, const PdfObject* resources)
{
    if (!resources || resources->kind != Dict)
        return;
    PageListener* listener = markListener(in);
    if (!paintsPixels(in) && !listener) {
        countUp(in.painted);
        return;
    }
    const PdfObject* shading = in.doc->resolve(namedResource(in.doc, resources, "Shading", name));
    if (listener)
        listener->shadingPainted(in, shading);
    if (!paintsPixels(in)) {
        countUp(in.painted);
        return;
    }
    const bool blended = in.blendDepth > 0 || in.gs.blendMode != QPainter::CompositionMode_SourceOver;
    if ((in.maskDepth > 0 || blended) && paintGradient(in, shading)) {
        countUp(in.painted);
        return;
    }
    const QColor color = withAlphaFactor(shadingColor(in.doc, shading), in.gs.fillAlpha);
    // Shadings are shown flat, over the shading's own area within the clip.
    Mark mark;
    if (beginMark(in, QRectF(in.device->clipBounds()), mark)) {
        const QTransform device = deviceTransform(in);
        QRectF bounds;
        if (visibleBounds(in, device, bounds))
            in.device->fillPath(PaintParams{device, 1.0, in.markMode}, shadingArea(in.doc, shading, bounds, false),
                                PathSpan{}, QBrush(color));
        endMark(in, mark);
    }
    countUp(in.painted);
}

} // namespace LpPdf
