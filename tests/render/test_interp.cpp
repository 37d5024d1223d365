// The content interpreter: operators and graphics state, the state stack,
// limits, pens, painting and clipping.
#include "RenderFixtures.h"

#include <cmath>
#include <limits>

namespace {

using namespace RenderTest;

// --- Operators and the graphics state (collect pass, no painter) ---

struct StateCase {
    // Goes into SCOPED_TRACE, so a failing check reports which row it came from.
    const char* name;
    // Runs without a document or resources, so a row can only use operators that need neither.
    std::string content;
    // A plain function pointer, so the lambdas in the table cannot capture anything. It is called
    // after the run has ended, when the saves the content left open are already undone.
    void (*check)(const Interp&);
};

// Maps a user-space point through the current matrix. Checking a mapped point instead of matrix
// entries also pins the order of concatenation: scale 2 followed by a shift of 5 takes the origin
// to 10, where the opposite order would give 5.
QPointF devicePointOf(const Interp& in, double x, double y)
{
    return in.gs.ctm.map(QPointF(x, y));
}

// Each row gets a fresh interpreter, so its checks start from the defaults: identity matrix, width
// 1, black fill. Where a row sets a value twice, the first setting differs from the default, so an
// operator that did nothing cannot pass by luck. The text row reaches 7 with two Tj, two TJ, one
// quote, one double quote and the quote in front of "glued", which counts although other
// characters follow it directly.
const StateCase kStateCases[] = {
    {"cm twice adds up", "1 0 0 1 10 20 cm 1 0 0 1 10 20 cm",
     [](const Interp& in) { EXPECT_EQ(devicePointOf(in, 0, 0), QPointF(20, 40)); }},
    {"later cm applies first", "2 0 0 2 0 0 cm 1 0 0 1 5 0 cm",
     [](const Interp& in) { EXPECT_EQ(devicePointOf(in, 0, 0), QPointF(10, 0)); }},
    {"q cm Q restores", "q 1 0 0 1 50 50 cm 7 w Q",
     [](const Interp& in) {
         // Both the matrix and the width changed after q, so the two checks together show that Q
         // brings back the whole state and not just the matrix.
         EXPECT_TRUE(in.gs.ctm.isIdentity());
         EXPECT_EQ(in.gs.lineWidth, 1.0);
     }},
    {"Q without q is ignored", "Q Q Q 2 w", [](const Interp& in) { EXPECT_EQ(in.gs.lineWidth, 2.0); }},
    {"unmatched q undone at end of run", "q q q 5 w 1 0 0 1 3 3 cm",
     [](const Interp& in) {
         // The run undoes its own three saves when the content ends. The width and matrix set
         // after the last q therefore go back to the defaults, although no Q was ever read.
         EXPECT_TRUE(in.stateStack.empty());
         EXPECT_EQ(in.gs.lineWidth, 1.0);
         EXPECT_TRUE(in.gs.ctm.isIdentity());
     }},
    {"only the newest 64 operands survive",
     [] {
         // Writes the numbers 1 to 65 and then m. One operand is too many, so the oldest, 1, is
         // dropped and m takes the last two, 64 and 65. Dropping the newest instead would give
         // (63, 64).
         std::string s;
         for (int i = 1; i <= 65; ++i)
             s += std::to_string(i) + " ";
         return s + "m";
     }(),
     [](const Interp& in) { EXPECT_EQ(in.currentPoint, QPointF(64, 65)); }},
    {"missing operand reads as 0", "10 w w", [](const Interp& in) { EXPECT_EQ(in.gs.lineWidth, 0.0); }},
    {"non-number operand reads as 0", "10 w /x w", [](const Interp& in) { EXPECT_EQ(in.gs.lineWidth, 0.0); }},
    {"cap 3 is flat", "1 J 3 J", [](const Interp& in) { EXPECT_EQ(in.gs.lineCap, Qt::FlatCap); }},
    {"cap 1.9 truncates to round", "1.9 J", [](const Interp& in) { EXPECT_EQ(in.gs.lineCap, Qt::RoundCap); }},
    {"cap 2 is square", "2 J", [](const Interp& in) { EXPECT_EQ(in.gs.lineCap, Qt::SquareCap); }},
    {"join 2 is bevel", "2 j", [](const Interp& in) { EXPECT_EQ(in.gs.lineJoin, Qt::BevelJoin); }},
    {"join 1 is round", "1 j", [](const Interp& in) { EXPECT_EQ(in.gs.lineJoin, Qt::RoundJoin); }},
    {"miter limit", "4.5 M", [](const Interp& in) { EXPECT_EQ(in.gs.miterLimit, 4.5); }},
    {"dash keeps numbers only", "[3 /x 2] 1 d",
     [](const Interp& in) {
         // The name inside the array is left out. It does not become 0, unlike a non-number given
         // directly to an operator such as w.
         EXPECT_EQ(in.gs.dashArray, (std::vector<double>{3, 2}));
         EXPECT_EQ(in.gs.dashPhase, 1.0);
     }},
    {"dash with phase only clears", "[3 2] 0 d 4 d",
     [](const Interp& in) {
         // With a single operand, d reads it as the phase and finds no array, so the earlier [3 2]
         // is replaced by an empty one.
         EXPECT_TRUE(in.gs.dashArray.empty());
         EXPECT_EQ(in.gs.dashPhase, 4.0);
     }},
    {"a long dash array keeps its first entries",
     [] {
         // 2000 entries have to stay more than kMaxDashEntries. If that limit is raised past 2000,
         // this row needs a longer array.
         std::string s = "[";
         for (int i = 0; i < 2000; ++i)
             s += "1 ";
         return s + "] 0 d";
     }(),
     [](const Interp& in) { EXPECT_EQ(in.gs.dashArray.size(), kMaxDashEntries); }},
    {"an oversized operand is kept empty",
     [] {
         // The <= writes kMaxOperandValues + 1 numbers, one more than the limit, into an array
         // nested in another. The operand still has to take its place on the stack, so that the 0
         // after it is read as the phase.
         std::string s = "[[";
         for (size_t i = 0; i <= kMaxOperandValues; ++i)
             s += "1 ";
         return s + "]] 0 d";
     }(),
     [](const Interp& in) { EXPECT_TRUE(in.gs.dashArray.empty()); }},
    {"cs resets the colour", "0 1 0 rg /DeviceGray cs",
     [](const Interp& in) {
         // Choosing a space sets its initial colour, which is black for DeviceGray, so the green
         // set before must not survive.
         EXPECT_EQ(in.gs.fillColor, QColor(0, 0, 0));
         EXPECT_EQ(in.gs.fillSpace->spaceKind, ColorKind::Gray);
     }},
    {"cs without operand does nothing", "0 1 0 rg cs",
     [](const Interp& in) { EXPECT_EQ(in.gs.fillColor, QColor(0, 255, 0)); }},
    {"sc in an RGB space", "/DeviceRGB cs 1 0 0 sc", [](const Interp& in) { EXPECT_EQ(in.gs.fillColor, QColor(255, 0, 0)); }},
    {"G sets the stroke grey", "0.5 G",
     [](const Interp& in) {
         // 0.5 of 255 is 127.5 and rounds up to 128. The fill colour stays black because stroke
         // and fill keep separate colours.
         EXPECT_EQ(in.gs.strokeColor, QColor(128, 128, 128));
         EXPECT_EQ(in.gs.fillColor, QColor(0, 0, 0));
     }},
    {"RG then K switch the stroke space", "1 0 0 RG 0 0 0 1 K",
     [](const Interp& in) {
         // K replaces the space as well as the colour, so a later SCN would read four components.
         // Full CMYK black converts to a dark grey here and not to (0, 0, 0).
         EXPECT_EQ(in.gs.strokeSpace->spaceKind, ColorKind::Cmyk);
         EXPECT_EQ(in.gs.strokeColor, QColor(44, 46, 53));
     }},
    {"operators are case-sensitive", "2 0 0 2 0 0 CM 3 W",
     [](const Interp& in) {
         // CM is an unknown keyword and leaves the matrix alone, while capital W asks for a clip
         // and does not set the width. pendingClip is 1 for W and 2 for W*.
         EXPECT_TRUE(in.gs.ctm.isIdentity());
         EXPECT_EQ(in.pendingClip, 1);
     }},
    {"1e5 is a keyword that empties the stack", "3 4 1e5 m",
     [](const Interp& in) { EXPECT_EQ(in.currentPoint, QPointF(0, 0)); }},
    {"garbage between operators is skipped", "2 w ) ] } >> foo 7 (str) <ab> 3 w",
     [](const Interp& in) { EXPECT_EQ(in.gs.lineWidth, 3.0); }},
    {"an unclosed array swallows the rest", "2 w [1 2 5 w", [](const Interp& in) { EXPECT_EQ(in.gs.lineWidth, 2.0); }},
    {"l on an empty path moves", "5 6 l 7 8 l",
     [](const Interp& in) {
         // Without a current point the first l has nothing to draw from and becomes a move to (5,
         // 6). Only the second one adds a line.
         ASSERT_EQ(in.currentPath.elementCount(), 2);
         EXPECT_TRUE(in.currentPath.elementAt(0).isMoveTo());
         EXPECT_EQ(QPointF(in.currentPath.elementAt(0)), QPointF(5, 6));
         EXPECT_TRUE(in.currentPath.elementAt(1).isLineTo());
     }},
    {"v takes the current point as first control", "1 2 m 3 4 5 6 v",
     [](const Interp& in) {
         // QPainterPath stores a cubic as three elements, so the move and one curve make four: the
         // start, two control points and the end. The assertion also protects the indexed reads
         // after it.
         ASSERT_EQ(in.currentPath.elementCount(), 4);
         EXPECT_EQ(QPointF(in.currentPath.elementAt(1)), QPointF(1, 2));
         EXPECT_EQ(QPointF(in.currentPath.elementAt(2)), QPointF(3, 4));
         EXPECT_EQ(in.currentPoint, QPointF(5, 6));
     }},
    {"y repeats the end point", "1 2 m 3 4 5 6 y",
     [](const Interp& in) {
         // Element 2 is the second control point. For y it equals the end point (5, 6), while the
         // first control point is the one given.
         ASSERT_EQ(in.currentPath.elementCount(), 4);
         EXPECT_EQ(QPointF(in.currentPath.elementAt(1)), QPointF(3, 4));
         EXPECT_EQ(QPointF(in.currentPath.elementAt(2)), QPointF(5, 6));
     }},
    {"re leaves the current point at its corner", "1 2 3 4 re",
     [](const Interp& in) {
         // The rectangle is a closed subpath, so drawing goes on from its corner (1, 2) and not
         // from the last corner that was drawn.
         EXPECT_EQ(in.currentPoint, QPointF(1, 2));
         EXPECT_EQ(in.currentPath.boundingRect(), QRectF(1, 2, 3, 4));
     }},
    {"h starts the next segment at the subpath start", "1 1 m 5 1 l h 9 9 l",
     [](const Interp& in) {
         // Indexes from the end, because closing a subpath can add elements of its own. Whatever
         // their number, the last two must be the point (1, 1), where the subpath began, and the
         // new line's end. The assertion keeps n - 2 from going negative.
         const int n = in.currentPath.elementCount();
         ASSERT_GE(n, 2);
         EXPECT_EQ(QPointF(in.currentPath.elementAt(n - 2)), QPointF(1, 1));
         EXPECT_EQ(in.currentPoint, QPointF(9, 9));
     }},
    {"painting resets the path but not the current point", "1 2 m 3 4 l S",
     [](const Interp& in) {
         // S empties the path but leaves the current point at (3, 4).
         EXPECT_EQ(in.currentPath.elementCount(), 0);
         EXPECT_EQ(in.currentPoint, QPointF(3, 4));
     }},
    {"W without painting stays pending, n clears it", "W* 0 0 1 1 re",
     [](const Interp& in) { EXPECT_EQ(in.pendingClip, 2); }},
    {"text operators count, operands or not", "BT (a) Tj [(b) 3 (c)] TJ [] TJ Tj (d) ' 1 2 (e) \" 'glued ET",
     [](const Interp& in) { EXPECT_EQ(in.texts, 7); }},
    {"text leaves path and state alone", "1 1 m 2 2 l 5 w (a) Tj",
     [](const Interp& in) {
         // One move and one line, the same as before the text operator.
         EXPECT_EQ(in.currentPath.elementCount(), 2);
         EXPECT_EQ(in.gs.lineWidth, 5.0);
     }},
    {"a pass without a painter counts what the paint pass would, and fails no image", "0 0 10 10 re f",
     [](const Interp& in) {
         // The counter has to advance without a painter too, so that both kinds of pass agree on
         // the number of painted items.
         EXPECT_EQ(in.painted, 1);
         EXPECT_EQ(in.failedImages, 0);
     }},
};

TEST(InterpState, OperatorTable)
{
    for (const StateCase& c : kStateCases) {
        SCOPED_TRACE(c.name);
        // Built inside the loop so that no state, path or counter carries over from one row to the
        // next. The null document is enough because no row here follows a reference.
        Collector col(nullptr, 1, false);
        c.check(col.run(c.content));
    }
}

TEST(InterpState, ExtGStateKeys)
{
    // Object 5 is the resource dictionary and object 7 the number that /R refers to. The page's
    // own content is empty; the rows run their content directly against object 5.
    OpenDoc d(pageWith("/MediaBox [0 0 100 100]", "",
                       {{5, "<< /ExtGState << /A << /ca 0.25 /CA 0.5 /LW 6 /LC 1 >> /R << /LW 7 0 R >> "
                            "/Bad << /ca /x /LW (3) >> >> >>"},
                        {7, "3"}}));
    // Stops here if the file did not open, since the lines below use d.doc.
    ASSERT_TRUE(d.ok);
    const PdfObject* res = d.doc->getObject(5);
    struct Row {
        const char* name;
        const char* content;
        // The expected state after the run. Fields that a row does not set keep their default of
        // 1.
        double fillAlpha, strokeAlpha, lineWidth;
    } rows[] = {
        {"numbers applied, other keys ignored", "/A gs", 0.25, 0.5, 6},
        {"LW through a reference", "/R gs", 1, 1, 3},
        {"non-numbers leave the fields", "2 w /Bad gs", 1, 1, 2},
        {"unknown name does nothing", "/Nope gs", 1, 1, 1},
        {"gs needs a name", "5 gs", 1, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Needs the document, unlike the operator table, because /LW 7 0 R can only be resolved
        // through it.
        Collector col(d.doc.get());
        const Interp& in = col.run(r.content, res);
        EXPECT_EQ(in.gs.fillAlpha, r.fillAlpha);
        EXPECT_EQ(in.gs.strokeAlpha, r.strokeAlpha);
        EXPECT_EQ(in.gs.lineWidth, r.lineWidth);
        // /A carries /LC 1, which would give a round cap if it were applied. The flat cap shows
        // that the key is ignored.
        EXPECT_EQ(in.gs.lineCap, Qt::FlatCap);
    }
}

// --- The state stack and the run limits ---

TEST(InterpLimits, SavedStatesAreBoundedAndStayPaired)
{
    // Calls pushState and popState directly instead of running content, because the end of a run
    // would undo the saves before they could be checked.
    Collector col;
    Interp& in = col.in;
    // The number of pushes past the bound. They save nothing but have to be counted, or the Q that
    // belongs to them would restore a state saved by an outer q.
    const size_t extra = 10;
    for (size_t i = 0; i < kMaxSavedStates + extra; ++i)
        pushState(in);
    EXPECT_EQ(in.stateStack.size(), kMaxSavedStates);
    // Set after all the pushes, so no saved state contains 9. The width changes back only when a
    // real save is restored.
    in.gs.lineWidth = 9;
    // Q for the q that saved nothing restore nothing...
    for (size_t i = 0; i < extra; ++i)
        popState(in);
    EXPECT_EQ(in.stateStack.size(), kMaxSavedStates);
    EXPECT_EQ(in.gs.lineWidth, 9.0);
    // ...and the next one restores the newest real save.
    popState(in);
    EXPECT_EQ(in.stateStack.size(), kMaxSavedStates - 1);
    // The newest real save was taken before the width was set to 9, so it holds the default 1.
    EXPECT_EQ(in.gs.lineWidth, 1.0);
}

TEST(InterpLimits, ManyUnbalancedSavesKeepThePainterPaired)
{
    // q beyond the bound, a clip, then as many Q: the clip must be gone.
    std::string content;
    // 100 more than the stack holds, so the clip below is set while saves are being refused.
    for (size_t i = 0; i < kMaxSavedStates + 100; ++i)
        content += "q ";
    content += "10 10 5 5 re W n ";
    // The first 100 Q match the refused saves and restore nothing. The rest unwind the stack, and
    // with it the painter's clip. If the painter's saves and the state stack fell out of step, the
    // clip would still be in force here.
    for (size_t i = 0; i < kMaxSavedStates + 100; ++i)
        content += "Q ";
    content += "0 0 1 rg 0 0 100 100 re f";
    Canvas canvas;
    canvas.run(content);
    EXPECT_TRUE(canvas.in->stateStack.empty());
    // The clip covered user x and y from 10 to 15, so the pixel at (50, 50) turns blue only if the
    // clip is gone.
    EXPECT_TRUE(colorNear(canvas.image().pixel(50, 50), 0, 0, 255));
}

TEST(InterpLimits, MillionsOfSavesFinishWithBoundedStack)
{
    // Two million saves would each hold a copy of the graphics state if nothing bounded the stack.
    std::string content;
    for (int i = 0; i < 2000000; ++i)
        content += "q ";
    // Stands after the last q, so counting it shows that the run read its content to the end and
    // did not give up on the way.
    content += "(x) Tj";
    Canvas canvas;
    canvas.run(content);
    EXPECT_EQ(canvas.in->texts, 1);
    EXPECT_TRUE(canvas.in->stateStack.empty());
    // The refused saves have to be settled at the end of the run along with the real ones. A count
    // left over would swallow the Q of a later run.
    EXPECT_EQ(canvas.in->refusedSaves, 0);
}

TEST(InterpLimits, PathStopsGrowingAtItsBound)
{
    std::string content;
    // A rectangle adds five path elements, a move and four lines, so this asks for about 50
    // elements more than the bound.
    for (int i = 0; i < kMaxPathElements / 5 + 10; ++i)
        content += "0 0 1 1 re ";
    Collector col(nullptr, 1, false);
    col.run(content + "7 7 m 8 8 l");
    // A rectangle that begins one element below the bound still adds its five, which ends at most
    // 4 above it.
    EXPECT_LE(col.in.currentPath.elementCount(), kMaxPathElements + 4);
    // The m and l after the rectangles are refused and must not move the current point either. It
    // stays at (0, 0), the corner shared by all the rectangles.
    EXPECT_EQ(col.in.currentPoint, QPointF(0, 0));
    // Painting empties the path, which makes room again, so the m after it is accepted.
    col.run("f 7 7 m");
    EXPECT_EQ(col.in.currentPoint, QPointF(7, 7));
}

TEST(InterpLimits, DepthAndRunLimits)
{
    Collector deep;
    // Depth kMaxFormDepth is the last one allowed. The same text one level deeper is not run, so
    // the count stays at 1.
    runContent(deep.in, "(a) Tj", nullptr, kMaxFormDepth);
    runContent(deep.in, "(a) Tj", nullptr, kMaxFormDepth + 1);
    EXPECT_EQ(deep.in.texts, 1);

    Collector many;
    // Starts one short of the limit: the first run uses up the last place and the second one does
    // nothing.
    many.in.runCount = kMaxRuns - 1;
    runContent(many.in, "(a) Tj", nullptr, 0);
    runContent(many.in, "(a) Tj", nullptr, 0);
    EXPECT_EQ(many.in.texts, 1);
}

// A run undoes the saves it left open, but it does not guard those made before it. A Q without its
// own q takes the newest save on the shared stack, even when the caller pushed it.
TEST(InterpLimits, SurplusQInsideARunPopsTheCallersState)
{
    Collector col;
    col.run("q 4 w");
    EXPECT_EQ(col.in.gs.lineWidth, 1.0); // undone at the end of that run
    pushState(col.in);
    // Set after the push, so that the Q inside the run has something visible to undo.
    col.in.gs.lineWidth = 6;
    col.run("Q");
    EXPECT_EQ(col.in.gs.lineWidth, 1.0);
    EXPECT_TRUE(col.in.stateStack.empty());
}

// --- The stroking pen ---

TEST(InterpPen, MakePen)
{
    struct Row {
        const char* name;
        double lineWidth;
        std::vector<double> dash;
        double phase;
        // Device pixels per user unit. It decides whether a line counts as thin: 0.1 at 1000 /
        // 841.89 is about 0.12 pixel and becomes cosmetic, while 0.5 at scale 4 is 2 pixels and
        // keeps its width.
        double scale;
        bool cosmetic;
        // Qt measures dashes in pen widths and expects an even number of entries. The dash {4, 2}
        // at width 2 therefore becomes {2, 1}, and a list of odd length is written twice, as in
        // {5, 5}.
        QVector<qreal> pattern; // empty: solid
        // In pen widths like the pattern: phase 3 at width 2 gives 1.5. It is compared only when a
        // pattern is expected.
        double offset;
    } rows[] = {
        {"thin line is cosmetic and solid", 0.1, {3, 3}, 0, 1000 / 841.89, true, {}, 0},
        {"zero width is cosmetic", 0, {}, 0, 1, true, {}, 0},
        {"negative width is cosmetic", -3, {}, 0, 1, true, {}, 0},
        {"dash in pen-width units", 2, {4, 2}, 3, 1, false, {2, 1}, 1.5},
        {"zero dash becomes 0.01", 1, {0, 3}, 0, 1, false, {0.01, 3}, 0},
        {"all-zero dash stays solid", 1, {0, 0}, 0, 1, false, {}, 0},
        {"odd dash list is doubled", 1, {5}, 0, 1, false, {5, 5}, 0},
        {"three entries doubled", 1, {2, 1, 4}, 0, 1, false, {2, 1, 4, 2, 1, 4}, 0},
        {"infinite dash stays solid", 1, {std::numeric_limits<double>::infinity(), 1}, 0, 1, false, {}, 0},
        {"width counts at device scale", 0.5, {}, 0, 4, false, {}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Collector col(nullptr, r.scale);
        col.in.gs.lineWidth = r.lineWidth;
        col.in.gs.dashArray = r.dash;
        col.in.gs.dashPhase = r.phase;
        // A round cap is requested for every row, so the thin lines show that makePen replaces it
        // and the wide ones that it keeps it.
        col.in.gs.lineCap = Qt::RoundCap;
        const QPen pen = makePen(col.in);
        EXPECT_EQ(pen.isCosmetic(), r.cosmetic);
        if (r.cosmetic) {
            // Width 0 is what makes a QPen cosmetic: it draws one pixel wide whatever the
            // transform. The real width is dropped for such lines.
            EXPECT_EQ(pen.widthF(), 0.0);
            EXPECT_EQ(pen.capStyle(), Qt::SquareCap);
            EXPECT_EQ(pen.joinStyle(), Qt::BevelJoin);
        } else {
            EXPECT_EQ(pen.widthF(), r.lineWidth);
            EXPECT_EQ(pen.capStyle(), Qt::RoundCap);
        }
        if (r.pattern.isEmpty()) {
            EXPECT_EQ(pen.style(), Qt::SolidLine);
        } else {
            EXPECT_EQ(pen.dashPattern(), r.pattern);
            EXPECT_DOUBLE_EQ(pen.dashOffset(), r.offset);
        }
    }
}

TEST(InterpPen, PenCarriesJoinMiterAndStrokeAlpha)
{
    Collector col;
    col.in.gs.lineWidth = 3;
    col.in.gs.lineJoin = Qt::BevelJoin;
    col.in.gs.miterLimit = 4;
    col.in.gs.strokeColor = QColor(255, 0, 0);
    // Only the stroke alpha is set. An alpha taken from the fill would still be 1 and give 255
    // below instead of 128.
    col.in.gs.strokeAlpha = 0.5;
    const QPen pen = makePen(col.in);
    EXPECT_EQ(pen.joinStyle(), Qt::BevelJoin);
    EXPECT_EQ(pen.miterLimit(), 4.0);
    EXPECT_EQ(pen.color().red(), 255);
    EXPECT_EQ(pen.color().alpha(), 128);
}

// --- Painting and clipping, sampled away from antialiased edges ---

struct PixelCase {
    const char* name;
    std::string content;
    // When empty, the run gets a null resource pointer and not an empty dictionary.
    std::string resources;
    int x, y; // device pixel; the page's y runs upwards, so device y = 100 - user y
    // The expected colour on a white page, compared with colorNear so that rounding in blending
    // does not matter.
    int r, g, b;
    // The expected paint count. It includes paint that cannot be seen, such as a fill with alpha
    // 0, but not n or a fill of an empty path.
    int painted;
};

// /Half and /Zero set only the fill alpha and /NoStroke only the stroke alpha. Red at one half
// over white gives (255, 128, 128).
const std::string kAlphaRes =
    "<< /ExtGState << /Half << /ca 0.5 >> /Zero << /ca 0 >> /NoStroke << /CA 0 >> >> >>";
// The axis is one unit long and extended both ways, so a real gradient would be pure blue at x =
// 20. The rows expect (128, 0, 128) there, because a shading is painted in one flat colour. At
// fill alpha 0.5 over white that becomes (191, 128, 191).
const std::string kShadingRes =
    "<< /ExtGState << /Half << /ca 0.5 >> >> /Shading << /Ax << /ShadingType 2 /ColorSpace /DeviceRGB "
    "/Coords [0 0 1 0] /Extend [true true] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] "
    "/N 1 >> >> >> >>";

// Red to blue along x; the flat colour is their middle, (128, 0, 128).
const std::string kRedBlue = "/ColorSpace /DeviceRGB /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
                             "/C1 [0 0 1] /N 1 >>";
// Built from kRedBlue while the program starts, so kRedBlue has to stay defined above it in this
// file. /Cone grows by 5 in radius for every 20 along x. Extended forwards it reaches x = 90;
// extended backwards it would cover x = 5, which has to stay white. /P0 covers x from 0 to 50 and
// /P1 is the same shading moved to 50 to 100. /PB paints beyond its axis because of its
// Background, but in the flat mean colour and not in the Background's blue.
const std::string kAreaRes =
    "<< /Shading << /Ax << /ShadingType 2 /Coords [20 0 60 0] " + kRedBlue + " >> "
    "/AxBoth << /ShadingType 2 /Coords [20 0 60 0] /Extend [true true] " + kRedBlue + " >> "
    "/AxBox << /ShadingType 2 /Coords [0 0 100 0] /Extend [true true] /BBox [0 0 50 50] " + kRedBlue + " >> "
    "/Rad << /ShadingType 3 /Coords [50 50 0 50 50 20] " + kRedBlue + " >> "
    "/Cone << /ShadingType 3 /Coords [20 50 5 40 50 10] /Extend [false true] " + kRedBlue + " >> "
    // ai-0048: the focus on the rim of the outer circle; extended, it covers everything.
    "/Rim << /ShadingType 3 /Coords [.930762 .365626 0 0 0 1] /Extend [true true] " + kRedBlue + " >> >> "
    "/Pattern << /P0 << /PatternType 2 /Shading << /ShadingType 2 /Coords [0 0 50 0] " + kRedBlue + " >> >> "
    "/P1 << /PatternType 2 /Matrix [1 0 0 1 50 0] /Shading << /ShadingType 2 /Coords [0 0 50 0] " + kRedBlue +
    " >> >> /PB << /PatternType 2 /Shading << /ShadingType 2 /Coords [0 0 50 0] /Background [0 0 1] " + kRedBlue +
    " >> >> >> >>";

// The sampled pixels are chosen so that a wrong result changes their colour. In the thin line row
// x = 55 lies in a dash gap, so black means that the dash was dropped. The corner in the miter
// rows has a half angle of about 26.6 degrees, a miter ratio of 2.24: the tip reaches x = 91 and
// covers 87, while a limit of 2 cuts it off near 82. In the clip rows the later fill covers 20 to
// 40 and the clip 10 to 30, so 25 is painted and 35 is not.
const PixelCase kPixelCases[] = {
    {"fill", "0 0 1 rg 10 10 80 80 re f", "", 50, 50, 0, 0, 255, 1},
    {"F fills like f", "0 0 1 rg 10 10 80 80 re F", "", 50, 50, 0, 0, 255, 1},
    {"even-odd leaves the hole", "0 0 1 rg 10 10 80 80 re 30 30 40 40 re f*", "", 50, 50, 255, 255, 255, 1},
    {"even-odd fills the ring", "0 0 1 rg 10 10 80 80 re 30 30 40 40 re f*", "", 20, 50, 0, 0, 255, 1},
    {"nonzero fills the hole", "0 0 1 rg 10 10 80 80 re 30 30 40 40 re f", "", 50, 50, 0, 0, 255, 1},
    {"wide stroke", "1 0 0 RG 10 w 10 50 m 90 50 l S", "", 50, 50, 255, 0, 0, 1},
    {"wide stroke leaves its side", "1 0 0 RG 10 w 10 50 m 90 50 l S", "", 50, 40, 255, 255, 255, 1},
    {"s closes then strokes", "1 0 0 RG 4 w 10 10 m 90 10 l 90 90 l s", "", 50, 50, 255, 0, 0, 1},
    {"B fills and strokes", "0 0 1 rg 1 0 0 RG 10 w 20 20 60 60 re B", "", 20, 50, 255, 0, 0, 1},
    {"B fills inside", "0 0 1 rg 1 0 0 RG 10 w 20 20 60 60 re B", "", 50, 50, 0, 0, 255, 1},
    {"thin line is a solid pixel line", "0.1 w [1 9] 0 d 0 50.5 m 100 50.5 l S", "", 55, 49, 0, 0, 0, 1},
    {"dash gap", "10 w [20 20] 0 d 0 50 m 100 50 l S", "", 30, 50, 255, 255, 255, 1},
    {"dash on", "10 w [20 20] 0 d 0 50 m 100 50 l S", "", 10, 50, 0, 0, 0, 1},
    {"cm scales the path", "4 0 0 4 0 0 cm 0 0 1 rg 0 0 10 10 re f", "", 35, 65, 0, 0, 255, 1},
    {"ca halves the fill", "/Half gs 1 0 0 rg 0 0 100 100 re f", kAlphaRes, 50, 50, 255, 128, 128, 1},
    {"CA 0 stroke is invisible but counts", "/NoStroke gs 20 w 0 50 m 100 50 l S", kAlphaRes, 50, 50, 255, 255, 255, 1},
    {"ca halves black", "/Half gs 0 g 0 0 100 100 re f", kAlphaRes, 50, 50, 128, 128, 128, 1},
    {"ca 0 fill is invisible but counts", "/Zero gs 0 0 100 100 re f", kAlphaRes, 50, 50, 255, 255, 255, 1},
    {"clip comes after the paint of its operator",
     "1 0 0 rg 10 10 20 20 re W f 0 0 1 rg 0 0 100 100 re f", "", 20, 80, 0, 0, 255, 2},
    {"clip keeps the rest white", "10 10 20 20 re W n 0 0 1 rg 0 0 100 100 re f", "", 50, 50, 255, 255, 255, 1},
    {"even-odd clip", "10 10 80 80 re 30 30 40 40 re W* n 0 0 1 rg 0 0 100 100 re f", "", 50, 50, 255, 255, 255, 1},
    {"clip ends at Q", "q 10 10 20 20 re W n Q 0 0 1 rg 0 0 100 100 re f", "", 50, 50, 0, 0, 255, 1},
    {"clip does not move with a later cm", "10 10 20 20 re W n 2 0 0 2 0 0 cm 0 0 1 rg 10 10 10 10 re f", "", 35,
     65, 255, 255, 255, 1},
    {"clip intersects with a later fill", "10 10 20 20 re W n 2 0 0 2 0 0 cm 0 0 1 rg 10 10 10 10 re f", "", 25, 75,
     0, 0, 255, 1},
    {"empty path does not paint or count", "10 10 m 20 20 m f 1 0 0 rg", "", 15, 85, 255, 255, 255, 0},
    {"degenerate triangle counts", "10 10 m 20 20 l h f", "", 50, 50, 255, 255, 255, 1},
    {"bare n does not count", "0 0 100 100 re n", "", 50, 50, 255, 255, 255, 0},
    {"miter within the limit reaches its point", "10 w 20 20 m 80 50 l 20 80 l S", "", 87, 50, 0, 0, 0, 1},
    {"miter past the limit is bevelled", "10 w 2 M 20 20 m 80 50 l 20 80 l S", "", 87, 50, 255, 255, 255, 1},
    // pdf-0047: a rectangle of zero width, stroked, must not grow spikes past its ends.
    {"zero-width rectangle has no spikes", "4 w 50 30 0 40 re S", "", 50, 20, 255, 255, 255, 1},
    {"zero-width rectangle is drawn", "4 w 50 30 0 40 re S", "", 50, 50, 0, 0, 0, 1},
    {"sh fills the clip with the shading colour", "q 10 10 20 20 re W n /Ax sh Q", kShadingRes, 20, 80, 128, 0, 128,
     1},
    {"sh stays inside the clip", "q 10 10 20 20 re W n /Ax sh Q", kShadingRes, 50, 50, 255, 255, 255, 1},
    {"sh takes the fill alpha", "/Half gs /Ax sh", kShadingRes, 50, 50, 191, 128, 191, 1},
    {"sh with an unknown name fills grey", "q 10 10 20 20 re W n /Nope sh Q", kShadingRes, 20, 80, 160, 160, 160, 1},
    {"sh without a name does nothing", "5 sh", kShadingRes, 50, 50, 255, 255, 255, 0},
    {"sh without resources does nothing", "/Ax sh", "", 50, 50, 255, 255, 255, 0},
    // Shadings paint only where they paint.
    {"axial paints between its ends", "/Ax sh", kAreaRes, 40, 50, 128, 0, 128, 1},
    {"axial without Extend stops at its start", "/Ax sh", kAreaRes, 10, 50, 255, 255, 255, 1},
    {"axial without Extend stops at its end", "/Ax sh", kAreaRes, 80, 50, 255, 255, 255, 1},
    {"extended axial goes on", "/AxBoth sh", kAreaRes, 80, 50, 128, 0, 128, 1},
    {"extended axial fills a clip far from its ends", "q 85 85 10 10 re W n /AxBoth sh Q", kAreaRes, 90, 10, 128, 0,
     128, 1},
    {"extended axial fills a turned clip", "q 0.7071 0.7071 -0.7071 0.7071 50 50 cm -5 -5 10 10 re W n /AxBoth sh Q",
     kAreaRes, 50, 50, 128, 0, 128, 1},
    {"BBox clips", "/AxBox sh", kAreaRes, 75, 25, 255, 255, 255, 1},
    {"inside the BBox", "/AxBox sh", kAreaRes, 25, 75, 128, 0, 128, 1},
    {"radial fills its circle", "/Rad sh", kAreaRes, 50, 50, 128, 0, 128, 1},
    {"radial without Extend stops at its circle", "/Rad sh", kAreaRes, 50, 22, 255, 255, 255, 1},
    {"radial extended past its end", "/Cone sh", kAreaRes, 90, 50, 128, 0, 128, 1},
    {"radial extended only forward", "/Cone sh", kAreaRes, 5, 50, 255, 255, 255, 1},
    {"radial touching inside, extended", "50 0 0 50 50 50 cm /Rim sh", kAreaRes, 95, 5, 128, 0, 128, 1},
    {"shading pattern fills where its shading is", "/Pattern cs /P0 scn 0 0 100 100 re f", kAreaRes, 25, 50, 128,
     0, 128, 1},
    {"shading pattern leaves the rest", "/Pattern cs /P0 scn 0 0 100 100 re f", kAreaRes, 75, 50, 255, 255, 255, 1},
    {"pattern Matrix moves the area", "/Pattern cs /P1 scn 0 0 100 100 re f", kAreaRes, 75, 50, 128, 0, 128, 1},
    {"pattern Matrix leaves its origin", "/Pattern cs /P1 scn 0 0 100 100 re f", kAreaRes, 25, 50, 255, 255, 255, 1},
    {"pattern Background fills everything", "/Pattern cs /PB scn 0 0 100 100 re f", kAreaRes, 75, 50, 128, 0, 128,
     1},
    {"pattern area follows the page, not cm", "2 0 0 2 0 0 cm /Pattern cs /P0 scn 0 0 50 50 re f", kAreaRes, 75, 50,
     255, 255, 255, 1},
    {"a later colour drops the pattern area", "/Pattern cs /P0 scn 0 0 1 rg 0 0 100 100 re f", kAreaRes, 75, 50, 0,
     0, 255, 1},
    {"stroke with a shading pattern", "/Pattern CS /P0 SCN 20 w 0 50 m 100 50 l S", kAreaRes, 75, 50, 255, 255,
     255, 1},
};

TEST(InterpPaint, PixelsAndCounts)
{
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(c.name);
        Canvas canvas;
        // Declared in the loop body so that it outlives the run, which receives only a pointer to
        // it.
        const PdfObject res = TestPdf::parse(c.resources);
        canvas.run(c.content, c.resources.empty() ? nullptr : &res);
        const QRgb pixel = canvas.image().pixel(c.x, c.y);
        EXPECT_TRUE(colorNear(pixel, c.r, c.g, c.b)) << rgbText(pixel);
        EXPECT_EQ(canvas.in->painted, c.painted);
    }
}

// Builds binary stream data one byte at a time. Zero bytes are kept, which a string built from a C
// literal would end at, and values above 127 keep their bit pattern.
std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

// A mesh covers its triangles and patches, not the clip it is drawn in, in
// the mean colour of its vertices (through its Function when it has one).
TEST(InterpPaint, MeshShadingsCoverTheirPiecesInTheirMeanColour)
{
    // Coordinates in bytes over 0..255 (Decode 0 255), colours as bytes over 0..1.
    const std::string rgb = "/BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 255 0 255 0 1 0 1 0 1] "
                            "/ColorSpace /DeviceRGB";
    // With a Function a vertex carries one parametric value instead of three components, so Decode
    // has three pairs, x, y and t, where the RGB one has five. The mean is taken over the
    // parameter and then put through the Function.
    const std::string function = "/BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 255 0 255 0 1] "
                                 "/ColorSpace /DeviceRGB /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
                                 "/C1 [0 0 1] /N 1 >>";
    // Two greens, A and B, at alternate vertices: their mean is (30, 160, 20).
    const std::string a = bytes({20, 200, 40}), b = bytes({40, 120, 0});
    // The parametric values 0.2 and 0.6: red to blue at 0.4 is (153, 0, 102).
    const std::string t0 = bytes({51}), t1 = bytes({153});
    // A Coons patch: the square (0 0)-(30 30), edges as straight cubics.
    const std::string coons = bytes({0, 0, 0, 10, 0, 20, 0, 30, 0, 30, 10, 30, 20, 30, 30, 20, 30, 10, 30, 0, 30,
                                     0, 20, 0, 10});
    // All four meshes lie within the square from 0 to 30. Two A and two B vertices give (20 + 40)
    // / 2 = 30 for red, and likewise 160 and 20. In the triangle rows the flag 2 on the last
    // vertex joins it to the first and third vertices of the triangle before, making a second
    // triangle. The patch data begins with a flag byte, followed by twelve boundary points.
    const struct Row {
        const char* name;
        std::string shading;
        std::string data;
        QColor mean;
    } rows[] = {
        {"free-form triangles", "/ShadingType 4 /BitsPerFlag 8 " + rgb,
         bytes({0, 0, 0}) + a + bytes({0, 30, 0}) + b + bytes({0, 0, 30}) + a + bytes({2, 30, 30}) + b,
         QColor(30, 160, 20)},
        {"lattice", "/ShadingType 5 /VerticesPerRow 2 " + rgb,
         bytes({0, 0}) + a + bytes({30, 0}) + b + bytes({0, 30}) + a + bytes({30, 30}) + b, QColor(30, 160, 20)},
        {"Coons patch", "/ShadingType 6 /BitsPerFlag 8 " + rgb, coons + a + b + a + b, QColor(30, 160, 20)},
        {"triangles with a Function", "/ShadingType 4 /BitsPerFlag 8 " + function,
         bytes({0, 0, 0}) + t0 + bytes({0, 30, 0}) + t1 + bytes({0, 0, 30}) + t0 + bytes({2, 30, 30}) + t1,
         QColor(153, 0, 102)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The clip is the whole page, so white pixels beyond the square come from the shape of the
        // mesh and not from the clip.
        const std::string pdf = pageWith("/MediaBox [0 0 100 100] /Resources << /Shading << /M 5 0 R >> >>",
                                         "0 0 100 100 re W n /M sh",
                                         {{5, streamObject("<< " + r.shading, r.data)}});
        const RenderResult res = renderBytes(pdf, 100);
        ASSERT_TRUE(res.ok);
        // The first point lies in the first triangle, near user (5, 5). The second is near user
        // (20, 25), where x + y is more than 30, so only the second triangle covers it.
        for (const QPoint& p : {QPoint(5, 95), QPoint(20, 74)})
            EXPECT_TRUE(colorNear(res.image.pixel(p), r.mean.red(), r.mean.green(), r.mean.blue()))
                << rgbText(res.image.pixel(p));
        // Inside the clip but outside the mesh, so it must keep the white of the page.
        EXPECT_TRUE(colorNear(res.image.pixel(60, 40), 255, 255, 255)) << rgbText(res.image.pixel(60, 40));
    }
}

// Tiling patterns paint their cells over what they fill, with gaps between
// cells where the steps exceed the cell; bounds beyond reason show grey.
TEST(InterpPaint, TilingPatternsPaintTheirCells)
{
    // Left without its closing >>, like the other dictionaries handed to streamObject in this
    // file, so that each pattern can append its own keys.
    const std::string tile = "<< /Type /Pattern /PatternType 1 /TilingType 1 ";
    // 6 x 6 cells every 10 points; their content's red is ignored when uncoloured.
    const std::map<int, std::string> objects = {
        {5, streamObject(tile + "/PaintType 1 /BBox [0 0 6 6] /XStep 10 /YStep 10 /Resources << >>",
                         "1 0 0 rg 0 0 6 6 re f")},
        {6, streamObject(tile + "/PaintType 2 /BBox [0 0 6 6] /XStep 10 /YStep 10 /Resources << >>",
                         "1 0 0 rg 0 0 6 6 re f")},
        {7, streamObject(tile + "/PaintType 1 /BBox [0 0 6 6] /XStep 10 /YStep 10 /Matrix [2 0 0 2 0 0]",
                         "1 0 0 rg 0 0 6 6 re f")},
        // Artwork reaching into the next cell: a square from 8 to 14 every 10.
        {8, streamObject(tile + "/PaintType 1 /BBox [0 0 14 6] /XStep 10 /YStep 10", "0 0 1 rg 8 0 6 6 re f")},
        {9, streamObject(tile + "/PaintType 1 /BBox [0 0 6 6] /XStep 10 /YStep 10 "
                                "/Resources << /XObject << /Im 12 0 R >> >>",
                         "6 0 0 6 0 0 cm /Im Do")},
        {10, streamObject(tile + "/PaintType 1 /BBox [0 0 300 300] /XStep 300 /YStep 300", "1 0 0 rg 0 0 300 300 re f")},
        {11, streamObject(tile + "/PaintType 1 /BBox [0 0 0.06 0.06] /XStep 0.1 /YStep 0.1",
                          "1 0 0 rg 0 0 0.06 0.06 re f")},
        {12, streamObject("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                          "/BitsPerComponent 8",
                          bytes({0, 200, 0, 0, 200, 0, 0, 200, 0, 0, 200, 0}))},
    };
    // /UC is a Pattern space over DeviceRGB. An uncoloured pattern takes its colour from the three
    // numbers written before its name in scn.
    const std::string resources = "/MediaBox [0 0 100 100] /Resources << /Pattern << /P1 5 0 R /P2 6 0 R "
                                  "/PM 7 0 R /PW 8 0 R /PI 9 0 R /PBig 10 0 R /PTiny 11 0 R >> "
                                  "/ColorSpace << /UC [/Pattern /DeviceRGB] >> >>";
    // Begins with a space because it is appended directly to a pattern name.
    const std::string fillAll = " scn 0 0 100 100 re f";
    // Cells cover 0 to 6 in every 10 units, so x = 3 and 23 are inside one and x = 8 is in a gap.
    // /PM doubles that to 12 in every 20: x = 10 is now covered and 15 is a gap. /PW draws from 8
    // to 14, so the neighbouring tile's square covers -2 to 4, which takes in x = 2 but not 5. In
    // the cm row x = 13 is in the cell from 10 to 16; cells scaled by cm would leave a gap there.
    // /PTiny would need about 1000 x 1000 tiles and turns grey.
    const struct Row {
        const char* name;
        std::string content;
        int x, y;
        QColor want;
    } rows[] = {
        {"coloured cell", "/Pattern cs /P1" + fillAll, 3, 96, Qt::red},
        {"gap beside a cell", "/Pattern cs /P1" + fillAll, 8, 96, Qt::white},
        {"gap above a cell", "/Pattern cs /P1" + fillAll, 3, 92, Qt::white},
        {"a cell further on", "/Pattern cs /P1" + fillAll, 23, 86, Qt::red},
        {"uncoloured cell in the scn colour", "/UC cs 0 0 1 /P2" + fillAll, 3, 96, Qt::blue},
        {"uncoloured gap", "/UC cs 0 0 1 /P2" + fillAll, 8, 96, Qt::white},
        {"pattern matrix scales the cells", "/Pattern cs /PM" + fillAll, 10, 90, Qt::red},
        {"pattern matrix scales the gaps", "/Pattern cs /PM" + fillAll, 15, 96, Qt::white},
        {"only inside the path", "/Pattern cs /P1 scn 0 0 50 100 re f", 63, 96, Qt::white},
        {"pattern space is the page's, not cm", "2 0 0 2 0 0 cm /Pattern cs /P1 scn 0 0 50 50 re f", 13, 96,
         Qt::red},
        {"artwork reaching into the next cell", "/Pattern cs /PW" + fillAll, 2, 96, Qt::blue},
        {"between reaching artwork", "/Pattern cs /PW" + fillAll, 5, 96, Qt::white},
        {"image in a cell", "/Pattern cs /PI" + fillAll, 3, 96, QColor(0, 200, 0)},
        {"stroke with a pattern", "/Pattern CS /P1 SCN 10 w 0 3 m 100 3 l S", 3, 96, Qt::red},
        {"stroke gap", "/Pattern CS /P1 SCN 10 w 0 3 m 100 3 l S", 8, 96, Qt::white},
        {"cell larger than the page", "/Pattern cs /PBig" + fillAll, 50, 50, QColor(160, 160, 160)},
        {"too many tiles", "/Pattern cs /PTiny" + fillAll, 50, 50, QColor(160, 160, 160)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Patterns are streams and have to be indirect objects, so each row renders a complete
        // file instead of running content on a Canvas.
        const RenderResult res = renderBytes(pageWith(resources, r.content, objects), 100);
        ASSERT_TRUE(res.ok);
        const QRgb pixel = res.image.pixel(r.x, r.y);
        EXPECT_TRUE(colorNear(pixel, r.want.red(), r.want.green(), r.want.blue())) << rgbText(pixel);
        // What a cell draws is the pattern's colour, not artwork of the page.
        EXPECT_EQ(res.imageCount, 0);
    }
}

// Hostile numbers must neither crash nor hang; what can be drawn still is.
TEST(InterpPaint, HostileCoordinatesPaintWhatTheyCan)
{
    const std::string huge(400, '9'); // overflows to infinity when read
    // 1e30 is finite but far outside the range of an int, so it gets past a check that only looks
    // for infinity.
    const std::string big = "1" + std::string(30, '0');
    // The NaN rows first make the matrix infinite and then multiply it by a zero matrix, since
    // infinity times 0 is NaN. The last row pairs a zero dash with one of 0.0001 over a diagonal
    // of about 141 units, which would be more than a million dashes if each were drawn.
    const struct Row {
        const char* name;
        std::string content;
    } rows[] = {
        {"infinite matrix", huge + " 0 0 " + huge + " 0 0 cm 0 0 10 10 re f 0 0 m 10 10 l S"},
        {"NaN matrix", huge + " 0 0 " + huge + " 0 0 cm 0 0 0 0 0 0 cm 5 w 0 0 10 10 re B"},
        {"NaN clip", "0 " + huge + " " + huge + " 0 0 0 cm 0 0 0 0 0 0 cm 0 0 1 1 re W n 0 0 100 100 re f"},
        {"zero matrix", "0 0 0 0 0 0 cm 0 0 10 10 re W n 0 0 10 10 re f 3 w 0 0 m 5 5 l S"},
        {"enormous coordinates", "-" + big + " -" + big + " " + big + " " + big + " re f 7 w [1 1] 0 d 0 0 m " +
                                     big + " " + big + " l S"},
        {"enormous scale dashed", big + " 0 0 " + big + " 0 0 cm 1 w [1 1] 0 d 0 0 m 1 1 l S 0 0 1 1 re W n"},
        {"infinite width and dash", huge + " w [" + huge + " 1] " + huge + " d 0 0 m 50 50 l S 1 w [1 1] " +
                                        huge + " d 0 0 m 50 50 l S"},
        {"tiny dashes", "2 w [0 0.0001] 0 d 0 0 m 100 100 l S 0 100 m 100 0 l S"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Canvas canvas;
        // The q and Q around the row's content must take away its matrix, clip, width and dash.
        // The blue square is painted afterwards in plain page space, so it is missing if any
        // broken matrix or clip outlives the Q.
        canvas.run("q " + r.content + " Q 0 0 1 rg 40 40 20 20 re f");
        const QRgb pixel = canvas.image().pixel(50, 50);
        EXPECT_TRUE(colorNear(pixel, 0, 0, 255)) << rgbText(pixel);
    }
}

} // namespace
