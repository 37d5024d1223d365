#pragma once
// What the interpreter draws with. It walks the content and tells a device
// each clip, fill, stroke, image and layer, with the state that call needs;
// the device decides what that means: pixels (PainterDevice), or a record of
// the calls to paint later, in bands on several threads (ListDevice).

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRect>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <vector>

namespace LpPdf {

struct ImgJob;

// A soft mask in device pixels: one byte per pixel over area, and the value
// everywhere outside it (the backdrop's, for a Luminosity mask). A recorded
// mask has no values yet: they are made where the record is painted, under
// its number.
struct SoftMask {
    QImage values; // Grayscale8, area.size()
    QRect area;
    uint8_t outside = 0;
    int32_t recorded = -1;
};
using SoftMaskPtr = std::shared_ptr<const SoftMask>;

// Where a path's operators lie in a content stream the device was told of
// (contentSource): a record reads them again instead of keeping a copy of
// every path of a page. No source: the path is not in content (a shading's
// area), and a record keeps it.
struct PathSpan {
    int32_t source = -1;
    uint32_t begin = 0;
    uint32_t end = 0;
};

// The state one painting operation needs besides its shape and colour.
struct PaintParams {
    QTransform device; // user space to the pixels of the current target
    double opacity = 1;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
};

// How a closing layer goes onto the target below it.
struct LayerComposite {
    SoftMaskPtr mask;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    double opacity = 1;
    // Inside a knockout group the layer replaces what lies under its shape.
    bool knockout = false;
    // False for a layer whose content cannot show: it is only closed.
    bool show = true;
};

// A stencil mask's coverage bytes become the alpha of the fill colour.
QImage tintMask(const QImage& coverage, const QColor& color);
// The value a Luminosity soft mask takes from a colour.
uint8_t maskLuminosity(QRgb px);

class Device {
public:
    virtual ~Device() = default;

    // The target painting goes to now, the page or the innermost open
    // layer: its size in pixels, and something that tells it from others.
    virtual QSize targetSize() const = 0;
    virtual const void* target() const = 0;
    // The clip's bounding box in the target's pixels, within the target.
    virtual QRect clipBounds() const = 0;

    // The clip is saved and restored with the graphics state.
    virtual void save() = 0;
    virtual void restore() = 0;
    // Intersects the clip with a path (its fill rule set) or a rectangle in
    // the user space device maps; an empty rectangle lets nothing through.
    virtual void clipPath(const QTransform& device, const QPainterPath& path, const PathSpan& span) = 0;
    virtual void clipRect(const QTransform& device, const QRectF& rect) = 0;

    virtual void fillPath(const PaintParams& paint, const QPainterPath& path, const PathSpan& span,
                          const QBrush& brush) = 0;
    virtual void strokePath(const PaintParams& paint, const QPainterPath& path, const PathSpan& span,
                            const QPen& pen) = 0;
    // A decoded image at (0, 0) of the space paint.device maps.
    virtual void drawImage(const PaintParams& paint, const QImage& image) = 0;
    // An image still being decoded, drawn into the unit square paint.device
    // maps (row 0 at its top); a stencil (not a colour image) in fill. The
    // job must outlive the device and what it recorded.
    virtual void drawImageJob(const PaintParams& paint, const ImgJob* job, const QColor& fill) = 0;
    // True when drawImageJob may be handed a job that is not decoded yet.
    virtual bool defersImages() const { return false; }
    // An image XObject drawn into the unit square device maps, before
    // anything is decoded; painting devices are handed the decoded image.
    virtual void imagePlaced(int32_t objNum, const QTransform& device)
    {
        (void)objNum;
        (void)device;
    }
    // True for a device that only watches where images go: the interpreter
    // then skips the painting operators and builds no paths for it.
    virtual bool collectsOnly() const { return false; }

    // A layer over area of the target (its pixels, filled with fill) takes
    // the painting until it closes: onto the target below, or as a soft mask
    // from its alpha or luminosity through transfer (256 entries). False
    // when no layer could be made; the caller paints straight.
    virtual bool beginLayer(const QRect& area, const QColor& fill) = 0;
    virtual void endLayer(const LayerComposite& composite) = 0;
    virtual SoftMaskPtr endMask(bool alpha, const std::vector<uint8_t>& transfer, const QColor& backdrop) = 0;

    // A content stream whose paths the interpreter will hand over with
    // spans; the number to give in them, or -1 when the device keeps none.
    virtual int32_t contentSource(const std::shared_ptr<const std::string>& bytes)
    {
        (void)bytes;
        return -1;
    }
    // True once the device wants no more calls (a record past its budget).
    virtual bool full() const { return false; }
    // The last call painted page rows [top, bottom) at most.
    virtual void rowsPainted(int top, int bottom)
    {
        (void)top;
        (void)bottom;
    }
};

} // namespace LpPdf
