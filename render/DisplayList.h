#pragma once
// A page recorded once and painted as often as needed: the calls the
// interpreter made to a ListDevice, each with the page rows it can touch, so
// that each band of the page replays only the calls that reach it.

#include "render/Device.h"

#include <atomic>
#include <climits>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace LpPdf {

class DisplayList {
public:
    // Plays the calls that can touch page rows [firstRow, endRow) onto
    // device, in order; a clip that cannot reach those rows becomes an empty
    // one and a layer that cannot is left out, which changes nothing there.
    // False when cancel was set before the end (checked between calls), or
    // a layer could not be made.
    bool replay(Device& device, int firstRow = INT_MIN, int endRow = INT_MAX,
                const std::atomic<bool>* cancel = nullptr) const;
    // Band edges for bands painting about the same work: bands + 1 rows
    // from 0 to height, fewer when the page has fewer rows.
    std::vector<int> bandEdges(int height, int bands) const;
    // The most page rows one image reaches (the page's height, or more, for
    // one that may reach any); 0 without images.
    int64_t imageRowsMost(int height) const;

private:
    friend class ListDevice;
    enum class Op : uint8_t {
        Save,
        Restore,
        ClipPath,
        ClipRect,
        Fill,
        Stroke,
        Image,
        ImageJob,
        BeginLayer,
        EndLayer,
        EndMask,
    };
    static constexpr uint8_t kOddEven = 1;    // the path's fill rule
    static constexpr uint8_t kSolid = 2;      // painted in colour, not with a brush or a pen's own brush
    static constexpr uint8_t kOwnPath = 4;    // the path is kept (begin is its number), not read from content
    static constexpr uint8_t kAllRows = 8;    // the call may touch any row
    static constexpr uint8_t kWideColour = 16; // colour is a number in colours_

    // Small, for a dense page records hundreds of thousands of them.
    struct Item {
        Op op = Op::Save;
        uint8_t flags = kAllRows;
        // Page rows the call can touch: top and the rows after it.
        uint16_t rows = 0;
        int32_t top = 0;
        uint32_t params = 0; // into params_
        // Into brushes_, pens_, rects_, images_, jobs_, layers_, composites_
        // or masks_, as the operation needs.
        uint32_t extra = 0;
        // The path's operators in the content of params_[params].source.
        uint32_t begin = 0;
        uint32_t end = 0;
        QRgb colour = 0;
    };
    struct Params {
        PaintParams paint;
        int32_t source = -1;
    };
    struct LayerRecord {
        QRect area;
        QColor fill;
        uint32_t end = 0; // the item that closes it
    };
    struct CompositeRecord {
        LayerComposite composite; // mask only when it was not recorded
        int32_t mask = -1;        // into masks_
    };
    struct MaskRecord {
        bool alpha = false;
        std::vector<uint8_t> transfer;
        QColor backdrop;
        QRect area;
        uint8_t outside = 0;
    };

    QPainterPath pathOf(const Item& item) const;
    QColor colourOf(const Item& item) const;
    bool misses(const Item& item, int firstRow, int endRow) const;
    void skipLayer(size_t& index, std::vector<SoftMaskPtr>& masks) const;

    std::deque<Item> items_;
    std::vector<Params> params_;
    std::vector<QRgba64> colours_;
    std::vector<QPainterPath> paths_;
    std::vector<QBrush> brushes_;
    std::vector<QPen> pens_;
    std::vector<QRectF> rects_;
    std::vector<QImage> images_;
    std::vector<const ImgJob*> jobs_;
    std::vector<LayerRecord> layers_;
    std::vector<CompositeRecord> composites_;
    std::vector<MaskRecord> masks_;
    std::vector<std::shared_ptr<const std::string>> sources_;
};

// The device that records: a DisplayList of the page, with the clip bounds
// the painter would report (the interpreter decides layer areas by them).
class ListDevice final : public Device {
public:
    // A page of size pixels; past budget bytes the device is full() and the
    // record incomplete.
    ListDevice(QSize page, uint64_t budget);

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
    bool defersImages() const override { return true; }
    bool beginLayer(const QRect& area, const QColor& fill) override;
    void endLayer(const LayerComposite& composite) override;
    SoftMaskPtr endMask(bool alpha, const std::vector<uint8_t>& transfer, const QColor& backdrop) override;
    int32_t contentSource(const std::shared_ptr<const std::string>& bytes) override;
    bool full() const override { return full_; }

    // The record so far; the device is empty afterwards.
    std::unique_ptr<DisplayList> take();

private:
    struct Clip {
        bool has = false;
        QRectF bounds;
    };
    struct Target {
        QSize size;
        int pageTop = 0;
        uint64_t serial = 0;
        Clip clip;
        std::vector<Clip> saved;
        size_t begin = 0; // the BeginLayer item
    };
    using Item = DisplayList::Item;
    using Op = DisplayList::Op;

    Item& add(Op op, const QRectF& bounds);
    uint32_t paramsIndex(const PaintParams& paint, int32_t source = -1);
    void setPath(Item& item, const QPainterPath& path, const PathSpan& span);
    void setColour(Item& item, const QColor& colour);
    void intersectClip(const QRectF& deviceRect);
    void count(uint64_t bytes);
    Target& top_() { return targets_.back(); }
    const Target& top_() const { return targets_.back(); }

    std::unique_ptr<DisplayList> list_;
    // Content sources by their size, to find a Form's bytes again.
    std::unordered_multimap<size_t, int32_t> sourcesBySize_;
    std::vector<Target> targets_;
    uint64_t serials_ = 0;
    uint64_t bytes_ = 0;
    uint64_t budget_;
    bool full_ = false;
};

} // namespace LpPdf
