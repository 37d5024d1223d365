#include "render/PainterDevice.h"

#include "render/BandMemory.h"

#include "paint/Image.h"
#include "paint/Pixel.h"

#include <QPaintDevice>

#include <algorithm>
#include <cstdint>

namespace LpPdf {

namespace {

// The painter's clip bounds in device pixels, within its device.
QRect deviceClipBounds(QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    const QRect page(0, 0, device->width(), device->height());
    if (!painter.hasClipping())
        return page;
    // The clip comes back in the coordinates of the current transform, which
    // may be degenerate: read it in device space.
    const QTransform saved = painter.transform();
    painter.resetTransform();
    const QRect clip = painter.clipBoundingRect().toAlignedRect();
    painter.setTransform(saved);
    return clip & page;
}

// The pixel a layer is filled with, as QImage::fill would write it.
uint32_t fillPixel(const QColor& fill)
{
    QImage one(1, 1, QImage::Format_ARGB32_Premultiplied);
    one.fill(fill);
    return reinterpret_cast<const uint32_t*>(one.constBits())[0];
}

// Premultiplied pixels of rows [first, end) scaled by the mask value at
// their position; origin is the image's in the mask's target.
void applyMask(QImage& image, const QPoint& origin, const SoftMask& mask, int first, int end)
{
    for (int y = first; y < end; ++y) {
        uchar* row = image.scanLine(y);
        const int my = y + origin.y() - mask.area.y();
        const bool rowInside = !mask.values.isNull() && my >= 0 && my < mask.area.height();
        const uchar* values = rowInside ? mask.values.constScanLine(my) : nullptr;
        for (int x = 0; x < image.width(); ++x) {
            const int mx = x + origin.x() - mask.area.x();
            const unsigned m = rowInside && mx >= 0 && mx < mask.area.width() ? values[mx] : mask.outside;
            if (m == 255)
                continue;
            uchar* px = row + 4 * x;
            for (int c = 0; c < 4; ++c)
                px[c] = static_cast<uchar>((px[c] * m + 127) / 255);
        }
    }
}

} // namespace

QImage tintMask(const QImage& coverage, const QColor& color)
{
    const QImage mask =
        coverage.format() == QImage::Format_Alpha8 ? coverage : coverage.convertToFormat(QImage::Format_Alpha8);
    QImage out(mask.size(), QImage::Format_ARGB32);
    if (out.isNull() || mask.isNull())
        return QImage();
    const QRgb rgb = color.rgb() & 0x00FFFFFFu;
    for (int y = 0; y < mask.height(); ++y) {
        const uchar* src = mask.constScanLine(y);
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < mask.width(); ++x)
            dst[x] = rgb | (QRgb(src[x]) << 24);
    }
    return out;
}

uint8_t maskLuminosity(QRgb px)
{
    return static_cast<uint8_t>((qRed(px) * 77 + qGreen(px) * 151 + qBlue(px) * 28 + 128) >> 8);
}

PainterDevice::PainterDevice(QImage& image, JobRun* imageRun, int firstRow, int endRow, bool giveBack)
    : page_(&image), givesBack_(giveBack && (firstRow > 0 || endRow < image.height())),
      bandTop_(std::max(0, firstRow)), bandEnd_(std::max(bandTop_, std::min(image.height(), endRow))),
      imageRun_(imageRun)
{
    // A band is not clipped to its rows: the painter lays out shapes and
    // clips differently near the edge of a clip, and the band's rows must
    // come out as those of the page in one piece. What it paints outside
    // them is thrown away.
    Target page;
    page.area = image.rect();
    page.firstRow = bandTop_;
    page.endRow = bandEnd_;
    page.painter = std::make_unique<QPainter>(&image);
    page.painter->setRenderHints(kRasterHints);
    targets_.push_back(std::move(page));
}

PainterDevice::~PainterDevice()
{
    while (!targets_.empty()) {
        if (targets_.back().painter)
            targets_.back().painter->end();
        targets_.pop_back();
    }
    releaseOutside();
}

QSize PainterDevice::targetSize() const
{
    return targets_.back().area.size();
}

const void* PainterDevice::target() const
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(targets_.back().serial + 1));
}

QRect PainterDevice::clipBounds() const
{
    return deviceClipBounds(painter());
}

void PainterDevice::save()
{
    painter().save();
}

void PainterDevice::restore()
{
    painter().restore();
}

void PainterDevice::clipPath(const QTransform& device, const QPainterPath& path, const PathSpan&)
{
    painter().setTransform(device);
    painter().setClipPath(path, Qt::IntersectClip);
}

void PainterDevice::clipRect(const QTransform& device, const QRectF& rect)
{
    painter().setTransform(device);
    painter().setClipRect(rect, Qt::IntersectClip);
}

void PainterDevice::setState(const PaintParams& paint)
{
    QPainter& p = painter();
    p.setTransform(paint.device);
    p.setOpacity(paint.opacity);
    p.setCompositionMode(paint.mode);
}

void PainterDevice::fillPath(const PaintParams& paint, const QPainterPath& path, const PathSpan&,
                             const QBrush& brush)
{
    setState(paint);
    painter().fillPath(path, brush);
}

void PainterDevice::strokePath(const PaintParams& paint, const QPainterPath& path, const PathSpan&,
                               const QPen& pen)
{
    setState(paint);
    painter().strokePath(path, pen);
}

void PainterDevice::drawImage(const PaintParams& paint, const QImage& image)
{
    setState(paint);
    painter().drawImage(QPointF(0, 0), image);
}

void PainterDevice::drawImageJob(const PaintParams& paint, const ImgJob* job, const QColor& fill)
{
    if (imageRun_)
        imageRun_->waitFor(job);
    if (!job->decoded || job->decodedImage.isNull())
        return;
    QImage tinted;
    if (job->role != ImageRole::ColorImage) {
        tinted = tintMask(job->decodedImage, fill);
        if (tinted.isNull())
            return;
    }
    const QImage& image = tinted.isNull() ? job->decodedImage : tinted;
    // Pixel rows run downwards; the unit square's y runs upwards, so row 0
    // lands on its top edge.
    const QTransform toUnit(1.0 / image.width(), 0, 0, -1.0 / image.height(), 0, 1);
    PaintParams full = paint;
    full.device = toUnit * paint.device;
    drawImage(full, image);
}

bool PainterDevice::beginLayer(const QRect& area, const QColor& fill)
{
    const Target& below = targets_.back();
    Target layer;
    layer.area = area;
    layer.pageTop = below.pageTop + area.top();
    // Only the band's rows are filled and kept. The layer is as large as the
    // page's would be, for the painter lays out shapes by its size; what is
    // painted outside the band's rows is never read.
    layer.firstRow = int(std::clamp<int64_t>(int64_t(bandTop_) - layer.pageTop, 0, area.height()));
    layer.endRow = int(std::clamp<int64_t>(int64_t(bandEnd_) - layer.pageTop, layer.firstRow, area.height()));
    layer.image = std::make_unique<QImage>(area.size(), QImage::Format_ARGB32_Premultiplied);
    QImage& image = *layer.image;
    if (image.isNull())
        return false;
    if (layer.firstRow == 0 && layer.endRow == area.height()) {
        image.fill(fill);
    } else {
        const uint32_t pixel = fillPixel(fill);
        for (int y = layer.firstRow; y < layer.endRow; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
            std::fill(row, row + area.width(), pixel);
        }
    }
    layer.painter = std::make_unique<QPainter>(&image);
    layer.painter->setRenderHints(kRasterHints);
    layer.serial = ++serials_;
    targets_.push_back(std::move(layer));
    return true;
}

void PainterDevice::endLayer(const LayerComposite& composite)
{
    if (targets_.size() < 2)
        return;
    Target layer = std::move(targets_.back());
    targets_.pop_back();
    layer.painter->end();
    if (!composite.show || layer.endRow <= layer.firstRow)
        return;
    if (composite.mask)
        applyMask(*layer.image, layer.area.topLeft(), *composite.mask, layer.firstRow, layer.endRow);
    const bool whole = layer.firstRow == 0 && layer.endRow == layer.area.height();
    const QRect rows(0, layer.firstRow, layer.area.width(), layer.endRow - layer.firstRow);
    QPainter& p = painter();
    const auto draw = [&] {
        if (whole)
            p.drawImage(layer.area.topLeft(), *layer.image);
        else
            p.drawImage(layer.area.topLeft() + QPoint(0, layer.firstRow), *layer.image, rows);
    };
    p.save();
    p.resetTransform();
    if (composite.knockout) {
        // Inside a knockout group the layer's coverage clears what is under
        // it, then its paint is added: an object at alpha 0 punches a hole
        // (the corpus file pdf-0070 cuts a white panel out of a card so).
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        draw();
        p.setCompositionMode(QPainter::CompositionMode_Plus);
    } else {
        p.setCompositionMode(composite.mode);
    }
    p.setOpacity(clamp01(composite.opacity));
    draw();
    p.restore();
}

// Painting outside the band is given back once it reaches this share of the
// page beyond the rows nearest the band's edges. Those (as many) are kept
// until the band is done: the shapes that cross an edge paint there
// again and again, and mapping the same pages afresh for each of them cost
// more than the shapes (a dense page faulted in 50,000 pages so).
constexpr int kReleaseShare = 32;

int PainterDevice::nearRows() const
{
    return std::max(1, page_->height() / kReleaseShare);
}

void PainterDevice::rowsPainted(int top, int bottom)
{
    if (!givesBack_ || targets_.size() != 1)
        return;
    const int height = page_->height();
    top = std::max(top, 0);
    bottom = std::min(bottom, height);
    if (top >= bandTop_ && bottom <= bandEnd_)
        return;
    touchedTop_ = std::min(touchedTop_, top);
    touchedBottom_ = std::max(touchedBottom_, bottom);
    const int above = bandTop_ - nearRows();
    const int below = bandEnd_ + nearRows();
    const int outside = std::max(0, above - touchedTop_) + std::max(0, touchedBottom_ - below);
    if (outside < nearRows())
        return;
    if (touchedTop_ < above)
        releaseRows(*page_, touchedTop_, above);
    if (touchedBottom_ > below)
        releaseRows(*page_, below, touchedBottom_);
    touchedTop_ = INT_MAX;
    touchedBottom_ = INT_MIN;
}

void PainterDevice::releaseOutside()
{
    if (!givesBack_)
        return;
    releaseRows(*page_, 0, bandTop_);
    releaseRows(*page_, bandEnd_, page_->height());
}

SoftMaskPtr PainterDevice::endMask(bool alpha, const std::vector<uint8_t>& transfer, const QColor& backdrop)
{
    if (targets_.size() < 2)
        return nullptr;
    Target layer = std::move(targets_.back());
    targets_.pop_back();
    layer.painter->end();
    auto mask = std::make_shared<SoftMask>();
    mask->area = layer.area;
    mask->outside = transfer[alpha ? 0 : maskLuminosity(backdrop.rgb())];
    mask->values = QImage(layer.area.size(), QImage::Format_Grayscale8);
    if (mask->values.isNull())
        return nullptr;
    for (int y = layer.firstRow; y < layer.endRow; ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(layer.image->constScanLine(y));
        uchar* dst = mask->values.scanLine(y);
        for (int x = 0; x < layer.area.width(); ++x)
            dst[x] = transfer[alpha ? qAlpha(src[x]) : maskLuminosity(src[x])];
    }
    return mask;
}

} // namespace LpPdf
