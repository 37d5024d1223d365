#pragma once
// The collect pass's device. A fast render decodes each image once, at the
// largest size the page draws it, before painting; this device watches a
// pass over the page that paints nothing and notes those sizes.

#include "render/Device.h"

#include <cstddef>
#include <cstdint>
#include <map>

namespace LpPdf {

// Largest size in device pixels at which one image object is drawn.
struct ImgSize {
    double width = 0;
    double height = 0;
    // How many other images the page drew before this one first.
    size_t firstUse = 0;
};
using ImgSizeMap = std::map<int32_t, ImgSize>;

class ImageCollector final : public Device {
public:
    const ImgSizeMap& sizes() const { return sizes_; }

    bool collectsOnly() const override { return true; }
    void imagePlaced(int32_t objNum, const QTransform& device) override;

    // The interpreter paints nothing for a device that only collects: none
    // of these is called.
    QSize targetSize() const override { return QSize(); }
    const void* target() const override { return this; }
    QRect clipBounds() const override { return QRect(); }
    void save() override {}
    void restore() override {}
    void clipPath(const QTransform&, const QPainterPath&, const PathSpan&) override {}
    void clipRect(const QTransform&, const QRectF&) override {}
    void fillPath(const PaintParams&, const QPainterPath&, const PathSpan&, const QBrush&) override {}
    void strokePath(const PaintParams&, const QPainterPath&, const PathSpan&, const QPen&) override {}
    void drawImage(const PaintParams&, const QImage&) override {}
    void drawImageJob(const PaintParams&, const ImgJob*, const QColor&) override {}
    bool beginLayer(const QRect&, const QColor&) override { return false; }
    void endLayer(const LayerComposite&) override {}
    SoftMaskPtr endMask(bool, const std::vector<uint8_t>&, const QColor&) override { return nullptr; }

private:
    ImgSizeMap sizes_;
};

} // namespace LpPdf
