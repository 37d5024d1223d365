#pragma once
// A page's record painted enlarged, for a part of the page seen through a
// window zoomed past the picture's resolution: every call goes on to a
// painter over the view's raster, its shapes and layers moved and scaled
// there, so that edges come out sharp instead of as magnified pixels.

#include "render/Device.h"

#include <QPoint>
#include <QPointF>
#include <vector>

namespace LpPdf {

class ViewDevice final : public Device {
public:
    // Page pixel p (of the record's page) lands on view pixel
    // (p - origin) * scale of out's raster.
    ViewDevice(Device& out, double scale, QPointF origin);

    QSize targetSize() const override;
    const void* target() const override;
    QRect clipBounds() const override;
    void save() override;
    void restore() override;
    void clipPath(const QTransform& device, const QPainterPath& path, const PathSpan& span) override;
    void clipRect(const QTransform& device, const QRectF& rect) override;
    void fillPath(const PaintParams& paint, const QPainterPath& path, const PathSpan& span,
                  const QBrush& brush) override;
    void strokePath(const PaintParams& paint, const QPainterPath& path, const PathSpan& span,
                    const QPen& pen) override;
    void drawImage(const PaintParams& paint, const QImage& image) override;
    void drawImageJob(const PaintParams& paint, const ImgJob* job, const QColor& fill) override;
    bool beginLayer(const QRect& area, const QColor& fill) override;
    void endLayer(const LayerComposite& composite) override;
    SoftMaskPtr endMask(bool alpha, const std::vector<uint8_t>& transfer, const QColor& backdrop) override;

private:
    // Where a target's pixel (0, 0) lies: on the record's page, and on the
    // view's raster.
    struct Frame {
        QPoint page;
        QPoint view;
        bool hidden = false;
    };
    QTransform toView() const;
    PaintParams moved(const PaintParams& paint) const;

    Device& out_;
    double scale_;
    QPointF origin_;
    QRect viewRect_;
    std::vector<Frame> frames_;
};

} // namespace LpPdf
