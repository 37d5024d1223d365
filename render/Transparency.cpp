// Transparency groups, soft masks and blend modes. Each group, mask and
// masked painting operation is drawn into a layer covering only its device
// bounds within the clip, then composited onto the raster below.
#include "render/Interp.h"

#include "paint/Function.h"
#include "paint/Pixel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace LpPdf {

namespace {

struct BlendName {
    const char* name;
    QPainter::CompositionMode mode;
};

// The non-separable modes (Hue, Saturation, Color, Luminosity) have no
// painter counterpart and count as Normal.
const BlendName kBlendModes[] = {
    {"Normal", QPainter::CompositionMode_SourceOver},
    {"Compatible", QPainter::CompositionMode_SourceOver},
    {"Multiply", QPainter::CompositionMode_Multiply},
    {"Screen", QPainter::CompositionMode_Screen},
    {"Overlay", QPainter::CompositionMode_Overlay},
    {"Darken", QPainter::CompositionMode_Darken},
    {"Lighten", QPainter::CompositionMode_Lighten},
    {"ColorDodge", QPainter::CompositionMode_ColorDodge},
    {"ColorBurn", QPainter::CompositionMode_ColorBurn},
    {"HardLight", QPainter::CompositionMode_HardLight},
    {"SoftLight", QPainter::CompositionMode_SoftLight},
    {"Difference", QPainter::CompositionMode_Difference},
    {"Exclusion", QPainter::CompositionMode_Exclusion},
    {"Hue", QPainter::CompositionMode_SourceOver},
    {"Saturation", QPainter::CompositionMode_SourceOver},
    {"Color", QPainter::CompositionMode_SourceOver},
    {"Luminosity", QPainter::CompositionMode_SourceOver},
};

bool blendModeNamed(const std::string& name, QPainter::CompositionMode& mode)
{
    for (const BlendName& b : kBlendModes) {
        if (name == b.name) {
            mode = b.mode;
            return true;
        }
    }
    return false;
}

// The Form's transparency group dictionary; null when it has none.
const PdfObject* transparencyGroup(PdfDoc* doc, const PdfObject& form)
{
    const PdfObject* group = resolveObject(doc, form.get("Group"));
    if (!group || group->kind != Dict)
        return nullptr;
    const PdfObject* s = resolveObject(doc, group->get("S"));
    return s && s->isName("Transparency") ? group : nullptr;
}

bool isKnockout(PdfDoc* doc, const PdfObject& group)
{
    const PdfObject* k = resolveObject(doc, group.get("K"));
    return k && k->kind == Bool && k->boolValue;
}

// Inside a group or mask, alpha starts at 1, the blend mode at Normal and
// there is no soft mask.
void resetGroupState(GState& gs)
{
    gs.fillAlpha = 1;
    gs.strokeAlpha = 1;
    gs.blendMode = QPainter::CompositionMode_SourceOver;
    gs.softMask.reset();
}

bool openLayer(Interp& in, const QRect& area, const QColor& fill, Layer& layer)
{
    if (in.layerDepth >= kMaxLayerDepth || area.isEmpty())
        return false;
    const uint64_t bytes = uint64_t(area.width()) * uint64_t(area.height()) * 4;
    if (bytes > in.layerBudget || in.layerBytes > in.layerBudget - bytes)
        return false;
    // Filled now, composited or read as a mask when closed: twice its area,
    // charged to the target below.
    const QRectF bounds(area);
    chargePaint(in, bounds);
    chargePaint(in, bounds);
    if (!in.device->beginLayer(area, fill))
        return false;
    layer.bytes = bytes;
    layer.belowBase = in.baseTransform;
    layer.belowFloor = in.saveFloor;
    layer.belowRefused = in.refusedSaves;
    layer.belowKnockout = in.knockout;
    in.knockout = false;
    in.baseTransform = in.baseTransform * QTransform::fromTranslate(-area.x(), -area.y());
    in.saveFloor = in.stateStack.size();
    in.refusedSaves = 0;
    in.layerBytes += bytes;
    ++in.layerDepth;
    return true;
}

// The interpreter's state below the layer back; the caller closes the
// device's layer.
void closeLayer(Interp& in, Layer& layer)
{
    in.baseTransform = layer.belowBase;
    in.saveFloor = layer.belowFloor;
    in.refusedSaves = layer.belowRefused;
    in.knockout = layer.belowKnockout;
    in.layerBytes -= layer.bytes;
    --in.layerDepth;
}

// The layer onto the target below, through the soft mask and blend mode in
// force, at the given opacity; the clip of the target below applies.
void compositeLayer(Interp& in, double opacity)
{
    LayerComposite composite;
    composite.mask = in.gs.softMask;
    composite.mode = in.gs.blendMode;
    composite.opacity = opacity;
    composite.knockout = in.knockout;
    in.device->endLayer(composite);
}

// Where painting under the current soft mask can show: the clip, and the
// mask's own area unless the mask lets paint through outside it.
QRect maskedArea(Interp& in)
{
    QRect area = in.device->clipBounds();
    const SoftMask* mask = in.gs.softMask.get();
    if (mask && mask->outside == 0)
        area &= mask->area;
    return area;
}

// A transfer function as a table over the 256 mask values; identity when
// the entry is absent, Identity or unusable.
std::vector<uint8_t> transferTable(PdfDoc* doc, const PdfObject* tr)
{
    std::vector<uint8_t> table(256);
    const PdfObject* value = resolveObject(doc, tr);
    const FuncPtr f = value && !value->isName("Identity") ? makeFunction(doc, value, 0) : nullptr;
    for (int i = 0; i < 256; ++i) {
        double x = i / 255.0;
        if (f) {
            double out[kMaxColorComponents] = {};
            evalFunction(*f, &x, 1, out, kMaxColorComponents);
            x = out[0];
        }
        table[i] = toByte(x);
    }
    return table;
}

// The backdrop of a Luminosity mask: BC in the group's colour space, black
// when absent.
QColor backdropColor(PdfDoc* doc, const PdfObject& smask, const PdfObject& group)
{
    const std::vector<double> bc = numberArray(doc, smask.get("BC"));
    if (bc.empty())
        return QColor(0, 0, 0);
    const PdfObject* groupDict = resolveObject(doc, group.get("Group"));
    const CSPtr cs = makeColorSpace(doc, groupDict && groupDict->kind == Dict ? groupDict->get("CS") : nullptr,
                                    nullptr, 0);
    double values[kMaxColorComponents] = {};
    for (size_t i = 0; i < bc.size() && i < size_t(kMaxColorComponents); ++i)
        values[i] = bc[i];
    QColor c = toColor(*cs, values);
    c.setAlpha(255);
    return c;
}

void clipToBox(Interp& in, const PdfObject& form)
{
    const std::vector<double> box = numberArray(in.doc, form.get("BBox"));
    if (box.size() < 4)
        return;
    const QRectF rect = QRectF(QPointF(box[0], box[1]), QPointF(box[2], box[3])).normalized();
    const QTransform device = deviceTransform(in);
    if (isFiniteTransform(device) && rect.isValid())
        in.device->clipRect(device, rect);
}

// The mask group drawn into a layer: its value per device pixel.
SoftMaskPtr renderMask(Interp& in, const PdfObject& smask, const PdfObject& group, bool alpha,
                       const std::shared_ptr<const std::string>& bytes, const PdfObject* resources, int depth)
{
    const std::vector<uint8_t> tr = transferTable(in.doc, smask.get("TR"));
    const QColor backdrop = alpha ? QColor(0, 0, 0, 0) : backdropColor(in.doc, smask, group);
    QRect area = in.device->clipBounds();
    const std::vector<double> box = numberArray(in.doc, group.get("BBox"));
    const QTransform device = deviceTransform(in);
    if (box.size() >= 4 && isFiniteTransform(device)) {
        const QRectF rect = QRectF(QPointF(box[0], box[1]), QPointF(box[2], box[3])).normalized();
        const QRectF mapped = device.mapRect(rect);
        if (std::isfinite(mapped.width()) && std::isfinite(mapped.height()))
            area &= mapped.toAlignedRect();
    }
    if (area.isEmpty()) {
        // Nothing of the group can show: the backdrop is the mask everywhere.
        auto mask = std::make_shared<SoftMask>();
        mask->outside = tr[alpha ? 0 : maskLuminosity(backdrop.rgb())];
        return mask;
    }
    Layer layer;
    if (!openLayer(in, area, backdrop, layer)) {
        in.limitsHit.add(PageLimit::Layers);
        return nullptr;
    }
    clipToBox(in, group);
    runContent(in, *bytes, resources, depth + 1, contentSource(in, bytes));
    closeLayer(in, layer);
    return in.device->endMask(alpha, tr, backdrop);
}

} // namespace

bool blendModeOf(PdfDoc* doc, const PdfObject* value, QPainter::CompositionMode& mode)
{
    const PdfObject* v = resolveObject(doc, value);
    if (!v)
        return false;
    if (v->kind == Name)
        return blendModeNamed(v->text, mode);
    if (v->kind != Array)
        return false;
    for (const PdfObject& item : v->items) {
        const PdfObject* name = resolveObject(doc, &item);
        if (name && name->kind == Name && blendModeNamed(name->text, mode))
            return true;
    }
    return false;
}

bool beginMark(Interp& in, const QRectF& deviceBounds, Mark& mark, double coverage)
{
    if (!chargePaint(in, deviceBounds, coverage))
        return false;
    if (!marksThroughLayer(in.gs))
        return true;
    if (!in.gs.softMask) {
        in.markMode = in.gs.blendMode;
        mark.blended = true;
        return true;
    }
    QRect area = maskedArea(in);
    if (deviceBounds.isValid() && std::isfinite(deviceBounds.width()) && std::isfinite(deviceBounds.height()))
        area &= deviceBounds.toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty())
        return false;
    auto layer = std::make_unique<Layer>();
    if (openLayer(in, area, Qt::transparent, *layer)) {
        mark.layer = std::move(layer);
        return true;
    }
    // No layer: painted straight, unmasked, as if the mask were not there.
    in.limitsHit.add(PageLimit::Layers);
    in.markMode = in.gs.blendMode;
    mark.blended = true;
    return true;
}

void endMark(Interp& in, Mark& mark)
{
    if (mark.blended)
        in.markMode = QPainter::CompositionMode_SourceOver;
    if (!mark.layer)
        return;
    closeLayer(in, *mark.layer);
    compositeLayer(in, 1.0);
}

void setSoftMask(Interp& in, const PdfObject* value, const PdfObject* resources, int depth)
{
    PdfDoc* doc = in.doc;
    const PdfObject* smask = resolveObject(doc, value);
    if (!smask)
        return;
    if (smask->isName("None")) {
        in.gs.softMask.reset();
        return;
    }
    if (smask->kind != Dict)
        return;
    const PdfObject* s = resolveObject(doc, smask->get("S"));
    const bool alpha = s && s->isName("Alpha");
    if (!s || (!alpha && !s->isName("Luminosity")))
        return;
    const PdfObject* group = resolveObject(doc, smask->get("G"));
    if (!group || group->kind != Dict || !group->isStream)
        return;
    if (paintsPixels(in)) {
        const MaskCache& last = in.lastMask;
        if (last.mask && last.source == smask && last.target == in.device->target() &&
            last.device == deviceTransform(in) && last.clip == in.device->clipBounds()) {
            in.gs.softMask = last.mask;
            return;
        }
    }
    // Past the limits on runs and Form bytes the group cannot draw; the
    // painting then stays unmasked.
    auto bytes = std::make_shared<std::string>();
    const bool room = in.runCount < kMaxRuns && in.formBytes < kMaxFormBytesPerPass;
    if (room)
        doc->decodeStream(*group, *bytes, kMaxFormBytesPerPass - in.formBytes);
    in.formBytes += bytes->size();
    if (!room || in.formBytes > kMaxFormBytesPerPass) {
        in.limitsHit.add(in.runCount >= kMaxRuns ? PageLimit::FormRuns : PageLimit::FormBytes);
        in.gs.softMask.reset();
        return;
    }
    const PdfObject* own = group->get("Resources");

    // What a mask group draws is a mask, not painting: no counter moves.
    const int32_t counters[] = {in.painted, in.images, in.texts, in.failedImages};
    pushState(in);
    in.gs.ctm = formMatrix(in, *group);
    in.gs.patternBase = in.gs.ctm;
    resetGroupState(in.gs);
    ++in.maskDepth;
    SoftMaskPtr mask;
    if (paintsPixels(in))
        mask = renderMask(in, *smask, *group, alpha, bytes, own ? own : resources, depth);
    else
        runContent(in, *bytes, own ? own : resources, depth + 1); // the collect pass sizes its images
    --in.maskDepth;
    popState(in);
    // An image the mask group draws that could not be decoded leaves the
    // mask unknown; hiding what it masks would lose artwork, so it is not used.
    if (in.failedImages != counters[3])
        mask = nullptr;
    in.painted = counters[0];
    in.images = counters[1];
    in.texts = counters[2];
    in.failedImages = counters[3];
    if (!paintsPixels(in))
        return;
    // A mask that could not be made leaves the painting unmasked, as before.
    if (mask)
        in.lastMask = {smask, deviceTransform(in), in.device->clipBounds(), in.device->target(), mask};
    in.gs.softMask = std::move(mask);
}

bool paintGroup(Interp& in, const PdfObject& form, const std::string& bytes, const PdfObject* resources, int depth,
                int32_t source)
{
    const PdfObject* group = transparencyGroup(in.doc, form);
    if (!group)
        return false;
    const GState& gs = in.gs;
    const bool knockout = isKnockout(in.doc, *group);
    const bool needsLayer = !(gs.fillAlpha >= 1) || gs.blendMode != QPainter::CompositionMode_SourceOver ||
                            gs.softMask || knockout || in.knockout;
    // Past the run limit the content would not run: no layer for it.
    if (!paintsPixels(in) || !needsLayer || in.runCount >= kMaxRuns) {
        // Composited at full opacity with Normal and no mask, the group looks
        // the same painted straight.
        resetGroupState(in.gs);
        return false;
    }
    QRect area = maskedArea(in);
    const bool visible = !area.isEmpty();
    // Content that cannot show is still run into a scrap layer, so the
    // counters see it.
    if (!visible)
        area = QRect(0, 0, 1, 1);
    Layer layer;
    if (!openLayer(in, area, Qt::transparent, layer)) {
        if (visible)
            in.limitsHit.add(PageLimit::Layers);
        return false;
    }
    const GState outer = in.gs;
    const bool blended = outer.blendMode != QPainter::CompositionMode_SourceOver;
    resetGroupState(in.gs);
    in.knockout = knockout;
    if (blended)
        ++in.blendDepth;
    runContent(in, bytes, resources, depth + 1, source);
    if (blended)
        --in.blendDepth;
    closeLayer(in, layer);
    in.gs = outer;
    if (visible) {
        compositeLayer(in, outer.fillAlpha);
    } else {
        LayerComposite scrap;
        scrap.show = false;
        in.device->endLayer(scrap);
    }
    return true;
}

} // namespace LpPdf
