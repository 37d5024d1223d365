#pragma once
// The content interpreter: one Interp per pass over a page's content, each
// handing what it draws to a device. The collect pass's device only notes
// where images are drawn (ImageCollector); the paint pass's paints pixels or
// records them. Both run the same operators, so the graphics state evolves
// identically in each.

#include "paint/ColorSpace.h"
#include "paint/Image.h"
#include "pdf/PdfDoc.h"
#include "render/Device.h"
#include "render/OptionalContent.h"
#include "render/PageListener.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace LpPdf {

using ImgJobMap = std::map<int32_t, ImgJobPtr>;

// The last mask rendered, with what it was rendered from: writers set the
// same ExtGState again before each masked object, and the mask is the same
// while the dictionary, device transformation, clip and target are.
struct MaskCache {
    const PdfObject* source = nullptr;
    QTransform device;
    QRect clip;
    const void* target = nullptr;
    SoftMaskPtr mask;
};

// Forms decoded once for a render. Pages place the same Forms again and
// again, and every pass over the page (images collected, page recorded) runs
// them anew; a recorded page keeps one copy of each. Used by one thread at a
// time.
class FormCache {
public:
    // The Form's content as PdfDoc::decodeStream gives it with this limit,
    // and its result in whole: longer than limit means over the limit. Forms
    // without an object number are decoded anew each time.
    std::shared_ptr<const std::string> decode(PdfDoc& doc, int32_t objNum, const PdfObject& form, uint64_t limit,
                                              bool& whole);

private:
    struct Entry {
        std::shared_ptr<const std::string> bytes;
        bool whole = false;
    };
    std::map<int32_t, Entry> entries_;
    uint64_t heldBytes_ = 0;
};

// A tiling pattern as fill or stroke colour, and for an uncoloured one the
// colour it paints in.
struct TilingUse {
    const PdfObject* pattern = nullptr;
    QColor colour{0, 0, 0};
};

// A pattern's cell rendered for one scale and colour.
struct TileCell {
    const PdfObject* pattern;
    QTransform patternToDevice;
    QRgb colour;
    QImage image;
};

// What a page listener noted of a colour in force: its space (the
// listener's number for it) and whether the value is white or how much ink
// it lays down. Carried with the state through q and Q.
struct InkNote {
    int32_t space = 0;
    bool white = false;
    float inkTotal = 0;
};

constexpr uint8_t kTransparentMask = 1;
constexpr uint8_t kTransparentBlend = 2;

struct GState {
    QTransform ctm;
    CSPtr fillSpace;
    CSPtr strokeSpace;
    QColor fillColor{0, 0, 0};
    QColor strokeColor{0, 0, 0};
    double lineWidth = 1.0;
    Qt::PenCapStyle lineCap = Qt::FlatCap;
    Qt::PenJoinStyle lineJoin = Qt::SvgMiterJoin;
    double miterLimit = 10.0;
    std::vector<double> dashArray;
    double dashPhase = 0;
    double fillAlpha = 1.0;
    double strokeAlpha = 1.0;
    // A shading pattern as fill or stroke colour paints only where its
    // shading does: the shading, and the map from pattern space to the user
    // space of the content that set it. Null for every other colour.
    const PdfObject* fillShading = nullptr;
    QTransform fillPatternSpace;
    const PdfObject* strokeShading = nullptr;
    QTransform strokePatternSpace;
    // A tiling pattern as fill or stroke colour paints its cells (the
    // pattern spaces above place them); the colours above are the flat
    // colour shown where the cells cannot be.
    TilingUse fillTiling;
    TilingUse strokeTiling;
    // Pattern space starts from the user space at the start of the current
    // content: the page's, or a Form's after its Matrix.
    QTransform patternBase;
    QPainter::CompositionMode blendMode = QPainter::CompositionMode_SourceOver;
    SoftMaskPtr softMask;
    // Kept only while a page listener is attached; the paint pass leaves
    // them as they start otherwise.
    InkNote fillInk;
    InkNote strokeInk;
    bool overprintFill = false;
    bool overprintStroke = false;
    // Transparency an ExtGState set (kTransparentMask, kTransparentBlend):
    // the painter's own mask and mode exist only when painting, and not
    // every blend mode has a painter mode.
    uint8_t transparency = 0;
    // The clip's bounding box in page space, when there is one; an empty
    // box lets nothing through.
    bool hasClipBox = false;
    QRectF clipBox;
    int32_t font = -1; // the listener's number for the font of Tf
    double fontSize = 0;
    int32_t textRender = 0;
    double leading = 0;
    double horizontalScale = 1;
};

// Both spaces start as the same DeviceGray record.
GState makeStartState();

// The limits that cut a page short, each of which leaves part of it out of
// the preview: what the interpreter met, worded only where the note is made.
enum class PageLimit : uint32_t {
    Painting,   // the painted area or operations spent their budgets
    FormRuns,   // kMaxRuns: later Forms were not run
    FormDepth,  // kMaxFormDepth: deeper Forms were not run
    FormBytes,  // kMaxFormBytesPerPass: later Forms were not run
    PathLength, // kMaxPathElements: the rest of a path was left out
    Layers,     // a group or mask layer could not be made: painted straight
};

struct LimitsHit {
    uint32_t kinds = 0;
    void add(PageLimit limit) { kinds |= 1u << static_cast<uint32_t>(limit); }
    void add(const LimitsHit& other) { kinds |= other.kinds; }
    bool has(PageLimit limit) const { return (kinds & (1u << static_cast<uint32_t>(limit))) != 0; }
};

struct Interp {
    // In the collect pass, what the paint pass would count: paths ended by a
    // painting operator, shadings and images, with no pixels touched.
    int32_t painted = 0;
    int32_t images = 0;
    int32_t texts = 0;
    int32_t failedImages = 0;
    PdfDoc* doc = nullptr;
    Device* device = nullptr;
    // The device only collects (the collect pass): painting operators are skipped.
    bool collectOnly = false;
    QTransform baseTransform;
    const ImgJobMap* decodedImages = nullptr;
    // Set when the images are still being decoded while the page paints.
    JobRun* imageRun = nullptr;
    GState gs;
    std::vector<GState> stateStack;
    QPainterPath currentPath;
    QPointF currentPoint;
    // The content being run, as the device numbers it (-1: not told), and
    // where the current operator's operands start and the operator ends;
    // the current path's operators lie in pathSpan while pathInSpan holds.
    int32_t source = -1;
    uint32_t opStart = 0;
    uint32_t opEnd = 0;
    PathSpan pathSpan;
    bool pathInSpan = false;
    // The blend mode the current painting operation goes onto the target
    // with (beginMark sets it where no layer is needed).
    QPainter::CompositionMode markMode = QPainter::CompositionMode_SourceOver;
    // Images handed to the device before they were decoded; whether each
    // could be is known when the page is painted.
    std::vector<const ImgJob*> deferredImages;
    // Set from another thread to stop the pass between operators.
    const std::atomic<bool>* cancel = nullptr;
    // The collect pass builds no path; this notes that one was begun.
    bool pathBegun = false;
    int32_t pendingClip = 0; // 0 none, 1 nonzero (W), 2 even-odd (W*)
    int32_t runCount = 0;
    // q operators met while stateStack was full: they saved nothing, so the
    // same number of Q restore nothing.
    int64_t refusedSaves = 0;
    // Decoded Form bytes run so far in this pass.
    uint64_t formBytes = 0;
    // Where Forms are decoded, when the render shares them between passes.
    FormCache* forms = nullptr;
    // The document's hidden layers; none hides nothing.
    OcVisibility* oc = nullptr;
    // Marked-content sections open, the level below which the current
    // content string cannot close any, and the level of the outermost open
    // section that is hidden (0 when none is): counts, not a stack, so a
    // flood of BDC costs no memory.
    uint64_t markedOpen = 0;
    uint64_t markedFloor = 0;
    uint64_t hiddenFrom = 0;
    // Transparency: layers (groups, masks, masked painting) open now, mask
    // groups being drawn (their shadings are real gradients), saved states a
    // Q inside the current layer may not pop (they belong to another
    // painter), and the bytes the open layers hold against their budget.
    int32_t layerDepth = 0;
    int32_t maskDepth = 0;
    // Groups being drawn that are composited with a blend mode other than Normal.
    int32_t blendDepth = 0;
    size_t saveFloor = 0;
    uint64_t layerBytes = 0;
    uint64_t layerBudget;
    // The current layer is a knockout group's: groups placed in it replace
    // what lies under their shape instead of covering it.
    bool knockout = false;
    MaskCache lastMask;
    // Painted work in this pass: the device pixels each painting operation,
    // clip path and layer may touch, and the operations themselves, against
    // their budgets (the area's set by the page). Once either is spent the
    // content stops running.
    uint64_t paintedArea = 0;
    uint64_t paintedAreaBudget = UINT64_MAX;
    uint64_t paintOps = 0;
    bool paintStopped = false;
    LimitsHit limitsHit;
    // Tiling patterns: how deep in pattern cells this pass runs, cells
    // rendered already (paint pass) and patterns whose images are sized
    // already (collect pass).
    int32_t patternDepth = 0;
    std::vector<TileCell> tileCells;
    // The page raster's size (the painter's device may be a layer); cells
    // larger than it are not rendered.
    QSize rasterSize;
    std::set<const PdfObject*> collectedPatterns;
    // Inline images decoded in this pass, by their bytes from BI to EI, and
    // those bytes' total.
    std::map<std::string, ImgJobPtr> inlineImages;
    uint64_t inlineImageBytes = 0;
    // Told of every mark the pass makes; none by default.
    PageListener* listener = nullptr;
    // The text matrix and the start of its line (text space to user space),
    // kept only while a listener is attached.
    QTransform textMatrix;
    QTransform lineMatrix;
    // The optional content that hides the current hidden section, when the
    // document names it (null for an unnamed or direct one).
    const PdfObject* hiddenBy = nullptr;

    Interp(PdfDoc* document, Device* passDevice, const QTransform& base, const ImgJobMap* decoded);
};

// Limits on what one pass does; each guards against a hostile file.
// Real pages nest Forms three or four deep; 12 stops self-drawing Forms early.
constexpr int32_t kMaxFormDepth = 12;
// Every run is a page or a Form placement; pages with thousands of placed
// Forms stay well below this, while Forms that draw each other stop quickly.
constexpr int32_t kMaxRuns = 20000;
// Operators take at most six operands (eight colour components); older ones
// are garbage and dropping them bounds memory.
constexpr size_t kMaxOperands = 64;
// Real pages nest q a few dozen levels at most. Each save also keeps the
// painter's clip, which at 2000 pixels can take half a megabyte, so a bound
// keeps a file of millions of nested q and clips from exhausting memory.
constexpr size_t kMaxSavedStates = 1024;
// Real dash patterns have a handful of entries; a bound keeps each saved
// state small whatever array the content writes.
constexpr size_t kMaxDashEntries = 1024;
// Only d reads a container operand (its first kMaxDashEntries numbers) and
// text arrays are only counted; a larger array or dictionary is kept empty,
// so 64 huge operands cannot hold gigabytes.
constexpr size_t kMaxOperandValues = 8192;
// Detailed map outlines reach a few hundred thousand segments; beyond this
// bound path operators are ignored until the path is painted, so a page of
// endless lineto cannot grow a path larger than its content many times over.
constexpr int kMaxPathElements = 1 << 22;
// Forms drawn many times or drawing each other run anew at every Do; this
// caps the Form content one pass runs, so a large Form placed thousands
// of times cannot keep a render busy for hours (a 2 KB file placing a 60 KB
// Form 20,000 times ran for over ten minutes under a 1 GiB cap). The heaviest
// real pages run a few megabytes of Forms per pass (3.4 MB in the shared
// corpus, 10 MB on a dense vector poster), a sixth of this at most.
constexpr uint64_t kMaxFormBytesPerPass = uint64_t(64) << 20;
// The most a render's FormCache holds: the heaviest pages' Forms fit.
constexpr uint64_t kMaxCachedFormBytes = uint64_t(16) << 20;
// Painting costs time by the pixels it touches, and a few kilobytes of content
// can fill an 8000-pixel page thousands of times over (a Flate-compressed page
// far more): past this many rasters' worth of painted area the pass stops.
// Counted as bounds within the raster (within the clip for large ones), or
// the area and outline band of a path where that is less, real pages paint
// up to 18 rasters' worth (ai-0117 of the shared corpus, page-sized masked
// images) and a dense vector poster 65. At the budget the slowest painting
// (page-sized images and soft masks, wide dashed strokes) ends in under 10 s
// of processor time at 8000 pixels.
constexpr uint64_t kMaxPaintedRasters = 128;
// Small rasters get the budget of this area, so the pixel or two every tiny
// object costs cannot exhaust the budget of a small preview.
constexpr uint64_t kMinPaintedRasterArea = uint64_t(1) << 20;
// Each painting operation (and each dash of a stroke) costs microseconds
// whatever its size; the densest real page paints 370,000 (the vector poster;
// 17,000 in the shared corpus), and four million take well under 20 s.
constexpr uint64_t kMaxPaintOps = 4000000;
// Illustrator nests transparency groups, opacity masks and masked artwork
// three to five layers deep; each layer may be as large as the page, so past
// this depth content is painted straight onto the one below, as if opaque.
constexpr int32_t kMaxLayerDepth = 8;
// The open layers together hold at most this; a layer that would exceed it
// (or cannot be allocated) is not made and its content is painted straight.
// Eight page-sized layers at 4000 pixels fit.
constexpr uint64_t kMaxLayerBytes = uint64_t(512) << 20;

// The operand at place i from the top (0 is the last pushed); 0 when absent
// or not a Number.
double operandNumber(const std::vector<PdfObject>& operands, size_t i);

// The listener to tell of a mark: none inside the groups that make soft
// masks, whose painting is a mask and not artwork, nor inside the cells of
// tiling patterns, which the paint pass alone renders: the pattern's fill is
// the mark.
inline PageListener* markListener(const Interp& in)
{
    return in.maskDepth == 0 && in.patternDepth == 0 ? in.listener : nullptr;
}

// ctm followed by baseTransform.
QTransform deviceTransform(const Interp& in);
// True in the paint pass: a device is present and this is not the collect pass.
bool paintsPixels(const Interp& in);
// Huge cm products overflow to infinity and NaN, for which the painter's
// rasteriser has no defined result; such transforms are not handed to it.
bool isFiniteTransform(const QTransform& t);
// Counters saturate instead of overflowing on absurdly long content.
void countUp(int32_t& counter);

// Runs content; source is the device's number for it (contentSource), -1
// when the device was not told of it.
void runContent(Interp& in, const std::string& content, const PdfObject* resources, int depth,
                int32_t source = -1);
// The content stream bytes as a source the device may read paths from.
int32_t contentSource(Interp& in, const std::shared_ptr<const std::string>& bytes);
// The path the operators from begin to end of content build, as the
// interpreter built it (a recorded path read again).
QPainterPath rebuildPath(const std::string& content, uint32_t begin, uint32_t end);
void execOperator(Interp& in, const std::string& name, std::vector<PdfObject>& operands,
                  const PdfObject* resources, int depth);
void pushState(Interp& in);
void popState(Interp& in);

// Path painting, clipping and pens.
void paintPath(Interp& in, bool fill, bool stroke, bool nonzero);
QPen makePen(const Interp& in);
// Intersects the state's clip box (page space) with a box in user space;
// kept only for a listener.
void narrowClipBox(Interp& in, const QRectF& userBox);
// color with its alpha multiplied by factor (a constant alpha, ca or CA).
QColor withAlphaFactor(QColor color, double factor);
// The device box of the clip in the space that device maps from; false when
// device cannot be inverted or placed.
bool visibleBounds(const Interp& in, const QTransform& device, QRectF& bounds);

// Charges one painting operation, clip or layer that may touch deviceBounds
// (device pixels of the current painter; an invalid rectangle stands for the
// whole raster), or at most coverage pixels of them, against the pass's
// budgets; false once they are spent.
bool chargePaint(Interp& in, const QRectF& deviceBounds, double coverage = HUGE_VAL);
// Charges the pieces one operation breaks into (dashes) as operations of their own.
void chargeOperations(Interp& in, double count);

// ExtGState (gs): ca, CA, LW, BM and SMask; depth is the nesting the soft
// mask's group is rendered at.
void applyExtGState(Interp& in, const std::string& name, const PdfObject* resources, int depth);

// Tiling patterns. The pattern scn/SCN operands name under space, with its
// Matrix and (uncoloured) colour; no pattern for other names.
TilingUse tilingUse(Interp& in, const CS& space, const std::vector<PdfObject>& operands,
                    const PdfObject* resources, QTransform& matrix);
// A brush of the pattern's cells, for painting with drawDevice as the
// painter's transform over deviceArea; false where the flat colour stands
// in (cells larger than the raster, too many tiles, nothing to draw).
bool tilingBrush(Interp& in, const TilingUse& use, const QTransform& patternSpace, const QTransform& drawDevice,
                 const QRectF& deviceArea, QBrush& brush);
// Collect pass: sizes the images a tiling pattern's cell draws, at the
// device resolution of its first use.
void collectTilingImages(Interp& in, const std::vector<PdfObject>& operands, const PdfObject* resources);

// sh: the named shading over the current clip.
void paintShading(Interp& in, const std::string& name, const PdfObject* resources);

// Transparency: blend modes, soft masks and group layers.
// A layer the device opened over a rectangle of its target, which the
// interpreter paints into in place of the target below until it is closed:
// what the interpreter kept of the state below.
struct Layer {
    QTransform belowBase;
    size_t belowFloor = 0;
    int64_t belowRefused = 0;
    bool belowKnockout = false;
    uint64_t bytes = 0;
};
// One painting operation under a soft mask or blend mode: drawn into a layer
// (mask) or with the blend on the painter. Both do nothing when the state
// has neither, so plain pages pay one test per operation.
struct Mark {
    std::unique_ptr<Layer> layer; // only under a soft mask
    bool blended = false;
};
// True when painting goes through beginMark's layer or blend mode.
inline bool marksThroughLayer(const GState& gs)
{
    return gs.softMask || gs.blendMode != QPainter::CompositionMode_SourceOver;
}
// False when the soft mask hides everything the operation could paint
// (deviceBounds, in device pixels, of which it covers at most coverage), or
// the painting budget is spent: draw nothing, but count as usual.
bool beginMark(Interp& in, const QRectF& deviceBounds, Mark& mark, double coverage = HUGE_VAL);
void endMark(Interp& in, Mark& mark);
// A BM value (a name, or an array whose first known name counts); false when
// it names no mode the painter knows.
bool blendModeOf(PdfDoc* doc, const PdfObject* value, QPainter::CompositionMode& mode);
// SMask of an ExtGState: None ends the mask; a mask dictionary renders its
// group with the current transformation and sets the result.
void setSoftMask(Interp& in, const PdfObject* value, const PdfObject* resources, int depth);
// Form placement for a Form whose Group is a transparency group, called with
// the Form's state and clip in place. True when the content was run and
// composited through a layer; false when the caller runs it straight (the
// collect pass, a group that needs no layer, or no layer could be made).
bool paintGroup(Interp& in, const PdfObject& form, const std::string& bytes, const PdfObject* resources, int depth,
                int32_t source);

// XObjects and inline images.
void doXObject(Interp& in, const std::string& name, const PdfObject* resources, int depth);
QTransform formMatrix(Interp& in, const PdfObject& form);
void drawImageJob(Interp& in, int32_t objNum, const QTransform& device);
// Draws a decoded image job into the unit square of device; a job that is
// null or not decoded counts as an image the preview cannot show.
void drawDecodedImage(Interp& in, const ImgJob* job, const QTransform& device);
// Moves the lexer of the current run past an inline image, from just after BI.
void skipInlineImage(PdfLexer& lexer);
// An inline image, from just after BI: counted, and drawn in the paint pass
// as an image XObject would be; the lexer ends up past its EI.
void drawInlineImage(Interp& in, PdfLexer& lexer, const PdfObject* resources);
// The dictionary of the inline image whose BI the lexer has just read (keys
// as written, abbreviations included); the lexer is left where it was.
PdfObject inlineImageDict(const PdfLexer& lexer);

} // namespace LpPdf
