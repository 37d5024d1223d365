/*
 * Runs the operators of PDF content against one Interp. runContent parses the bytes, gathers
 * operands and hands each keyword to execOperator, which finds its row in kOperators and calls the
 * handler with an OpCall. Handlers change the graphics state in gs, add to currentPath, or go on
 * to the painting functions and the listener. pushState and popState keep the saved states in step
 * with the device's own, while chargePaint and chargeOperations add up a cost that stops the page
 * once it is over budget. rebuildPath reads a span of the same bytes again, through the same
 * buildPath as the live operators.
 */
#include "render/Interp.h"

#include "paint/Shading.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>

namespace LpPdf {

namespace {

// What a table operator needs before its handler may run; number operands
// need nothing, since a missing one reads as 0.
enum class Needs { Nothing, Operand, NameOnTop, PathRoom };

// What a handler gets: references to the interpreter and the live operand stack, good only during
// the call. Operands are counted from the top, so for 1 0 0 1 20 30 cm num(0) is 30 and num(5) is
// the first 1.
struct OpCall {
    Interp& in;
    std::vector<PdfObject>& ops;
    const PdfObject* resources;
    int depth;

    double num(size_t i) const { return operandNumber(ops, i); }
    // Needs a stack that is not empty: the rows whose handlers call this ask for NameOnTop, which
    // execOperator tests first.
    const std::string& topText() const { return ops.back().text; }
};

using OpFn = void (*)(OpCall&);

// Operators whose only use is to the painter: path construction and
// colours. The collect pass, which only places images, passes them by.
constexpr bool kPaintOnly = true;

// One row of the operator table. execOperator tests needs and paintOnly before it calls run, so a
// handler may rely on them.
struct OpEntry {
    const char* name;
    Needs needs;
    OpFn run;
    bool paintOnly = false;
};

void setColorFromOperands(Interp& in, bool forFill, const std::vector<PdfObject>& ops,
                          const PdfObject* resources)
{
    // With no space there is nothing to read the operands by, so the old colour stays.
    const CSPtr& space = forFill ? in.gs.fillSpace : in.gs.strokeSpace;
    if (!space)
        return;
    const QColor color = colorFromOperands(in.doc, *space, ops, resources);
    (forFill ? in.gs.fillColor : in.gs.strokeColor) = color;
    const PdfObject*& shading = forFill ? in.gs.fillShading : in.gs.strokeShading;
    QTransform matrix;
    // A Pattern space is tried as a shading first and as a tiling only when that gave none. In any
    // other space both are reset, or a plain colour set after a pattern would leave the pattern in
    // force.
    shading = space->spaceKind == ColorKind::Pattern ? patternShading(in.doc, ops, resources, matrix) : nullptr;
    TilingUse& tiling = forFill ? in.gs.fillTiling : in.gs.strokeTiling;
    tiling = space->spaceKind == ColorKind::Pattern && !shading ? tilingUse(in, *space, ops, resources, matrix)
                                                                 : TilingUse{};
    (forFill ? in.gs.fillPatternSpace : in.gs.strokePatternSpace) = matrix * in.gs.patternBase;
    if (in.listener)
        in.listener->colourSet(in, forFill, nullptr, ops, resources);
}

// The collect pass sets no colours, but sizes the images of pattern cells.
void setPatternOrColor(OpCall& c, bool forFill)
{
    // SCN and scn are not marked paintOnly in the table, so that the collect pass gets as far as
    // this branch.
    if (c.in.collectOnly)
        collectTilingImages(c.in, c.ops, c.resources);
    else
        setColorFromOperands(c.in, forFill, c.ops, c.resources);
}

// Choosing a space also sets the side's colour to black and drops its shading and tiling, so
// nothing of an earlier pattern outlives it. The rows for cs and CS ask for an operand, because
// ops.back() is read here.
void setSpace(OpCall& c, bool forFill)
{
    CSPtr space = makeColorSpace(c.in.doc, &c.ops.back(), c.resources, 0);
    if (forFill) {
        c.in.gs.fillSpace = std::move(space);
        c.in.gs.fillColor = QColor(0, 0, 0);
        c.in.gs.fillShading = nullptr;
        c.in.gs.fillTiling = TilingUse{};
    } else {
        c.in.gs.strokeSpace = std::move(space);
        c.in.gs.strokeColor = QColor(0, 0, 0);
        c.in.gs.strokeShading = nullptr;
        c.in.gs.strokeTiling = TilingUse{};
    }
    // The space is passed with no colour operands; setColorFromOperands does the reverse, a null
    // space with the operands, so a listener can tell the two apart.
    if (c.in.listener)
        c.in.listener->colourSet(c.in, forFill, &c.ops.back(), {}, c.resources);
}

PdfObject parsedName(const char* text)
{
    PdfObject name;
    name.kind = Name;
    name.text = text;
    return name;
}

// A kind other than Rgb or Cmyk gives DeviceGray. The names are static, so the pointer
// setDeviceColor hands to the listener stays good after the call.
const PdfObject& deviceSpaceName(ColorKind kind)
{
    static const PdfObject names[] = {parsedName("DeviceGray"), parsedName("DeviceRGB"), parsedName("DeviceCMYK")};
    return names[kind == ColorKind::Rgb ? 1 : kind == ColorKind::Cmyk ? 2 : 0];
}

// Such an operator chooses a space and a colour in one. The space goes first, for
// setColorFromOperands reads the operands by it, and the listener hears the same order: for rg,
// DeviceRGB and then the numbers.
void setDeviceColor(OpCall& c, bool forFill, ColorKind kind, int components)
{
    (forFill ? c.in.gs.fillSpace : c.in.gs.strokeSpace) = makeDeviceSpace(kind, components);
    if (c.in.listener)
        c.in.listener->colourSet(c.in, forFill, &deviceSpaceName(kind), {}, c.resources);
    setColorFromOperands(c.in, forFill, c.ops, c.resources);
}

// Text state and position, followed only for a listener: the fast mode
// draws no text, but a listener wants to know where text prints.
void moveTextLine(Interp& in, double tx, double ty)
{
    // Qt multiplies row vectors, so the matrix on the left is applied first and the move is in the
    // units of the current line: after a Tm that scales by 2, 10 0 Td moves the line by 20.
    in.lineMatrix = QTransform::fromTranslate(tx, ty) * in.lineMatrix;
    in.textMatrix = in.lineMatrix;
}

// The text is counted with or without a listener. An empty stack is allowed here, and the listener
// then gets null for the operand.
void showText(OpCall& c)
{
    countUp(c.in.texts);
    if (PageListener* listener = markListener(c.in))
        listener->textShown(c.in, c.ops.empty() ? nullptr : &c.ops.back());
}

void setFont(OpCall& c)
{
    if (!c.in.listener)
        return;
    c.in.gs.fontSize = c.num(0);
    // The size is on top and the font's name below it, as in /F1 12 Tf. Without a name there the
    // size still changes but the font stays.
    if (c.ops.size() >= 2 && c.ops[c.ops.size() - 2].kind == Name)
        c.in.gs.font = c.in.listener->fontSet(c.in, c.ops[c.ops.size() - 2].text, c.resources);
}

// For [3 2] 0 d the array is second from the top and the phase on top. The old array is cleared
// first, so a missing or malformed operand leaves no dashes; items that are not numbers, or come
// past kMaxDashEntries, are dropped.
void setDash(OpCall& c)
{
    GState& gs = c.in.gs;
    gs.dashArray.clear();
    if (c.ops.size() >= 2 && c.ops[c.ops.size() - 2].kind == Array) {
        for (const PdfObject& item : c.ops[c.ops.size() - 2].items) {
            if (item.kind == Number && gs.dashArray.size() < kMaxDashEntries)
                gs.dashArray.push_back(item.number);
        }
    }
    gs.dashPhase = c.num(0);
}

// Path construction, shared by the interpreter and by rebuildPath, which
// must build the very same path from the same operators.
enum class PathOp { None, Move, Line, Curve, CurveV, CurveY, Close, Rect, CloseAndPaint };

// Names the operators that change a path, for rebuildPath. s, b and b* belong here because their
// handlers close the path before painting it; S, f, B and n add nothing to it and give None.
PathOp pathOpNamed(std::string_view name)
{
    if (name.size() == 1) {
        switch (name[0]) {
        case 'm': return PathOp::Move;
        case 'l': return PathOp::Line;
        case 'c': return PathOp::Curve;
        case 'v': return PathOp::CurveV;
        case 'y': return PathOp::CurveY;
        case 'h': return PathOp::Close;
        case 's':
        case 'b': return PathOp::CloseAndPaint;
        default: return PathOp::None;
        }
    }
    if (name == "re")
        return PathOp::Rect;
    if (name == "b*")
        return PathOp::CloseAndPaint;
    return PathOp::None;
}

// A line with no path before it starts one at its own end point. Qt's lineTo on an empty path
// would draw from the origin instead, adding a line the content never asked for.
void lineTo(QPainterPath& path, QPointF& point, double x, double y)
{
    point = QPointF(x, y);
    if (path.elementCount() == 0)
        path.moveTo(x, y);
    else
        path.lineTo(x, y);
}

// point is set after the curve is added, and the order matters: for v the caller passes point
// itself as c1, so setting it first would make the first control point equal the end.
void curveTo(QPainterPath& path, QPointF& point, const QPointF& c1, const QPointF& c2, const QPointF& end)
{
    path.cubicTo(c1, c2, end);
    point = end;
}

// One path operator onto path; past kMaxPathElements the ones that add to
// it do nothing (false).
// num(i) is the number i places below the top of the operand stack.
template <typename Num>
bool buildPath(PathOp op, const Num& num, QPainterPath& path, QPointF& point)
{
    // Closing comes before the size test, so a path that has reached kMaxPathElements can still be
    // closed.
    if (op == PathOp::Close || op == PathOp::CloseAndPaint) {
        path.closeSubpath();
        return true;
    }
    if (op == PathOp::None)
        return true;
    // Tested before the operator adds anything, so one rectangle or curve may carry the count a
    // few elements past the limit. execOperator makes the same test for live paths, so a rebuilt
    // path stops growing at the same operator.
    if (path.elementCount() >= kMaxPathElements)
        return false;
    switch (op) {
    case PathOp::Move:
        point = QPointF(num(1), num(0));
        path.moveTo(point);
        break;
    case PathOp::Line:
        lineTo(path, point, num(1), num(0));
        break;
    case PathOp::Curve:
        curveTo(path, point, QPointF(num(5), num(4)), QPointF(num(3), num(2)), QPointF(num(1), num(0)));
        break;
    case PathOp::CurveV:
        curveTo(path, point, point, QPointF(num(3), num(2)), QPointF(num(1), num(0)));
        break;
    case PathOp::CurveY: {
        const QPointF end(num(1), num(0));
        curveTo(path, point, QPointF(num(3), num(2)), end, end);
        break;
    }
    case PathOp::Rect:
        // The corner is the deepest pair: 10 20 30 40 re starts at (10, 20), 30 wide and 40 high,
        // and leaves the current point at that corner.
        point = QPointF(num(3), num(2));
        path.addRect(num(3), num(2), num(1), num(0));
        break;
    default:
        break;
    }
    return true;
}

void pathOperator(OpCall& c, PathOp op)
{
    Interp& in = c.in;
    // The first operator of a path starts its span in the content.
    if (!in.pathInSpan && op != PathOp::Close) {
        // opStart is where the operator's operands begin, not its keyword: for 10 20 m the span
        // starts ahead of the 10, so that rebuildPath finds both numbers.
        in.pathSpan = PathSpan{in.source, in.opStart, 0};
        in.pathInSpan = true;
    }
    // The result can be dropped, as execOperator has already turned away operators past the limit
    // and noted it.
    buildPath(op, [&c](size_t i) { return c.num(i); }, in.currentPath, in.currentPoint);
}

Qt::PenCapStyle capStyle(double v)
{
    switch (toInt32(v)) {
    case 1: return Qt::RoundCap;
    case 2: return Qt::SquareCap;
    default: return Qt::FlatCap;
    }
}

Qt::PenJoinStyle joinStyle(double v)
{
    switch (toInt32(v)) {
    case 1: return Qt::RoundJoin;
    case 2: return Qt::BevelJoin;
    // A miter past the limit is cut back to a bevel, as PDF draws it; the
    // painter's plain miter would instead clip the spike at the limit, which
    // leaves long points on near-reversing corners.
    default: return Qt::SvgMiterJoin;
    }
}

// The operators run by exact name; ' and " are handled in execOperator and BI in runContent. Rows
// may stand in any order, since operatorIndex sorts them, but names must differ and be no longer
// than kMaxOperatorLength, or findOperator will not find them. The flags of paintPath are fill,
// stroke and nonzero winding: f passes true, false, true and f* true, false, false.
const OpEntry kOperators[] = {
    {"q", Needs::Nothing, [](OpCall& c) { pushState(c.in); }},
    {"Q", Needs::Nothing, [](OpCall& c) { popState(c.in); }},
    {"cm", Needs::Nothing,
     [](OpCall& c) {
         const QTransform m(c.num(5), c.num(4), c.num(3), c.num(2), c.num(1), c.num(0));
         // The new matrix goes on the left, so it acts on coordinates before the transform already
         // in force; the other order would move things in the outer units.
         c.in.gs.ctm = m * c.in.gs.ctm;
     }},
    {"w", Needs::Nothing, [](OpCall& c) { c.in.gs.lineWidth = c.num(0); }},
    {"J", Needs::Nothing, [](OpCall& c) { c.in.gs.lineCap = capStyle(c.num(0)); }},
    {"j", Needs::Nothing, [](OpCall& c) { c.in.gs.lineJoin = joinStyle(c.num(0)); }},
    {"M", Needs::Nothing, [](OpCall& c) { c.in.gs.miterLimit = c.num(0); }},
    {"d", Needs::Nothing, setDash},
    {"gs", Needs::NameOnTop, [](OpCall& c) { applyExtGState(c.in, c.topText(), c.resources, c.depth); }},
    {"m", Needs::PathRoom, [](OpCall& c) { pathOperator(c, PathOp::Move); }, kPaintOnly},
    {"l", Needs::PathRoom, [](OpCall& c) { pathOperator(c, PathOp::Line); }, kPaintOnly},
    {"c", Needs::PathRoom, [](OpCall& c) { pathOperator(c, PathOp::Curve); }, kPaintOnly},
    {"v", Needs::PathRoom, [](OpCall& c) { pathOperator(c, PathOp::CurveV); }, kPaintOnly},
    {"y", Needs::PathRoom, [](OpCall& c) { pathOperator(c, PathOp::CurveY); }, kPaintOnly},
    {"h", Needs::Nothing, [](OpCall& c) { pathOperator(c, PathOp::Close); }, kPaintOnly},
    {"re", Needs::PathRoom, [](OpCall& c) { pathOperator(c, PathOp::Rect); }, kPaintOnly},
    {"S", Needs::Nothing, [](OpCall& c) { paintPath(c.in, false, true, true); }},
    {"s", Needs::Nothing,
     [](OpCall& c) {
         c.in.currentPath.closeSubpath();
         paintPath(c.in, false, true, true);
     }},
    {"f", Needs::Nothing, [](OpCall& c) { paintPath(c.in, true, false, true); }},
    {"F", Needs::Nothing, [](OpCall& c) { paintPath(c.in, true, false, true); }},
    {"f*", Needs::Nothing, [](OpCall& c) { paintPath(c.in, true, false, false); }},
    {"B", Needs::Nothing, [](OpCall& c) { paintPath(c.in, true, true, true); }},
    {"B*", Needs::Nothing, [](OpCall& c) { paintPath(c.in, true, true, false); }},
    {"b", Needs::Nothing,
     [](OpCall& c) {
         c.in.currentPath.closeSubpath();
         paintPath(c.in, true, true, true);
     }},
    {"b*", Needs::Nothing,
     [](OpCall& c) {
         c.in.currentPath.closeSubpath();
         paintPath(c.in, true, true, false);
     }},
    {"n", Needs::Nothing, [](OpCall& c) { paintPath(c.in, false, false, true); }},
    {"W", Needs::Nothing, [](OpCall& c) { c.in.pendingClip = 1; }},
    {"W*", Needs::Nothing, [](OpCall& c) { c.in.pendingClip = 2; }},
    {"CS", Needs::Operand, [](OpCall& c) { setSpace(c, false); }, kPaintOnly},
    {"cs", Needs::Operand, [](OpCall& c) { setSpace(c, true); }, kPaintOnly},
    {"SC", Needs::Nothing, [](OpCall& c) { setColorFromOperands(c.in, false, c.ops, c.resources); }, kPaintOnly},
    {"SCN", Needs::Nothing, [](OpCall& c) { setPatternOrColor(c, false); }},
    {"sc", Needs::Nothing, [](OpCall& c) { setColorFromOperands(c.in, true, c.ops, c.resources); }, kPaintOnly},
    {"scn", Needs::Nothing, [](OpCall& c) { setPatternOrColor(c, true); }},
    {"G", Needs::Nothing, [](OpCall& c) { setDeviceColor(c, false, ColorKind::Gray, 1); }, kPaintOnly},
    {"g", Needs::Nothing, [](OpCall& c) { setDeviceColor(c, true, ColorKind::Gray, 1); }, kPaintOnly},
    {"RG", Needs::Nothing, [](OpCall& c) { setDeviceColor(c, false, ColorKind::Rgb, 3); }, kPaintOnly},
    {"rg", Needs::Nothing, [](OpCall& c) { setDeviceColor(c, true, ColorKind::Rgb, 3); }, kPaintOnly},
    {"K", Needs::Nothing, [](OpCall& c) { setDeviceColor(c, false, ColorKind::Cmyk, 4); }, kPaintOnly},
    {"k", Needs::Nothing, [](OpCall& c) { setDeviceColor(c, true, ColorKind::Cmyk, 4); }, kPaintOnly},
    {"sh", Needs::NameOnTop, [](OpCall& c) { paintShading(c.in, c.topText(), c.resources); }},
    {"Do", Needs::NameOnTop, [](OpCall& c) { doXObject(c.in, c.topText(), c.resources, c.depth); }},
    {"Tj", Needs::Nothing, showText},
    {"TJ", Needs::Nothing, showText},
    {"BT", Needs::Nothing,
     [](OpCall& c) {
         c.in.textMatrix = QTransform();
         c.in.lineMatrix = QTransform();
     }, kPaintOnly},
    {"Tf", Needs::Nothing, setFont, kPaintOnly},
    {"Tr", Needs::Nothing, [](OpCall& c) { c.in.gs.textRender = toInt32(c.num(0)); }, kPaintOnly},
    {"TL", Needs::Nothing, [](OpCall& c) { c.in.gs.leading = c.num(0); }, kPaintOnly},
    {"Tz", Needs::Nothing, [](OpCall& c) { c.in.gs.horizontalScale = c.num(0) / 100; }, kPaintOnly},
    {"Td", Needs::Nothing, [](OpCall& c) { moveTextLine(c.in, c.num(1), c.num(0)); }, kPaintOnly},
    {"TD", Needs::Nothing,
     [](OpCall& c) {
         // The leading is the vertical move with its sign turned: 0 -14 TD makes it 14, and a
         // later T* moves by -14 again.
         c.in.gs.leading = -c.num(0);
         moveTextLine(c.in, c.num(1), c.num(0));
     }, kPaintOnly},
    {"T*", Needs::Nothing, [](OpCall& c) { moveTextLine(c.in, 0, -c.in.gs.leading); }, kPaintOnly},
    {"Tm", Needs::Nothing,
     [](OpCall& c) {
         c.in.lineMatrix = QTransform(c.num(5), c.num(4), c.num(3), c.num(2), c.num(1), c.num(0));
         c.in.textMatrix = c.in.lineMatrix;
     }, kPaintOnly},
    {"BMC", Needs::Nothing, [](OpCall& c) { beginMarkedContent(c.in, {}, c.resources); }},
    {"BDC", Needs::Nothing, [](OpCall& c) { beginMarkedContent(c.in, c.ops, c.resources); }},
    {"EMC", Needs::Nothing, [](OpCall& c) { endMarkedContent(c.in); }},
};

// A hidden optional-content section leaves out what marks the page: painting
// and text. Its painting operators still end the path and apply the pending
// clip, so what follows the section looks as if the section had printed.
const char* const kHiddenPainting[] = {"S", "s", "f", "F", "f*", "B", "B*", "b", "b*"};
// Operators in neither list, such as q, cm, W, n and the path ones, run in a hidden section as
// they do elsewhere, so the state is right when the section ends.
const char* const kHiddenSkipped[] = {"sh", "Do", "Tj", "TJ"};

void tellHidden(Interp& in)
{
    if (PageListener* listener = markListener(in))
        listener->hiddenContent(in, in.hiddenBy);
}

// True when name was handled as a hidden section requires.
bool leaveOutHidden(Interp& in, const std::string& name)
{
    if (name[0] == '\'' || name[0] == '"') {
        tellHidden(in);
        return true;
    }
    for (const char* op : kHiddenSkipped) {
        if (name == op) {
            tellHidden(in);
            return true;
        }
    }
    for (const char* op : kHiddenPainting) {
        if (name == op) {
            // Ending an empty path would have marked nothing, so the listener is not told of it.
            if (!in.currentPath.isEmpty())
                tellHidden(in);
            paintPath(in, false, false, true);
            return true;
        }
    }
    return false;
}

// Every operator is one to three bytes, so its bytes packed into an integer
// make an exact key; the lookup runs for every operator of a page.
constexpr size_t kMaxOperatorLength = 3;

// The first byte goes lowest: re is 0x72 and 0x65, which gives 0x6572. The cast to unsigned char
// keeps a byte of 128 or more from being sign-extended over the others.
uint32_t packOperator(const char* text, size_t length)
{
    uint32_t key = 0;
    for (size_t i = 0; i < length; ++i)
        key |= uint32_t(static_cast<unsigned char>(text[i])) << (8 * i);
    return key;
}

using KeyedOp = std::pair<uint32_t, const OpEntry*>;
constexpr size_t kOperatorCount = sizeof kOperators / sizeof kOperators[0];

// Built on first use; C++ runs the initializer of a local static once, even when several threads
// arrive together. The order is that of the packed numbers, not the alphabet, and findOperator's
// search depends on it.
const std::array<KeyedOp, kOperatorCount>& operatorIndex()
{
    static const std::array<KeyedOp, kOperatorCount> index = [] {
        std::array<KeyedOp, kOperatorCount> out{};
        for (size_t i = 0; i < kOperatorCount; ++i)
            out[i] = {packOperator(kOperators[i].name, std::strlen(kOperators[i].name)), &kOperators[i]};
        std::sort(out.begin(), out.end(),
                  [](const KeyedOp& a, const KeyedOp& b) { return a.first < b.first; });
        return out;
    }();
    return index;
}

const OpEntry* findOperator(const std::string& name)
{
    // The length is tested before packing, since a fifth byte would need a shift by 32, which is
    // undefined for a 32-bit value.
    if (name.empty() || name.size() > kMaxOperatorLength)
        return nullptr;
    const uint32_t key = packOperator(name.data(), name.size());
    const auto& index = operatorIndex();
    const auto it = std::lower_bound(index.begin(), index.end(), key,
                                     [](const KeyedOp& entry, uint32_t k) { return entry.first < k; });
    // lower_bound gives the first key not below the one sought, which for an unknown name is some
    // other operator's, so the key is compared again.
    return it != index.end() && it->first == key ? it->second : nullptr;
}

// Operations covering more than this share of the raster are measured
// within the clip.
constexpr double kClipCheckShare = 1.0 / 16;

// Values in a container, nested ones included, counted until past limit.
size_t countValues(const PdfObject& obj, size_t limit)
{
    size_t n = obj.items.size();
    for (const PdfObject& item : obj.items) {
        if (n > limit)
            break;
        // The nested call gets only what is left of the limit, so a huge tree is given up soon
        // after the count passes it. n is at most limit here, after the test above, so the
        // subtraction cannot wrap.
        if (item.kind == Array || item.kind == Dict)
            n += countValues(item, limit - n);
    }
    return n;
}

// Operators read from the top, so the bottom is what goes: with kMaxOperands + 3 on the stack, the
// first 3 are erased.
void keepNewestOperands(std::vector<PdfObject>& operands)
{
    if (operands.size() > kMaxOperands)
        operands.erase(operands.begin(), operands.end() - kMaxOperands);
}

// An array or dictionary with too many values is replaced by an empty one of its kind, not
// dropped: the operands around it keep their places, and a handler that tests the kind still finds
// it.
void pushOperand(std::vector<PdfObject>& operands, PdfObject&& obj)
{
    if ((obj.kind == Array || obj.kind == Dict) && countValues(obj, kMaxOperandValues) > kMaxOperandValues) {
        PdfObject empty;
        empty.kind = obj.kind;
        obj = std::move(empty);
    }
    operands.push_back(std::move(obj));
    // The oldest are dropped in batches: one at a time, a flood of numbers
    // would move the whole stack for each.
    if (operands.size() >= 2 * kMaxOperands)
        keepNewestOperands(operands);
}

// q operators carried out and not yet undone, whether or not they saved.
uint64_t saveDepth(const Interp& in)
{
    return in.stateStack.size() + static_cast<uint64_t>(in.refusedSaves);
}

} // namespace

// Both sides begin on one shared gray space. Colour operators put a new pointer into their own
// side, so changing one leaves the other as it was.
GState makeStartState()
{
    GState gs;
    gs.fillSpace = makeDeviceSpace(ColorKind::Gray, 1);
    gs.strokeSpace = gs.fillSpace;
    return gs;
}

// passDevice may be null, and then nothing is painted or collected. collectsOnly is asked once,
// here, so a device's answer must hold for the whole pass.
Interp::Interp(PdfDoc* document, Device* passDevice, const QTransform& base, const ImgJobMap* decoded)
    : doc(document), device(passDevice), collectOnly(passDevice && passDevice->collectsOnly()), baseTransform(base),
      decodedImages(decoded), gs(makeStartState()), layerBudget(kMaxLayerBytes)
{
}

// A place below the bottom of the stack, or an operand of another kind, reads as 0, so handlers
// need not count what they were given. With 5 6 on the stack, 0 gives 6, 1 gives 5 and 2 gives 0.
double operandNumber(const std::vector<PdfObject>& operands, size_t i)
{
    if (i >= operands.size())
        return 0.0;
    const PdfObject& v = operands[operands.size() - 1 - i];
    return v.kind == Number ? v.number : 0.0;
}

// Row-vector order again: a point goes through the content's own transform first and then through
// the base to device pixels.
QTransform deviceTransform(const Interp& in)
{
    return in.gs.ctm * in.baseTransform;
}

// False without a device and in the collect pass. pushState and popState both ask this, which
// keeps the device's save and restore calls paired.
bool paintsPixels(const Interp& in)
{
    return in.device && !in.collectOnly;
}

bool isFiniteTransform(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

// Stops at the largest value, since going past it would overflow a signed integer.
void countUp(int32_t& counter)
{
    if (counter < INT32_MAX)
        ++counter;
}

// At kMaxSavedStates a q is only counted: neither the state nor the device is saved. The count
// lets popState match each Q to its own q; without it, a Q for a refused save would undo an older,
// real one.
void pushState(Interp& in)
{
    if (in.stateStack.size() >= kMaxSavedStates) {
        ++in.refusedSaves;
        return;
    }
    in.stateStack.push_back(in.gs);
    if (paintsPixels(in))
        in.device->save();
}

void popState(Interp& in)
{
    // Refused saves are the innermost, so their Q comes first: after two refused q, the next two Q
    // only lower the count and leave the state alone.
    if (in.refusedSaves > 0) {
        --in.refusedSaves;
        return;
    }
    // Inside a layer the states below belong to the painter underneath.
    if (in.stateStack.size() <= in.saveFloor)
        return;
    in.gs = std::move(in.stateStack.back());
    in.stateStack.pop_back();
    if (paintsPixels(in))
        in.device->restore();
}

// The order of the tests matters: a hidden section is asked first, so that its painting never
// reaches the table, then the quote operators, which the table lacks. A name not found is ignored,
// and the page goes on.
void execOperator(Interp& in, const std::string& name, std::vector<PdfObject>& operands,
                  const PdfObject* resources, int depth)
{
    if (name.empty())
        return;
    if (inHiddenSection(in) && leaveOutHidden(in, name))
        return;
    // ' and " show text; writers glue them to what follows, so the first byte decides.
    if (name[0] == '\'' || name[0] == '"') {
        // With a listener the line moves down by the leading, as T* does, before the text is
        // shown; without one the text position is not followed, and only the count is kept.
        if (in.listener) {
            moveTextLine(in, 0, -in.gs.leading);
            OpCall call{in, operands, resources, depth};
            showText(call);
        } else {
            countUp(in.texts);
        }
        return;
    }
    const OpEntry* op = findOperator(name);
    if (!op)
        return;
    // The collect pass builds no path, but operators that would add to one still set pathBegun, so
    // it is known that there was one.
    if (op->paintOnly && in.collectOnly) {
        if (op->needs == Needs::PathRoom)
            in.pathBegun = true;
        return;
    }
    if (op->needs == Needs::Operand && operands.empty())
        return;
    if (op->needs == Needs::NameOnTop && (operands.empty() || operands.back().kind != Name))
        return;
    // The path keeps what it has and can still be painted; only further additions are dropped, and
    // the limit is noted.
    if (op->needs == Needs::PathRoom && in.currentPath.elementCount() >= kMaxPathElements) {
        in.limitsHit.add(PageLimit::PathLength);
        return;
    }
    OpCall call{in, operands, resources, depth};
    op->run(call);
}

// Adds the cost of one painting operation and tells whether it may go ahead. The charge is added
// before it is compared, so the operation that crosses the budget is itself refused, and
// runContent stops at the next operator. A pass that paints nothing is charged nothing.
bool chargePaint(Interp& in, const QRectF& deviceBounds, double coverage)
{
    if (!paintsPixels(in))
        return true;
    if (in.paintStopped)
        return false;
    const QSize target = in.device->targetSize();
    // The share below is taken of this: a target of 1600 by 1000 has 1,600,000 pixels, a sixteenth
    // is 100,000, and an operation up to that size is charged without asking for the clip.
    const double targetArea = double(target.width()) * target.height();
    QRectF area(0, 0, target.width(), target.height());
    // Bounds that are empty or not finite are not trusted to make the area smaller, so the
    // operation is charged as if it covered the whole target.
    if (deviceBounds.isValid() && std::isfinite(deviceBounds.width()) && std::isfinite(deviceBounds.height()))
        area &= deviceBounds;
    // Writers clip large artwork to small windows, and painting only shows
    // inside the clip; reading its bounds costs a little, so only large
    // operations pay for it.
    if (area.width() * area.height() > targetArea * kClipCheckShare)
        area &= QRectF(in.device->clipBounds());
    // Of the area and the coverage the smaller is charged: a box of 500 by 400 with a coverage of
    // 900 costs 900. Bounds wholly outside the target or the clip leave no valid area and add
    // none, but the operation still counts in paintOps.
    if (area.isValid())
        in.paintedArea += static_cast<uint64_t>(std::min(area.width() * area.height(), coverage));
    ++in.paintOps;
    if (in.paintedArea > in.paintedAreaBudget || in.paintOps > kMaxPaintOps) {
        in.paintStopped = true;
        in.limitsHit.add(PageLimit::Painting);
    }
    return !in.paintStopped;
}

// The test is written as a negation so that NaN is turned away too. A count too large is replaced
// before the cast, since converting a double that does not fit is undefined; it then uses up the
// whole allowance, and the next chargePaint stops the page.
void chargeOperations(Interp& in, double count)
{
    if (!paintsPixels(in) || !(count >= 1))
        return;
    in.paintOps += count < double(kMaxPaintOps) ? static_cast<uint64_t>(count) : kMaxPaintOps;
}

// Without a painting device the answer is -1, the same mark runContent puts on a span that has no
// single source.
int32_t contentSource(Interp& in, const std::shared_ptr<const std::string>& bytes)
{
    return paintsPixels(in) ? in.device->contentSource(bytes) : -1;
}

// begin must be a place between operators, such as opStart, because reading starts there with an
// empty stack; end is cut to the size of the content. The path comes back in the content's own
// coordinates, with no transform applied.
QPainterPath rebuildPath(const std::string& content, uint32_t begin, uint32_t end)
{
    // Reads what runContent reads, more cheaply, for every band paints a
    // page's paths from their bytes again: a path's operands are plain
    // numbers, read in place, and path operators read only the six on top
    // of the stack, where any other operand counts as 0.
    constexpr size_t kKept = 6;
    double top[kKept];
    size_t count = 0;
    // Keeps the six newest values: a seventh pushes the first out and count stays at 6.
    const auto push = [&](double value) {
        if (count == kKept) {
            std::memmove(top, top + 1, sizeof(double) * (kKept - 1));
            --count;
        }
        top[count++] = value;
    };
    const auto num = [&](size_t i) { return i < count ? top[count - 1 - i] : 0.0; };
    QPainterPath path;
    QPointF point;
    const size_t stop = std::min<size_t>(end, content.size());
    PdfLexer lexer(content, begin);
    std::string keyword;
    for (;;) {
        lexer.skipSpace();
        if (lexer.pos >= stop)
            break;
        const unsigned char first = static_cast<unsigned char>(content[lexer.pos]);
        std::string_view word;
        if (isDelimiter(first)) {
            // Strings, names, arrays, dictionaries: read in full, never a number.
            const uint64_t before = lexer.pos;
            PdfObject obj = lexer.parseObject(false);
            lexer.ended = false;
            // The same step runContent takes, so both readers go on from the same byte.
            if (lexer.pos == before)
                ++lexer.pos;
            if (obj.kind != Keyword) {
                // An operand that is not a number still takes a place: in 5 /A 7 the 7 is num(0),
                // the name reads as 0 and the 5 is num(2), as operandNumber would have it.
                push(0);
                continue;
            }
            // word is only a view, so the text is moved into keyword, which outlives obj.
            keyword = std::move(obj.text);
            word = keyword;
        } else {
            word = lexer.readWord();
            lexer.ended = false;
            // A word that starts like a number but is not one falls through to the operators,
            // matches none and just empties the stack.
            if ((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.') {
                if (isNumericToken(word)) {
                    push(decimalPrefixValue(word));
                    continue;
                }
            } else if (word == "true" || word == "false" || word == "null") {
                push(0);
                continue;
            }
        }
        // The bytes of an inline image may look like operators, so they are passed over, not read.
        if (word == "BI") {
            skipInlineImage(lexer);
        } else if (!word.empty() && word[0] != '\'' && word[0] != '"') {
            const PathOp op = pathOpNamed(word);
            if (op != PathOp::None)
                buildPath(op, num, path, point);
        }
        // Any keyword uses up the operands, known or not, just as runContent clears its stack.
        count = 0;
    }
    return path;
}

void runContent(Interp& in, const std::string& content, const PdfObject* resources, int depth, int32_t source)
{
    if (depth > kMaxFormDepth) {
        // Content that is empty loses nothing by not being run, so no limit is reported for it.
        if (!content.empty())
            in.limitsHit.add(PageLimit::FormDepth);
        return;
    }
    // Depth alone does not bound the work: if each Form draws two others, level ten already has
    // 1024 runs. So runs are also counted over the whole life of the Interp.
    if (in.runCount < INT32_MAX)
        ++in.runCount;
    if (in.runCount > kMaxRuns) {
        if (!content.empty())
            in.limitsHit.add(PageLimit::FormRuns);
        return;
    }
    const PdfObject* res = in.doc->resolve(resources);
    // Includes refused saves, so the loop at the end undoes the q operators this content left
    // open, whether or not they saved.
    const uint64_t depthAtStart = saveDepth(in);
    const uint64_t outerMarkedFloor = enterMarkedScope(in);
    // A path begun in other content is not in this one's bytes alone.
    if (in.pathInSpan)
        in.pathSpan.source = -1;
    // Put back at the end, because a caller that goes on after a nested run counts its spans in
    // its own bytes.
    const int32_t outerSource = in.source;
    in.source = source;

    PdfLexer lexer(content);
    std::vector<PdfObject> operands;
    // pushOperand trims the stack once it holds twice kMaxOperands, so pushing never outgrows this
    // room.
    operands.reserve(2 * kMaxOperands);
    uint64_t operandsFrom = 0;
    for (;;) {
        lexer.skipSpace();
        if (lexer.pos >= content.size())
            break;
        const uint64_t before = lexer.pos;
        PdfObject obj = lexer.parseObject(false);
        // A syntax error must not end the page: read on from where the parser stopped.
        lexer.ended = false;
        // When the parser takes nothing, one byte is passed over, or the loop would stay at the
        // same place for good.
        if (lexer.pos == before)
            ++lexer.pos;
        if (obj.kind != Keyword) {
            pushOperand(operands, std::move(obj));
            continue;
        }
        // Asked before each operator, not each operand. Leaving by break still runs the clean-up
        // below, so the device's saves are undone on a cancelled page too.
        if (in.paintStopped || (in.cancel && in.cancel->load(std::memory_order_relaxed)) ||
            (in.device && in.device->full()))
            break;
        in.opStart = static_cast<uint32_t>(operandsFrom);
        in.opEnd = static_cast<uint32_t>(lexer.pos);
        // BI is handled here and not in the table because its data follows in the content, and
        // only this loop has the lexer to read it.
        if (obj.text == "BI") {
            if (PageListener* listener = markListener(in)) {
                if (inHiddenSection(in))
                    listener->hiddenContent(in, in.hiddenBy);
                else
                    listener->imagePlaced(in, 0, inlineImageDict(lexer), true, res);
            }
            if (inHiddenSection(in))
                skipInlineImage(lexer);
            else
                drawInlineImage(in, lexer, res);
        } else {
            // Between operators the stack may hold nearly twice kMaxOperands; it is cut here, so
            // no handler sees more than the limit.
            keepNewestOperands(operands);
            execOperator(in, obj.text, operands, res, depth);
        }
        // Cleared after an unknown operator as well, so leftover operands cannot reach the next
        // one. operandsFrom then marks where that one's operands begin.
        operands.clear();
        operandsFrom = lexer.pos;
    }
    // q left open by this content is undone here, so a Form or a page cannot
    // leave its state (or the device's clip) to what follows.
    while (saveDepth(in) > depthAtStart)
        popState(in);
    leaveMarkedScope(in, outerMarkedFloor);
    in.source = outerSource;
    // A path still open here may go on in the caller's bytes, and no one span can cover both.
    if (in.pathInSpan)
        in.pathSpan.source = -1;
}

} // namespace LpPdf
