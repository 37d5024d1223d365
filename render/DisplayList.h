#pragma once
// A page recorded once and painted as often as needed: the calls the
// interpreter made to a ListDevice, each with the page rows it can touch, so
// that each band of the page replays only the calls that reach it.

#include "render/Device.h"

#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace LpPdf {

// A list that only grows, whose elements never move: one thread appends
// while others read the elements it has already told them of. Storage is
// taken in segments of doubling size and only the elements made are
// written, so the untouched end of the last segment costs no memory.
template <typename T>
class Segmented {
public:
    Segmented() = default;
    Segmented(const Segmented&) = delete;
    Segmented& operator=(const Segmented&) = delete;
    ~Segmented()
    {
        for (size_t i = 0; i < size_; ++i)
            at(i).~T();
        for (T* segment : segments_)
            ::operator delete(static_cast<void*>(segment));
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return at(i); }
    const T& operator[](size_t i) const { return const_cast<Segmented*>(this)->at(i); }
    T& back() { return at(size_ - 1); }
    const T& back() const { return (*this)[size_ - 1]; }
    T& emplace_back()
    {
        const size_t s = segmentOf(size_);
        if (!segments_[s])
            segments_[s] = static_cast<T*>(::operator new(sizeof(T) * (kFirst << s)));
        T* made = new (&at(size_)) T();
        ++size_;
        return *made;
    }
    void push_back(T value) { emplace_back() = std::move(value); }

private:
    // Segment k holds kFirst << k elements: a few dozen hold any list.
    static constexpr size_t kFirst = 256;
    static size_t segmentOf(size_t i)
    {
        size_t s = 0;
        for (size_t j = i / kFirst + 1; j > 1; j >>= 1)
            ++s;
        return s;
    }
    T& at(size_t i)
    {
        const size_t s = segmentOf(i);
        return segments_[s][i - kFirst * ((size_t(1) << s) - 1)];
    }
    std::array<T*, 48> segments_{};
    size_t size_ = 0;
};

class DisplayList {
public:
    // Plays the calls that can touch page rows [firstRow, endRow) onto
    // device, in order; a clip that cannot reach those rows becomes an empty
    // one and a layer that cannot is left out, which changes nothing there.
    // While the list is still being recorded it follows the recording,
    // waiting for calls to come. False when cancel was set before the end
    // (checked between calls), a layer could not be made, or the recording
    // was abandoned.
    bool replay(Device& device, int firstRow = INT_MIN, int endRow = INT_MAX,
                const std::atomic<bool>* cancel = nullptr) const;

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
        // The params_ or pens_ entry the calls after it use, until the next.
        UseParams,
        UsePen,
    };
    static constexpr uint8_t kOddEven = 1;    // the path's fill rule
    static constexpr uint8_t kSolid = 2;      // painted in colour, not with a brush or a pen's own brush
    static constexpr uint8_t kOwnPath = 4;    // the path is kept (begin is its number), not read from content
    static constexpr uint8_t kAllRows = 8;    // the call may touch any row
    static constexpr uint8_t kWideColour = 16; // the colour is a number in colours_
    // Rows are kept in units of this many: a call's rows are widened to
    // whole units, which only lets a band replay a call that reaches a few
    // rows short of it.
    static constexpr int kRowUnit = 16;

    // Small, for a dense page records hundreds of thousands of them: what
    // calls share (the transform, the content their paths come from, the
    // pen) is set by UseParams and UsePen items between them.
    struct Item {
        Op op = Op::Save;
        uint8_t flags = kAllRows;
        // Page rows the call can touch, in units of kRowUnit: top and the
        // units after it.
        int16_t top = 0;
        uint16_t rows = 0;
        // The path's operators: length bytes from begin in the content of
        // the current params' source; begin is a number in paths_ instead
        // for a path of its own.
        uint16_t length = 0;
        uint32_t begin = 0;
        // The colour of a call painted in one, or the number in brushes_,
        // rects_, images_, jobs_, layers_, composites_, masks_, params_ or
        // pens_ the operation needs.
        uint32_t value = 0;
    };
    static_assert(sizeof(Item) == 16, "items are the bulk of a record");
    struct Params {
        PaintParams paint;
        int32_t source = -1;
    };
    struct JobRecord {
        const ImgJob* job = nullptr;
        QRgba64 fill;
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

    QPainterPath pathOf(const Item& item, const Params& params) const;
    QColor colourOf(const Item& item) const;
    bool misses(const Item& item, int firstRow, int endRow) const;
    bool skipLayer(size_t& index, std::vector<SoftMaskPtr>& masks) const;
    // True once item index is recorded; false when the recording ended
    // (or was abandoned) before it.
    bool arrived(size_t index) const;
    // The recorder tells readers of what it has written.
    void publish();
    void finish();
    void abandon();

    // Every table is written before the item that refers to it is published.
    Segmented<Item> items_;
    Segmented<Params> params_;
    Segmented<QRgba64> colours_;
    Segmented<QPainterPath> paths_;
    Segmented<QBrush> brushes_;
    Segmented<QPen> pens_;
    Segmented<QRectF> rects_;
    Segmented<QImage> images_;
    Segmented<JobRecord> jobs_;
    Segmented<LayerRecord> layers_;
    Segmented<CompositeRecord> composites_;
    Segmented<MaskRecord> masks_;
    Segmented<std::shared_ptr<const std::string>> sources_;

    // Items readers may read; finished once no more will come.
    std::atomic<size_t> published_{0};
    std::atomic<bool> finished_{true};
    std::atomic<bool> abandoned_{false};
    mutable std::mutex waitMutex_;
    mutable std::condition_variable arrivedCv_;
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

    // The record so far, finished; the device is empty afterwards.
    std::unique_ptr<DisplayList> take();
    // The record as it is being made, for painters that follow it on other
    // threads until it is taken or abandoned (they stop, failing).
    const DisplayList& recording() const { return *list_; }
    void abandon();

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
    static void setRows(Item& item, double top, double bottom);
    // The calls after these use paint and source, and pen.
    void useParams(const PaintParams& paint, int32_t source = -1);
    void usePen(const QPen& pen);
    // A band that left out the layer just closed did not see what was set
    // in it: what the next calls use is set again.
    void forgetUsed();
    void setPath(Item& item, const QPainterPath& path, const PathSpan& span);
    void setColour(Item& item, const QColor& colour);
    void intersectClip(const QRectF& deviceRect);
    // True when nothing painted inside bounds can show through the clip.
    bool clippedAway(const QRectF& bounds) const;
    void count(uint64_t bytes);
    Target& top_() { return targets_.back(); }
    const Target& top_() const { return targets_.back(); }

    std::unique_ptr<DisplayList> list_;
    // Content sources by their size, to find a Form's bytes again.
    std::unordered_multimap<size_t, int32_t> sourcesBySize_;
    std::vector<Target> targets_;
    uint64_t serials_ = 0;
    int64_t usedParams_ = -1;
    int64_t usedPen_ = -1;
    uint64_t bytes_ = 0;
    uint64_t budget_;
    bool full_ = false;
};

} // namespace LpPdf
