/*
 * Maps a page's drawing calls onto an enlarged view raster by changing their transformations,
 * never the shapes, and hands them on to the wrapped device. Calls inside a layer come in that
 * layer's own pixels, so a stack of frames records where the current target starts on the page and
 * on the view. beginLayer pushes a frame and endLayer or endMask pops it, so these calls must
 * nest; save and restore leave the stack alone.
 */
#include "render/ViewDevice.h"

#include <cmath>

namespace LpPdf {

ViewDevice::ViewDevice(Device& out, double scale, QPointF origin)
    : out_(out), scale_(scale), origin_(origin), viewRect_(QPoint(0, 0), out.targetSize()), frames_{Frame{}}
{
}

// Sends target pixel q to (q + page - origin) * scale - view. With scale 4, origin x 100 and a
// layer starting at page x 105 and view x 20, its pixel 5 lands on 5 * 4 + (105 - 100) * 4 - 20 =
// 20.
QTransform ViewDevice::toView() const
{
    const Frame& f = frames_.back();
    return QTransform(scale_, 0, 0, scale_, (f.page.x() - origin_.x()) * scale_ - f.view.x(),
                      (f.page.y() - origin_.y()) * scale_ - f.view.y());
}

PaintParams ViewDevice::moved(const PaintParams& paint) const
{
    PaintParams out = paint;
    out.device = paint.device * toView();
    return out;
}

QSize ViewDevice::targetSize() const
{
    return out_.targetSize();
}

const void* ViewDevice::target() const
{
    return out_.target();
}

QRect ViewDevice::clipBounds() const
{
    return out_.clipBounds();
}

void ViewDevice::save()
{
    out_.save();
}

void ViewDevice::restore()
{
    out_.restore();
}

void ViewDevice::clipPath(const QTransform& device, const QPainterPath& path, const PathSpan& span)
{
    out_.clipPath(device * toView(), path, span);
}

void ViewDevice::clipRect(const QTransform& device, const QRectF& rect)
{
    // An empty rectangle shuts everything out wherever it is mapped.
    out_.clipRect(rect.isEmpty() ? QTransform() : device * toView(), rect);
}

void ViewDevice::fillPath(const PaintParams& paint, const QPainterPath& path, const PathSpan& span,
                          const QBrush& brush)
{
    out_.fillPath(moved(paint), path, span, brush);
}

void ViewDevice::strokePath(const PaintParams& paint, const QPainterPath& path, const PathSpan& span,
                            const QPen& pen)
{
    out_.strokePath(moved(paint), path, span, pen);
}

void ViewDevice::drawImage(const PaintParams& paint, const QImage& image)
{
    out_.drawImage(moved(paint), image);
}

void ViewDevice::drawImageJob(const PaintParams& paint, const ImgJob* job, const QColor& fill)
{
    out_.drawImageJob(moved(paint), job, fill);
}

bool ViewDevice::beginLayer(const QRect& area, const QColor& fill)
{
    // The layer covers what the view shows of it. One out of sight still
    // opens, a pixel large, so that what is painted into it has somewhere
    // to go, and shows nothing when it closes.
    const Frame& below = frames_.back();
    const QRect onPage = area.translated(below.page);
    const QRectF scaled((onPage.x() - origin_.x()) * scale_, (onPage.y() - origin_.y()) * scale_,
                        onPage.width() * scale_, onPage.height() * scale_);
    // toAlignedRect rounds outwards, so view pixels the layer covers only in part stay in it.
    QRect shown = scaled.toAlignedRect() & viewRect_;
    const bool hidden = shown.isEmpty();
    if (hidden)
        shown = QRect(viewRect_.topLeft(), QSize(1, 1));
    // A frame is pushed only once the layer has opened; after a failure, painting goes on in the
    // target below.
    if (!out_.beginLayer(shown.translated(-below.view), fill))
        return false;
    frames_.push_back(Frame{onPage.topLeft(), shown.topLeft(), hidden});
    return true;
}

void ViewDevice::endLayer(const LayerComposite& composite)
{
    LayerComposite shown = composite;
    // The bottom frame stands for the page and must stay, since toView reads frames_.back().
    if (frames_.size() > 1) {
        shown.show = shown.show && !frames_.back().hidden;
        frames_.pop_back();
    }
    out_.endLayer(shown);
}

SoftMaskPtr ViewDevice::endMask(bool alpha, const std::vector<uint8_t>& transfer, const QColor& backdrop)
{
    const bool hidden = frames_.size() > 1 && frames_.back().hidden;
    if (frames_.size() > 1)
        frames_.pop_back();
    // Called for a hidden mask too: out_ has a layer open that must be closed, and outside is
    // taken from its result.
    SoftMaskPtr mask = out_.endMask(alpha, transfer, backdrop);
    if (!hidden || !mask)
        return mask;
    // Every pixel of the view lies outside a mask out of sight.
    auto outside = std::make_shared<SoftMask>();
    outside->outside = mask->outside;
    return outside;
}

} // namespace LpPdf
