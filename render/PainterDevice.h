#pragma once
// The device that paints: a QPainter over a raster, with a raster of its own
// for each open layer. Given rows, it paints one horizontal band of the page
// and leaves the rest of the raster alone, so that several of them can paint
// one raster at once.

#include "render/Device.h"

#include <climits>
#include <memory>
#include <vector>

namespace LpPdf {

class JobRun;

// Every raster of the fast mode is painted so.
constexpr QPainter::RenderHints kRasterHints = QPainter::Antialiasing | QPainter::SmoothPixmapTransform;

class PainterDevice final : public Device {
public:
    // Paints on image, a raster of the whole page. Given rows, only page rows
    // from firstRow up to endRow are kept. The other rows are given back as
    // painting reaches into them (image must come from untouchedRaster), or
    // without giveBack left as painted, for whoever writes them afterwards.
    // Images still decoding are waited for in imageRun.
    explicit PainterDevice(QImage& image, JobRun* imageRun = nullptr, int firstRow = 0, int endRow = INT_MAX,
                           bool giveBack = true);
    ~PainterDevice() override;
    PainterDevice(const PainterDevice&) = delete;
    PainterDevice& operator=(const PainterDevice&) = delete;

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
    void rowsPainted(int top, int bottom) override;

private:
    struct Target {
        // A layer's own raster, where its painter keeps it; none for the page.
        std::unique_ptr<QImage> image;
        std::unique_ptr<QPainter> painter;
        QRect area;       // in the target below; the page's own rectangle for the first
        int pageTop = 0;  // the page row of its row 0
        int firstRow = 0; // its rows inside the band
        int endRow = 0;
        uint64_t serial = 0;
    };
    QPainter& painter() const { return *targets_.back().painter; }
    void setState(const PaintParams& paint);
    int nearRows() const;
    // What was painted outside the band, given back when the band is done.
    void releaseOutside();

    std::vector<Target> targets_;
    QImage* page_;
    bool givesBack_;
    // Rows outside the band painted since they were last given back.
    int touchedTop_ = INT_MAX;
    int touchedBottom_ = INT_MIN;
    int bandTop_;
    int bandEnd_;
    JobRun* imageRun_;
    uint64_t serials_ = 0;
};

} // namespace LpPdf
