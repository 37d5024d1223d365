#include "render/DisplayList.h"

#include "render/Interp.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace LpPdf {

namespace {

// Pixels an antialiased edge, a pixel-snapped image edge or a rounding of
// the bounds can add around what a call's shape covers.
constexpr double kEdgePixels = 2;

// How far a transformation can stretch a length, at most.
double largestStretch(const QTransform& m)
{
    return std::sqrt(m.m11() * m.m11() + m.m12() * m.m12() + m.m21() * m.m21() + m.m22() * m.m22());
}

bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

constexpr uint64_t kPathElementBytes = 24;
constexpr uint64_t kObjectBytes = 64;

} // namespace

// --- Replay ---

QPainterPath DisplayList::pathOf(const Item& item, const Params& params) const
{
    if (item.flags & kOwnPath) {
        // Band painters replay on several threads at once, and a painter
        // fills caches inside the path it is given (its bounds, the vector
        // form the raster engine draws from) as it goes: a copy that shared
        // the kept path's data would have threads write those caches under
        // each other, and now and then a shape was drawn with another
        // thread's half-made bounds, or not at all. Each replay gets a path
        // of its own.
        const QPainterPath& kept = paths_[item.begin];
        QPainterPath path;
        path.addPath(kept);
        path.setFillRule(kept.fillRule());
        return path;
    }
    QPainterPath path = rebuildPath(*sources_[size_t(params.source)], item.begin, item.begin + item.length);
    path.setFillRule((item.flags & kOddEven) ? Qt::OddEvenFill : Qt::WindingFill);
    return path;
}

QColor DisplayList::colourOf(const Item& item) const
{
    return (item.flags & kWideColour) ? QColor::fromRgba64(colours_[item.value]) : QColor::fromRgba(item.value);
}

bool DisplayList::misses(const Item& item, int firstRow, int endRow) const
{
    if (item.flags & kAllRows)
        return false;
    const int64_t top = int64_t(item.top) * kRowUnit;
    return top + int64_t(item.rows) * kRowUnit <= firstRow || top >= endRow;
}

bool DisplayList::arrived(size_t index) const
{
    if (index < published_.load(std::memory_order_acquire))
        return true;
    std::unique_lock<std::mutex> lock(waitMutex_);
    for (;;) {
        if (index < published_.load(std::memory_order_acquire))
            return true;
        if (finished_.load(std::memory_order_acquire) || abandoned_.load(std::memory_order_acquire))
            return index < published_.load(std::memory_order_acquire) && !abandoned_.load();
        // The recorder wakes waiters now and then, not for every call: the
        // time-out bounds the wait for a call it did not announce.
        arrivedCv_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void DisplayList::publish()
{
    const size_t count = items_.size();
    published_.store(count, std::memory_order_release);
    if (count % 1024 == 0)
        arrivedCv_.notify_all();
}

void DisplayList::finish()
{
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        published_.store(items_.size(), std::memory_order_release);
        finished_.store(true, std::memory_order_release);
    }
    arrivedCv_.notify_all();
}

void DisplayList::abandon()
{
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        abandoned_.store(true, std::memory_order_release);
    }
    arrivedCv_.notify_all();
}

// Moves index to the item closing the layer it opens; a mask made there is
// only its area and the value outside it, which is all that rows outside
// the layer see of it. False when the recording ended before it closed.
bool DisplayList::skipLayer(size_t& index, std::vector<SoftMaskPtr>& masks) const
{
    // Once recorded, the layer knows where it closes; while recording, the
    // calls are followed to it.
    const bool recorded = finished_.load(std::memory_order_acquire);
    const uint32_t end = recorded ? layers_[items_[index].value].end : 0;
    if (end > index) {
        index = end;
    } else {
        int depth = 1;
        while (depth > 0) {
            if (!arrived(++index))
                return false;
            const Op op = items_[index].op;
            if (op == Op::BeginLayer)
                ++depth;
            else if (op == Op::EndLayer || op == Op::EndMask)
                --depth;
        }
    }
    const Item& closing = items_[index];
    if (closing.op == Op::EndMask) {
        const MaskRecord& record = masks_[closing.value];
        auto mask = std::make_shared<SoftMask>();
        mask->area = record.area;
        mask->outside = record.outside;
        if (masks.size() <= closing.value)
            masks.resize(size_t(closing.value) + 1);
        masks[closing.value] = std::move(mask);
    }
    return true;
}

bool DisplayList::replay(Device& device, int firstRow, int endRow, const std::atomic<bool>* cancel) const
{
    std::vector<SoftMaskPtr> masks;
    bool complete = true;
    static const Params kNone;
    const Params* params = &kNone;
    size_t pen = 0;
    for (size_t i = 0; arrived(i); ++i) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const Item& item = items_[i];
        const bool misses = this->misses(item, firstRow, endRow);
        const bool drawn = item.op >= Op::ClipPath && item.op <= Op::ImageJob;
        const PaintParams& paint = params->paint;
        const bool spanned = drawn && !(item.flags & kOwnPath);
        const PathSpan span = spanned ? PathSpan{params->source, item.begin, item.begin + item.length} : PathSpan{};
        switch (item.op) {
        case Op::UseParams:
            params = &params_[item.value];
            break;
        case Op::UsePen:
            pen = item.value;
            break;
        case Op::Save:
            device.save();
            break;
        case Op::Restore:
            device.restore();
            break;
        case Op::ClipPath:
            if (misses)
                device.clipRect(QTransform(), QRectF());
            else
                device.clipPath(paint.device, pathOf(item, *params), span);
            break;
        case Op::ClipRect:
            if (misses)
                device.clipRect(QTransform(), QRectF());
            else
                device.clipRect(paint.device, rects_[item.value]);
            break;
        case Op::Fill:
            if (!misses)
                device.fillPath(paint, pathOf(item, *params), span,
                                (item.flags & kSolid) ? QBrush(colourOf(item)) : brushes_[item.value]);
            break;
        case Op::Stroke:
            if (!misses) {
                QPen stroke = pens_[pen];
                if (item.flags & kSolid)
                    stroke.setColor(colourOf(item));
                device.strokePath(paint, pathOf(item, *params), span, stroke);
            }
            break;
        case Op::Image:
            if (!misses)
                device.drawImage(paint, images_[item.value]);
            break;
        case Op::ImageJob:
            if (!misses)
                device.drawImageJob(paint, jobs_[item.value].job, QColor::fromRgba64(jobs_[item.value].fill));
            break;
        case Op::BeginLayer: {
            const LayerRecord& layer = layers_[item.value];
            if (misses) {
                if (!skipLayer(i, masks))
                    return false;
            } else if (!device.beginLayer(layer.area, layer.fill)) {
                complete = false;
                if (!skipLayer(i, masks))
                    return false;
            }
            break;
        }
        case Op::EndLayer: {
            const CompositeRecord& record = composites_[item.value];
            LayerComposite composite = record.composite;
            if (record.mask >= 0 && size_t(record.mask) < masks.size())
                composite.mask = masks[size_t(record.mask)];
            device.endLayer(composite);
            break;
        }
        case Op::EndMask: {
            const MaskRecord& record = masks_[item.value];
            if (masks.size() <= item.value)
                masks.resize(size_t(item.value) + 1);
            masks[item.value] = device.endMask(record.alpha, record.transfer, record.backdrop);
            break;
        }
        }
        if (drawn && item.op != Op::ClipPath && item.op != Op::ClipRect && !misses) {
            if (item.flags & kAllRows)
                device.rowsPainted(INT_MIN, INT_MAX);
            else
                device.rowsPainted(int(item.top) * kRowUnit, (int(item.top) + item.rows) * kRowUnit);
        }
    }
    return complete && !abandoned_.load(std::memory_order_acquire);
}

// --- Recording ---

ListDevice::ListDevice(QSize page, uint64_t budget) : list_(std::make_unique<DisplayList>()), budget_(budget)
{
    list_->finished_ = false;
    Target t;
    t.size = page;
    targets_.push_back(t);
}

std::unique_ptr<DisplayList> ListDevice::take()
{
    list_->finish();
    auto list = std::move(list_);
    list_ = std::make_unique<DisplayList>();
    sourcesBySize_.clear();
    return list;
}

void ListDevice::abandon()
{
    list_->abandon();
}

void ListDevice::count(uint64_t bytes)
{
    bytes_ += bytes;
    if (bytes_ > budget_)
        full_ = true;
}

ListDevice::Item& ListDevice::add(Op op, const QRectF& bounds)
{
    // The calls before this one are whole now.
    list_->publish();
    auto& items = list_->items_;
    items.emplace_back();
    count(sizeof(Item));
    Item& item = items.back();
    item.op = op;
    if (isFinite(bounds)) {
        const QRectF r = bounds.normalized();
        setRows(item, std::floor(r.top() - kEdgePixels) + top_().pageTop,
                std::ceil(r.bottom() + kEdgePixels) + top_().pageTop);
    }
    return item;
}

// Rows [top, bottom) widened to whole units; a call whose rows do not fit
// the item may touch any row.
void ListDevice::setRows(Item& item, double top, double bottom)
{
    const double first = std::floor(top / DisplayList::kRowUnit);
    const double end = std::ceil(std::max(top, bottom) / DisplayList::kRowUnit);
    if (first >= INT16_MIN && end <= INT16_MAX && end - first <= UINT16_MAX) {
        item.flags &= uint8_t(~DisplayList::kAllRows);
        item.top = int16_t(first);
        item.rows = uint16_t(end - first);
    }
}

void ListDevice::useParams(const PaintParams& paint, int32_t source)
{
    auto& params = list_->params_;
    const auto same = [&](const DisplayList::Params& p) {
        return p.paint.device == paint.device && p.paint.opacity == paint.opacity && p.paint.mode == paint.mode &&
               p.source == source;
    };
    if (usedParams_ >= 0 && same(params[size_t(usedParams_)]))
        return;
    if (params.empty() || !same(params.back())) {
        params.push_back(DisplayList::Params{paint, source});
        count(sizeof(DisplayList::Params));
    }
    usedParams_ = int64_t(params.size() - 1);
    add(Op::UseParams, QRectF(qQNaN(), 0, 0, 0)).value = uint32_t(usedParams_);
}

void ListDevice::usePen(const QPen& pen)
{
    auto& pens = list_->pens_;
    if (usedPen_ >= 0 && pens[size_t(usedPen_)] == pen)
        return;
    if (pens.empty() || !(pens.back() == pen)) {
        pens.push_back(pen);
        count(kObjectBytes);
    }
    usedPen_ = int64_t(pens.size() - 1);
    add(Op::UsePen, QRectF(qQNaN(), 0, 0, 0)).value = uint32_t(usedPen_);
}

void ListDevice::forgetUsed()
{
    usedParams_ = -1;
    usedPen_ = -1;
}

void ListDevice::setPath(Item& item, const QPainterPath& path, const PathSpan& span)
{
    // A path of more operators than an item can point to is kept whole.
    if (span.source >= 0 && span.end >= span.begin && span.end - span.begin <= UINT16_MAX) {
        item.begin = span.begin;
        item.length = uint16_t(span.end - span.begin);
        if (path.fillRule() == Qt::OddEvenFill)
            item.flags |= DisplayList::kOddEven;
        return;
    }
    item.flags |= DisplayList::kOwnPath;
    item.begin = uint32_t(list_->paths_.size());
    list_->paths_.push_back(path);
    count(kObjectBytes + uint64_t(path.elementCount()) * kPathElementBytes);
}

void ListDevice::setColour(Item& item, const QColor& colour)
{
    const QRgba64 wide = colour.rgba64();
    const QRgb narrow = colour.rgba();
    // Most colours are bytes; others keep all their bits.
    if (QColor::fromRgba(narrow).rgba64() == wide) {
        item.value = narrow;
        return;
    }
    item.flags |= DisplayList::kWideColour;
    item.value = uint32_t(list_->colours_.size());
    list_->colours_.push_back(wide);
    count(sizeof(QRgba64));
}

QSize ListDevice::targetSize() const
{
    return top_().size;
}

const void* ListDevice::target() const
{
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(top_().serial + 1));
}

// As a painter reports it: the first clip's device box, narrowed by each
// later one, within the target.
QRect ListDevice::clipBounds() const
{
    const QRect whole(QPoint(0, 0), top_().size);
    if (!top_().clip.has)
        return whole;
    return top_().clip.bounds.toAlignedRect() & whole;
}

void ListDevice::intersectClip(const QRectF& deviceRect)
{
    Clip& clip = top_().clip;
    if (!clip.has)
        clip.bounds = deviceRect;
    else
        clip.bounds &= deviceRect;
    clip.has = true;
}

// Artwork often reaches far past the clip it is drawn in (a clipping mask
// over a larger picture): what falls wholly outside it the painter would
// draw and throw away, and every band would read its path again for it.
bool ListDevice::clippedAway(const QRectF& bounds) const
{
    const Clip& clip = top_().clip;
    if (!clip.has || !isFinite(bounds) || !isFinite(clip.bounds))
        return false;
    const QRectF reach = bounds.normalized().adjusted(-kEdgePixels, -kEdgePixels, kEdgePixels, kEdgePixels);
    const QRectF shown =
        clip.bounds.normalized().adjusted(-kEdgePixels, -kEdgePixels, kEdgePixels, kEdgePixels);
    return !reach.intersects(shown);
}

void ListDevice::save()
{
    top_().saved.push_back(top_().clip);
    add(Op::Save, QRectF(qQNaN(), 0, 0, 0));
}

void ListDevice::restore()
{
    if (!top_().saved.empty()) {
        top_().clip = top_().saved.back();
        top_().saved.pop_back();
    }
    add(Op::Restore, QRectF(qQNaN(), 0, 0, 0));
}

void ListDevice::clipPath(const QTransform& device, const QPainterPath& path, const PathSpan& span)
{
    intersectClip(device.mapRect(path.boundingRect()));
    useParams(PaintParams{device, 1.0, QPainter::CompositionMode_SourceOver}, span.source);
    Item& item = add(Op::ClipPath, device.mapRect(path.controlPointRect()));
    setPath(item, path, span);
}

void ListDevice::clipRect(const QTransform& device, const QRectF& rect)
{
    const QRectF mapped = device.mapRect(rect);
    intersectClip(mapped);
    useParams(PaintParams{device, 1.0, QPainter::CompositionMode_SourceOver});
    Item& item = add(Op::ClipRect, mapped);
    item.value = uint32_t(list_->rects_.size());
    list_->rects_.push_back(rect);
    count(sizeof(QRectF));
}

void ListDevice::fillPath(const PaintParams& paint, const QPainterPath& path, const PathSpan& span,
                          const QBrush& brush)
{
    const QRectF bounds = paint.device.mapRect(path.controlPointRect());
    if (clippedAway(bounds))
        return;
    useParams(paint, span.source);
    Item& item = add(Op::Fill, bounds);
    setPath(item, path, span);
    if (brush.style() == Qt::SolidPattern && brush.transform().isIdentity()) {
        item.flags |= DisplayList::kSolid;
        setColour(item, brush.color());
    } else {
        item.value = uint32_t(list_->brushes_.size());
        list_->brushes_.push_back(brush);
        count(kObjectBytes);
    }
}

void ListDevice::strokePath(const PaintParams& paint, const QPainterPath& path, const PathSpan& span,
                            const QPen& pen)
{
    // The stroke reaches out from the path by half its width, a square cap
    // by 0.71 widths and a miter join by up to the miter limit in widths.
    const double width = pen.widthF() * largestStretch(paint.device);
    const double reach = pen.isCosmetic() || !(width > 0) ? 1.0 : width * std::max(1.0, pen.miterLimit());
    const QRectF bounds = paint.device.mapRect(path.controlPointRect()).adjusted(-reach, -reach, reach, reach);
    if (clippedAway(bounds))
        return;
    // A pen in one colour is kept without it, so that strokes in many
    // colours share it.
    const QBrush& brush = pen.brush();
    const bool solid = brush.style() == Qt::SolidPattern && brush.transform().isIdentity();
    if (solid) {
        QPen key = pen;
        key.setBrush(QBrush());
        usePen(key);
    } else {
        usePen(pen);
    }
    useParams(paint, span.source);
    Item& item = add(Op::Stroke, bounds);
    setPath(item, path, span);
    if (solid) {
        item.flags |= DisplayList::kSolid;
        setColour(item, brush.color());
    }
}

void ListDevice::drawImage(const PaintParams& paint, const QImage& image)
{
    const QRectF bounds = paint.device.mapRect(QRectF(image.rect()));
    if (clippedAway(bounds))
        return;
    useParams(paint);
    Item& item = add(Op::Image, bounds);
    item.value = uint32_t(list_->images_.size());
    // Shared with whoever decoded it, not copied.
    list_->images_.push_back(image);
    count(kObjectBytes);
}

void ListDevice::drawImageJob(const PaintParams& paint, const ImgJob* job, const QColor& fill)
{
    const QRectF bounds = paint.device.mapRect(QRectF(0, 0, 1, 1));
    if (clippedAway(bounds))
        return;
    useParams(paint);
    Item& item = add(Op::ImageJob, bounds);
    item.value = uint32_t(list_->jobs_.size());
    list_->jobs_.push_back(DisplayList::JobRecord{job, fill.rgba64()});
    count(sizeof(DisplayList::JobRecord));
}

bool ListDevice::beginLayer(const QRect& area, const QColor& fill)
{
    const int pageTop = top_().pageTop + area.top();
    Item& item = add(Op::BeginLayer, QRectF(qQNaN(), 0, 0, 0));
    setRows(item, pageTop, double(pageTop) + area.height());
    item.value = uint32_t(list_->layers_.size());
    list_->layers_.push_back(DisplayList::LayerRecord{area, fill, 0});
    count(kObjectBytes);
    Target layer;
    layer.size = area.size();
    layer.pageTop = pageTop;
    layer.serial = ++serials_;
    layer.begin = list_->items_.size() - 1;
    targets_.push_back(std::move(layer));
    return true;
}

void ListDevice::endLayer(const LayerComposite& composite)
{
    if (targets_.size() < 2)
        return;
    const size_t begin = top_().begin;
    targets_.pop_back();
    list_->layers_[list_->items_[begin].value].end = uint32_t(list_->items_.size());
    Item& item = add(Op::EndLayer, QRectF(qQNaN(), 0, 0, 0));
    forgetUsed();
    DisplayList::CompositeRecord record;
    record.composite = composite;
    if (composite.mask && composite.mask->recorded >= 0) {
        record.mask = composite.mask->recorded;
        record.composite.mask = nullptr;
    }
    item.value = uint32_t(list_->composites_.size());
    list_->composites_.push_back(std::move(record));
    count(kObjectBytes);
}

SoftMaskPtr ListDevice::endMask(bool alpha, const std::vector<uint8_t>& transfer, const QColor& backdrop)
{
    if (targets_.size() < 2)
        return nullptr;
    const size_t begin = top_().begin;
    targets_.pop_back();
    DisplayList::LayerRecord& layer = list_->layers_[list_->items_[begin].value];
    layer.end = uint32_t(list_->items_.size());
    Item& item = add(Op::EndMask, QRectF(qQNaN(), 0, 0, 0));
    forgetUsed();
    DisplayList::MaskRecord record;
    record.alpha = alpha;
    record.transfer = transfer;
    record.backdrop = backdrop;
    record.area = layer.area;
    record.outside = transfer[alpha ? 0 : maskLuminosity(backdrop.rgb())];
    auto mask = std::make_shared<SoftMask>();
    mask->area = record.area;
    mask->outside = record.outside;
    mask->recorded = int32_t(list_->masks_.size());
    item.value = uint32_t(list_->masks_.size());
    list_->masks_.push_back(std::move(record));
    count(kObjectBytes + transfer.size());
    return mask;
}

int32_t ListDevice::contentSource(const std::shared_ptr<const std::string>& bytes)
{
    auto& sources = list_->sources_;
    // A Form drawn again and again is decoded anew each time: kept once.
    const auto same = sourcesBySize_.equal_range(bytes->size());
    for (auto it = same.first; it != same.second; ++it) {
        const std::string& kept = *sources[size_t(it->second)];
        if (sources[size_t(it->second)] == bytes || std::memcmp(kept.data(), bytes->data(), bytes->size()) == 0)
            return it->second;
    }
    // The page's own content (the first) is held for the page anyway.
    if (!sources.empty())
        count(bytes->size());
    sources.push_back(bytes);
    sourcesBySize_.emplace(bytes->size(), int32_t(sources.size() - 1));
    return int32_t(sources.size() - 1);
}

} // namespace LpPdf
