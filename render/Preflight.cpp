/*
 * Checks a page for print trouble while the interpreter runs over it, and turns what it saw into a
 * report. attach hooks the object into an Interp; from then on the painting callbacks work out a
 * box in page points, cut it to the clip and add it to tallies held in State. Colours take two
 * steps: setting one stores an InkNote in the graphics state, and painting later reads that note.
 * Spaces and fonts sit in growing lists and are passed around as indexes. finish comes last and
 * once, since it moves the collected items and images into the report.
 */
#include "render/Preflight.h"

#include "paint/ColorSpace.h"

#include <QTextCodec>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace LpPdf {

namespace {

using Preflight::Finding;
using Preflight::Item;
using Preflight::Severity;

// An inch is 72 points or 25.4 mm, so a point is about 0.3528 mm. The bleed is measured in points
// but judged in millimetres.
constexpr double kMmPerPoint = 25.4 / 72;

// What a colour space means for print.
enum class Family { Gray, Rgb, Cmyk, Lab, Spot, Pattern, Other };

// What the checks need to know of one colour space; an InkNote carries only its index in
// State::spaces. The family decides whether painting counts as RGB or Lab, and the spots feed the
// list of extra plates.
struct SpaceInfo {
    Family family = Family::Gray;
    // The colorants of Separation and DeviceN spaces that make plates of
    // their own: not the process names, All or None.
    std::vector<QString> spots;
    // Set when the single colorant is None, which leaves no mark at any tint; inkOf reads it so
    // that such a colour is not taken for white.
    bool isNone = false;
    // Text for the report's image list, such as "Indexed(DeviceRGB)" or "ICCBased(4)"; no check
    // depends on it.
    QString name;
};

// Space numbers every page shares: the device spaces.
constexpr int32_t kGraySpace = 0;
constexpr int32_t kRgbSpace = 1;
constexpr int32_t kCmykSpace = 2;
constexpr int32_t kOtherSpace = 3;

const char* const kProcessColorants[] = {"Cyan", "Magenta", "Yellow", "Black", "All", "None"};

// Names are compared exactly, case included: "Black" is a process ink, while "black" counts as a
// spot.
bool isProcessColorant(const std::string& name)
{
    for (const char* p : kProcessColorants) {
        if (name == p)
            return true;
    }
    return false;
}

const PdfObject* resolved(PdfDoc& doc, const PdfObject* o)
{
    return doc.resolve(o);
}

// A missing object and one that is not a name both give an empty string, so callers can compare
// the result without a null check.
std::string nameOf(PdfDoc& doc, const PdfObject* o)
{
    const PdfObject* r = resolved(doc, o);
    return r && r->kind == Name ? r->text : std::string();
}

// Occurrences of one finding: every one counted, the first ones kept with
// their place on the page.
struct Tally {
    long long count = 0;
    std::vector<Item> items;
    // least and most start at opposite infinities so that the first add sets both. They mean
    // something only once count is above 0, which the finding texts test before using them.
    double least = HUGE_VAL;
    double most = -HUGE_VAL;

    // Counting goes on past the cap on items, so count is the true total while items holds the
    // first kMaxItemsPerFinding. The value is what the finding measures, such as ppi or a line
    // width, and least and most cover the occurrences past the cap too.
    void add(const QRectF& box, double value = 0, const QString& label = QString())
    {
        ++count;
        least = std::min(least, value);
        most = std::max(most, value);
        if (items.size() < kMaxItemsPerFinding)
            items.push_back({box, value, label});
    }
};

struct FontInfo {
    QString name;
    QString type;
    bool embedded = false;
    // Set for Type0 fonts, whose codes are taken as two bytes each; textShown halves its glyph
    // count for them.
    bool twoByte = false;
    // Set by textShown once text in the font lands inside the clip. A font that is merely selected
    // stays out of the report and raises no finding.
    bool used = false;
    Tally uses;
};

struct LayerTally {
    QString name;
    Tally uses;
};

QString number(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

// True when a box shares at least a point with the clip's box; lines have
// boxes without area, and a clip box turned inside out lets nothing through.
bool touches(const QRectF& a, const QRectF& clip)
{
    return clip.left() <= clip.right() && clip.top() <= clip.bottom() && a.left() <= clip.right() &&
           clip.left() <= a.right() && a.top() <= clip.bottom() && clip.top() <= a.bottom();
}

// The part of a box inside the clip, or the whole box without one: 0 to 10 against a clip from 5
// to 20 gives 5 to 10. The corners are not sorted, so a box that misses the clip would come back
// inside out; callers ask printsAt first.
QRectF within(const QRectF& box, const GState& gs)
{
    if (!gs.hasClipBox)
        return box;
    return QRectF(QPointF(std::max(box.left(), gs.clipBox.left()), std::max(box.top(), gs.clipBox.top())),
                  QPointF(std::min(box.right(), gs.clipBox.right()), std::min(box.bottom(), gs.clipBox.bottom())));
}

// Decides whether a mark counts at all. Boxes with NaN or infinite edges are turned away here,
// before they can reach a tally.
bool printsAt(const QRectF& box, const GState& gs)
{
    const bool finite = std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.right()) &&
                        std::isfinite(box.bottom());
    return finite && (!gs.hasClipBox || touches(box, gs.clipBox));
}

// The square root of the area factor, which rotation leaves alone. For an uneven stretch it is an
// average: 2 by 8 gives 4, so a line width scaled by it is neither the thinnest nor the thickest
// one drawn.
double lengthScale(const QTransform& m)
{
    return std::sqrt(std::fabs(m.m11() * m.m22() - m.m12() * m.m21()));
}

// A PDF rectangle may name any two opposite corners, so they are sorted: [100 200 0 0] becomes 0,0
// to 100,200. Fewer than four numbers give a null rectangle, which callers read as missing; a box
// with no width and no height is null to Qt as well.
QRectF boxOf(const std::vector<double>& v)
{
    if (v.size() < 4)
        return QRectF();
    return QRectF(QPointF(std::min(v[0], v[2]), std::min(v[1], v[3])), QPointF(std::max(v[0], v[2]), std::max(v[1], v[3])));
}

// Two names differing only by case or by a trailing paper or ink suffix of
// a colour guide name one ink.
QString inkKey(const QString& name)
{
    // The leading blank keeps words that merely end in such a letter whole: "Ink 185 C" becomes
    // "ink 185", but "Magic" stays "magic". One suffix at most is cut.
    static const char* const kSuffixes[] = {" cp", " cv", " c", " u", " m"};
    QString key = name.trimmed().toLower();
    for (const char* suffix : kSuffixes) {
        if (key.endsWith(QLatin1String(suffix))) {
            key.chop(int(std::strlen(suffix)));
            break;
        }
    }
    return key.trimmed();
}

} // namespace

// Decodes a text string by its opening mark: FE FF for big-endian UTF-16, EF BB BF for UTF-8,
// anything else byte by byte.
QString pdfText(const std::string& bytes)
{
    // The casts matter: where char is signed, the byte 0xFE would compare as -2 and the mark would
    // go unseen.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
        QString out;
        // Two bytes make one UTF-16 unit, high byte first: 4E 2D gives U+4E2D. Surrogate halves
        // are appended in order and so form their pair; an odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out += QChar(ushort((uint8_t(bytes[i]) << 8) | uint8_t(bytes[i + 1])));
        return out;
    }
    if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF)
        return QString::fromUtf8(bytes.data() + 3, int(bytes.size() - 3));
    // PDFDocEncoding agrees with Latin-1 on every letter names use.
    return QString::fromLatin1(bytes.data(), int(bytes.size()));
}

// Name objects carry no encoding mark, so the bytes are tried as UTF-8 and kept if the decoder met
// nothing invalid, which plain ASCII always passes. Otherwise they are read as GB18030, and
// failing that as Latin-1, which has a character for every byte.
QString nameText(const std::string& bytes)
{
    QTextCodec::ConverterState state;
    QTextCodec* utf8 = QTextCodec::codecForName("UTF-8");
    const QString text = utf8->toUnicode(bytes.data(), int(bytes.size()), &state);
    if (state.invalidChars == 0)
        return text;
    // codecForName returns null when the codec is not available, hence the test before use.
    if (QTextCodec* gb = QTextCodec::codecForName("GB18030"))
        return gb->toUnicode(bytes.data(), int(bytes.size()));
    return QString::fromLatin1(bytes.data(), int(bytes.size()));
}

// Keeps two sets of boxes. The raw ones stay null when nothing is given and go into the report;
// the effective ones have fallbacks and serve the bleed check, which still asks the raw trim
// whether a finished size was given at all.
PageBoxes readPageBoxes(PdfDoc& doc, const PdfObject* page)
{
    PageBoxes b;
    b.media = boxOf(numberArray(&doc, doc.getInherited(page, "MediaBox")));
    b.crop = boxOf(numberArray(&doc, doc.getInherited(page, "CropBox")));
    b.trim = boxOf(numberArray(&doc, doc.getInherited(page, "TrimBox")));
    b.bleed = boxOf(numberArray(&doc, doc.getInherited(page, "BleedBox")));
    // Without a usable MediaBox the page is taken as 612 by 792 points, which is 8.5 by 11 inches.
    // b.media itself stays null, so the report does not claim a box the page lacks.
    const QRectF media = b.media.isNull() ? QRectF(0, 0, 612, 792) : b.media;
    // The other boxes are cut to the MediaBox; missing ones default to the CropBox.
    const auto inMedia = [&](const QRectF& r) { return r.isNull() ? r : r.intersected(media); };
    const QRectF crop = b.crop.isNull() ? media : inMedia(b.crop);
    b.effectiveTrim = b.trim.isNull() ? crop : inMedia(b.trim);
    // A missing BleedBox falls back to the CropBox, not the TrimBox, so any margin between trim
    // and crop counts as bleed.
    b.effectiveBleed = b.bleed.isNull() ? crop : inMedia(b.bleed);
    return b;
}

// Everything gathered between attach and finish. The two maps are keyed by the addresses of
// document objects, so doc must outlive this and keep its objects in place.
struct PagePreflight::State {
    PdfDoc& doc;
    std::vector<SpaceInfo> spaces;
    std::map<const PdfObject*, int32_t> spaceIds;
    std::vector<FontInfo> fonts;
    std::map<const PdfObject*, int32_t> fontIds;

    std::vector<Preflight::Image> images;
    long long imagesOmitted = 0;
    Tally lowError, lowWarning;
    Tally rgbImages, rgbVector, labImages, labVector;
    // spotUses is sorted by name; this list keeps the order of first use, which the report and the
    // search for doubled inks follow.
    std::vector<QString> spotOrder;
    std::map<QString, Tally> spotUses;
    Tally whiteText, whitePaths;
    Tally hairlines;
    Tally ink;
    Tally softMasks, blends, alphas, groups;
    std::vector<LayerTally> layers;

    explicit State(PdfDoc& d) : doc(d)
    {
        // The order must match kGraySpace to kOtherSpace, because those constants index this list.
        // Entries are only appended, so a number once handed out stays valid, but a reference to
        // an entry may not survive the next append.
        spaces.push_back({Family::Gray, {}, false, QStringLiteral("DeviceGray")});
        spaces.push_back({Family::Rgb, {}, false, QStringLiteral("DeviceRGB")});
        spaces.push_back({Family::Cmyk, {}, false, QStringLiteral("DeviceCMYK")});
        spaces.push_back({Family::Other, {}, false, QStringLiteral("Other")});
    }

    SpaceInfo describe(const PdfObject* space, const PdfObject* resources, int depth);
    int32_t spaceId(const PdfObject* space, const PdfObject* resources);
    InkNote inkOf(int32_t space, const CS* cs, const std::vector<PdfObject>* operands, const PdfObject* resources);
    void noteColour(const InkNote& ink, const QRectF& box, bool image);
    void noteTransparency(const GState& gs, const QRectF& box, bool fill, bool stroke);
    FontInfo describeFont(const PdfObject& font, const std::string& resourceName);
    void finishFindings(Preflight::Report& report, const PageBoxes& boxes);
};

// Works down to what a space means for print: names are looked up in the resources, ICCBased is
// judged by its component count, and Indexed takes after its base. It returns a copy and adds
// nothing to spaces; storing is left to spaceId.
SpaceInfo PagePreflight::State::describe(const PdfObject* space, const PdfObject* resources, int depth)
{
    SpaceInfo info;
    info.family = Family::Other;
    const PdfObject* o = resolved(doc, space);
    // Names, Alternates and Indexed bases recurse, and a damaged document can point a space back
    // at itself. Past depth 8 the answer is Other, which ends the loop.
    if (!o || depth > 8)
        return info;
    if (o->kind == Name) {
        const std::string& n = o->text;
        if (n == "DeviceGray" || n == "G" || n == "CalGray")
            return spaces[kGraySpace];
        // The short form is spelt out for the report, while CalRGB keeps its own name.
        if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB")
            return {Family::Rgb, {}, false, QString::fromStdString(n == "RGB" ? "DeviceRGB" : n)};
        if (n == "DeviceCMYK" || n == "CMYK")
            return spaces[kCmykSpace];
        if (n == "Pattern")
            return {Family::Pattern, {}, false, QStringLiteral("Pattern")};
        if (n == "Lab")
            return {Family::Lab, {}, false, QStringLiteral("Lab")};
        // A name of the page's ColorSpace resources.
        const PdfObject* named = namedResource(&doc, resources, "ColorSpace", n);
        return named ? describe(named, nullptr, depth + 1) : info;
    }
    if (o->kind == Dict && o->isStream) // an ICC profile given alone
        return info;
    if (o->kind != Array || o->items.empty())
        return info;
    const std::string family = nameOf(doc, &o->items[0]);
    info.name = QString::fromStdString(family);
    if (family == "ICCBased") {
        const PdfObject* stream = o->items.size() > 1 ? resolved(doc, &o->items[1]) : nullptr;
        const int n = stream && stream->kind == Dict ? int(numberOf(&doc, stream->get("N"), 0)) : 0;
        // The profile itself is not read. When N is missing or none of 1, 3 and 4, the Alternate
        // space decides: a stream without N but with a DeviceCMYK Alternate counts as CMYK, though
        // its name still reads ICCBased(0).
        info.family = n == 1 ? Family::Gray : n == 3 ? Family::Rgb : n == 4 ? Family::Cmyk : Family::Other;
        if (info.family == Family::Other && stream && stream->kind == Dict && stream->get("Alternate"))
            info.family = describe(stream->get("Alternate"), nullptr, depth + 1).family;
        info.name = QStringLiteral("ICCBased(%1)").arg(n);
    } else if (family == "CalRGB") {
        info.family = Family::Rgb;
    } else if (family == "CalGray") {
        info.family = Family::Gray;
    } else if (family == "Lab") {
        info.family = Family::Lab;
    } else if (family == "Indexed" || family == "I") {
        // An index only picks a palette colour, so the base decides what prints: Indexed over a
        // Separation named Gold still needs the Gold plate.
        const SpaceInfo base = o->items.size() > 1 ? describe(&o->items[1], resources, depth + 1) : SpaceInfo();
        info.family = base.family;
        info.spots = base.spots;
        info.name = QStringLiteral("Indexed(%1)").arg(base.name);
    } else if (family == "Separation" || family == "DeviceN") {
        info.family = Family::Spot;
        const PdfObject* names = o->items.size() > 1 ? resolved(doc, &o->items[1]) : nullptr;
        std::vector<std::string> colorants;
        if (names && names->kind == Name)
            colorants.push_back(names->text);
        else if (names && names->kind == Array)
            for (const PdfObject& item : names->items)
                colorants.push_back(nameOf(doc, &item));
        info.isNone = colorants.size() == 1 && colorants[0] == "None";
        QStringList shown;
        for (const std::string& c : colorants) {
            shown << nameText(c);
            // The displayed name lists every colorant but only the others become spots: DeviceN
            // with Cyan and Gold reads "DeviceN(Cyan, Gold)" and adds the one spot Gold.
            if (!c.empty() && !isProcessColorant(c))
                info.spots.push_back(nameText(c));
        }
        // A DeviceN of process colorants only is CMYK painting.
        if (info.spots.empty())
            info.family = Family::Cmyk;
        info.name = QStringLiteral("%1(%2)").arg(info.name, shown.join(QStringLiteral(", ")));
    } else if (family == "Pattern") {
        info.family = Family::Pattern;
    }
    return info;
}

// Gives a space its number in spaces, describing it on first sight. No space at all counts as
// DeviceGray, and the device names are answered before any lookup, so they take no new entry.
int32_t PagePreflight::State::spaceId(const PdfObject* space, const PdfObject* resources)
{
    if (!space)
        return kGraySpace;
    if (space->kind == Name) {
        if (space->text == "DeviceGray" || space->text == "G")
            return kGraySpace;
        if (space->text == "DeviceRGB" || space->text == "RGB")
            return kRgbSpace;
        if (space->text == "DeviceCMYK" || space->text == "CMYK")
            return kCmykSpace;
    }
    // Objects of the document live as long as it does; direct arrays in the
    // content live only as long as the operands, so they are not remembered.
    const PdfObject* key = space->kind == Name ? namedResource(&doc, resources, "ColorSpace", space->text)
                           : space->kind == Ref ? space
                                                : nullptr;
    // The resolved object is the key, so a resource name and a reference that lead to the same
    // object share one number.
    const PdfObject* object = key ? resolved(doc, key) : nullptr;
    if (object) {
        const auto known = spaceIds.find(object);
        if (known != spaceIds.end())
            return known->second;
    }
    // The list is bounded: once full, each space not already known is counted as Other, which
    // raises no colour finding, and the page is still checked to its end.
    if (spaces.size() >= kMaxSpacesNoted)
        return kOtherSpace;
    spaces.push_back(describe(object ? object : space, resources, 0));
    const int32_t id = int32_t(spaces.size() - 1);
    if (object)
        spaceIds.emplace(object, id);
    return id;
}

// Judges one colour: the space it prints in, whether it is white, and its CMYK ink total. Null
// operands mean the colour a space starts with; with a null cs only the space number is filled in.
// space must be an index into spaces.
InkNote PagePreflight::State::inkOf(int32_t space, const CS* cs, const std::vector<PdfObject>* operands,
                                    const PdfObject* resources)
{
    InkNote ink;
    ink.space = space;
    const SpaceInfo& info = spaces[size_t(space)];
    if (!cs)
        return ink;
    // Keeps the count within the fixed arrays below and at one or more, whatever the space claims.
    const int n = std::max(1, std::min<int>(cs->components, kMaxColorComponents));
    double values[kMaxColorComponents] = {};
    if (!operands) {
        // The colour a space starts with: black, full tints.
        if (cs->spaceKind == ColorKind::Cmyk)
            values[3] = 1;
        if (cs->spaceKind == ColorKind::Separation)
            std::fill(values, values + n, 1.0);
    } else {
        // The last n numbers before the operator (a pattern name may follow them).
        int found = 0;
        // Reads backwards and fills from the right: for "1 0.5 0" with n = 3, values[2] gets 0,
        // values[1] gets 0.5 and values[0] gets 1. With too few numbers the leading values stay 0.
        // A name is stepped over; anything else ends the search.
        for (size_t i = operands->size(); i-- > 0 && found < n;) {
            const PdfObject& o = (*operands)[i];
            if (o.kind == Number)
                values[n - 1 - found++] = o.number;
            else if (o.kind != Name)
                break;
        }
        if (cs->spaceKind == ColorKind::Pattern) {
            // A shading pattern paints in its shading's space.
            const PdfObject* name = !operands->empty() && operands->back().kind == Name ? &operands->back() : nullptr;
            const PdfObject* pattern =
                name ? resolved(doc, namedResource(&doc, resources, "Pattern", name->text)) : nullptr;
            const PdfObject* shading = pattern && pattern->kind == Dict ? resolved(doc, pattern->get("Shading")) : nullptr;
            // spaceId may append to spaces and move its elements, leaving info dangling. This
            // branch returns without reading info again; keep it so.
            if (shading && shading->kind == Dict)
                ink.space = spaceId(shading->get("ColorSpace"), nullptr);
            return ink;
        }
    }
    const CS* value = cs;
    double base[kMaxColorComponents] = {};
    if (cs->spaceKind == ColorKind::Indexed && cs->base) {
        // The palette entry replaces the index, and the colour is then judged by the base space.
        // Without operands values[0] is 0, so the first entry is the starting colour.
        paletteEntry(*cs, values[0], base);
        value = cs->base.get();
        std::copy(base, base + kMaxColorComponents, values);
    }
    const int m = std::max(1, std::min<int>(value->components, kMaxColorComponents));
    // White means no ink, which is 1 in grey but 0 in CMYK and tints. Kinds that fall to the
    // default keep the note's initial white flag and ink total.
    switch (value->spaceKind) {
    case ColorKind::Gray:
        ink.white = values[0] >= 1;
        break;
    case ColorKind::Cmyk:
        ink.white = std::all_of(values, values + 4, [](double v) { return v <= 0; });
        // Each part is clamped before adding, so out-of-range operands cannot distort the sum:
        // 0.9, 0.8, 0.8 and 0.7 give 320 per cent.
        ink.inkTotal = float(100 * (std::clamp(values[0], 0.0, 1.0) + std::clamp(values[1], 0.0, 1.0) +
                                    std::clamp(values[2], 0.0, 1.0) + std::clamp(values[3], 0.0, 1.0)));
        break;
    case ColorKind::Separation:
        ink.white = !info.isNone && std::all_of(values, values + m, [](double v) { return v <= 0; });
        break;
    default:
        break;
    }
    return ink;
}

// Files one painted box under its colour's family, its spots and its ink total. Callers call it
// once for the fill and once for the stroke, so a path that does both in RGB counts twice.
void PagePreflight::State::noteColour(const InkNote& ink, const QRectF& box, bool image)
{
    const SpaceInfo& info = spaces[size_t(ink.space)];
    if (info.family == Family::Rgb)
        (image ? rgbImages : rgbVector).add(box);
    else if (info.family == Family::Lab)
        (image ? labImages : labVector).add(box);
    for (const QString& spot : info.spots) {
        // try_emplace leaves an existing tally alone and tells whether the name is new, so each
        // spot enters spotOrder once.
        auto [it, fresh] = spotUses.try_emplace(spot);
        if (fresh)
            spotOrder.push_back(spot);
        it->second.add(box, 0, spot);
    }
    // The half per cent of slack keeps tiny excesses from being reported with a rounded figure no
    // higher than the limit. this-> is needed because the parameter hides the tally of the same
    // name.
    if (!image && ink.inkTotal > kMaxInkPercent + 0.5)
        this->ink.add(box, std::round(ink.inkTotal));
}

// One object may land in all three tallies, so the counts are of uses, not of objects. The flags
// in gs.transparency are maintained by extGStateSet.
void PagePreflight::State::noteTransparency(const GState& gs, const QRectF& box, bool fill, bool stroke)
{
    if (gs.transparency & kTransparentMask)
        softMasks.add(box);
    if (gs.transparency & kTransparentBlend)
        blends.add(box);
    if ((fill && gs.fillAlpha < 1) || (stroke && gs.strokeAlpha < 1))
        alphas.add(box);
}

// Reads the name, type and embedding of a font from its dictionaries alone; the font program is
// looked for but not opened. A font without BaseFont goes by its resource name.
FontInfo PagePreflight::State::describeFont(const PdfObject& font, const std::string& resourceName)
{
    FontInfo info;
    const std::string subtype = nameOf(doc, font.get("Subtype"));
    const std::string base = nameOf(doc, font.get("BaseFont"));
    info.name = nameText(base.empty() ? resourceName : base);
    info.type = QString::fromStdString(subtype);
    info.twoByte = subtype == "Type0";
    // Type3 glyphs are content streams inside the font dictionary itself, so there is no font file
    // that could be missing.
    if (subtype == "Type3") {
        info.embedded = true;
        return info;
    }
    const PdfObject* described = &font;
    if (subtype == "Type0") {
        const PdfObject* kids = resolved(doc, font.get("DescendantFonts"));
        const PdfObject* kid = kids && kids->kind == Array && !kids->items.empty() ? resolved(doc, &kids->items[0]) : nullptr;
        if (!kid || kid->kind != Dict)
            return info;
        // A composite font keeps its descriptor on its descendant, so the search moves there. The
        // type then names both, as in "Type0/CIDFontType2".
        described = kid;
        info.type += QStringLiteral("/") + QString::fromStdString(nameOf(doc, kid->get("Subtype")));
    }
    const PdfObject* descriptor = resolved(doc, described->get("FontDescriptor"));
    if (!descriptor || descriptor->kind != Dict)
        return info;
    // The key depends on the font format, Type 1, TrueType or a compact form; a stream under one
    // of them is enough.
    for (const char* key : {"FontFile", "FontFile2", "FontFile3"}) {
        const PdfObject* file = resolved(doc, descriptor->get(key));
        if (file && file->kind == Dict && file->isStream)
            info.embedded = true;
    }
    return info;
}

PagePreflight::PagePreflight(PdfDoc& doc) : d(std::make_unique<State>(doc)) {}

PagePreflight::~PagePreflight() = default;

// Call before the content is interpreted: the page box becomes the first clip box, which later
// clips narrow, so content off the page is not counted. The Interp keeps a plain pointer, so this
// object must outlive the run.
void PagePreflight::attach(Interp& in, const QRectF& pageBox)
{
    in.listener = this;
    in.gs.hasClipBox = true;
    in.gs.clipBox = pageBox;
}

// Stores the judged colour in the graphics state, where the painting callbacks find it. A space
// given means it was just selected, so its starting colour is noted; otherwise the operands set a
// colour in the space already noted. The state's own fillSpace or strokeSpace must already match.
void PagePreflight::colourSet(Interp& in, bool fill, const PdfObject* space, const std::vector<PdfObject>& operands,
                              const PdfObject* resources)
{
    InkNote& note = fill ? in.gs.fillInk : in.gs.strokeInk;
    const CS* cs = (fill ? in.gs.fillSpace : in.gs.strokeSpace).get();
    if (space) {
        note = d->inkOf(d->spaceId(space, resources), cs, nullptr, resources);
        return;
    }
    note = d->inkOf(note.space, cs, &operands, resources);
}

// Gives the font's index in fonts, or -1 when it cannot be found or the list is full. textShown
// reads the index from gs.font and, when it is -1, still checks the text's colours but no font.
int32_t PagePreflight::fontSet(Interp&, const std::string& name, const PdfObject* resources)
{
    const PdfObject* font = resolved(d->doc, namedResource(&d->doc, resources, "Font", name));
    if (!font || font->kind != Dict)
        return -1;
    const auto known = d->fontIds.find(font);
    if (known != d->fontIds.end())
        return known->second;
    if (d->fonts.size() >= kMaxFontsNoted)
        return -1;
    d->fonts.push_back(d->describeFont(*font, name));
    const int32_t id = int32_t(d->fonts.size() - 1);
    d->fontIds.emplace(font, id);
    return id;
}

void PagePreflight::pathPainted(Interp& in, bool fill, bool stroke)
{
    const GState& gs = in.gs;
    const double width = std::fabs(gs.lineWidth) * lengthScale(gs.ctm);
    // The box follows the control points, which enclose any curve, and a stroke widens it by half
    // the line width on each side. A width that is not finite leaves the box as it is.
    QRectF box = gs.ctm.mapRect(in.currentPath.controlPointRect());
    if (stroke && std::isfinite(width))
        box.adjust(-width / 2, -width / 2, width / 2, width / 2);
    if (!printsAt(box, gs))
        return;
    box = within(box, gs);
    if (fill) {
        d->noteColour(gs.fillInk, box, false);
        if (gs.overprintFill && gs.fillInk.white)
            d->whitePaths.add(box);
    }
    if (stroke) {
        d->noteColour(gs.strokeInk, box, false);
        if (gs.overprintStroke && gs.strokeInk.white)
            d->whitePaths.add(box);
        // Width 0 passes this test too: it asks for the thinnest line the device can draw, and the
        // finding's text says so when the least width is 0.
        if (width < kHairlinePt)
            d->hairlines.add(box, width);
    }
    d->noteTransparency(gs, box, fill, stroke);
}

// Notes where an image lands and how finely. Only its dictionary is read, so resolution, bit depth
// and colour space are as declared, not as decoded.
void PagePreflight::imagePlaced(Interp& in, int32_t objNum, const PdfObject& image, bool inlineImage,
                                const PdfObject* resources)
{
    PdfDoc& doc = d->doc;
    const GState& gs = in.gs;
    // Inline images may use short keys such as W for Width. The full key is tried first, and the
    // short one only for inline images.
    const auto entry = [&](const char* key, const char* abbreviation) {
        const PdfObject* v = image.get(key);
        return v || !inlineImage ? v : image.get(abbreviation);
    };
    const PdfObject* mask = resolved(doc, entry("ImageMask", "IM"));
    const bool stencil = mask && mask->kind == Bool && mask->boolValue;
    const int width = toInt32(numberOf(&doc, entry("Width", "W"), 0));
    const int height = toInt32(numberOf(&doc, entry("Height", "H"), 0));
    const int bits = stencil ? 1 : toInt32(numberOf(&doc, entry("BitsPerComponent", "BPC"), 0));
    const QTransform& m = gs.ctm;
    // An image fills the unit square, so the lengths of the transformed unit vectors are its
    // printed sides in points. Taking lengths rather than m11 and m22 keeps them right when the
    // image is rotated.
    const double sideX = std::hypot(m.m11(), m.m12());
    const double sideY = std::hypot(m.m21(), m.m22());
    const QRectF box = m.mapRect(QRectF(0, 0, 1, 1));
    // Written as !(side > 0) so that NaN is refused along with 0; the divisions below rely on
    // that.
    if (width <= 0 || height <= 0 || !(sideX > 0) || !(sideY > 0) || !printsAt(box, gs))
        return;

    Preflight::Image placed;
    placed.widthPx = width;
    placed.heightPx = height;
    // Pixels per inch: 600 pixels across 144 points, or 2 inches, give 300. Both axes are kept,
    // since an image may be stretched.
    placed.ppiX = width / (sideX / 72);
    placed.ppiY = height / (sideY / 72);
    placed.bitsPerComponent = bits;
    placed.bboxPt = within(box, gs);
    placed.inlineImage = inlineImage;
    placed.object = objNum;
    // A stencil mask paints in the fill colour, as vector artwork does.
    InkNote ink = gs.fillInk;
    if (stencil) {
        placed.colorSpace = QStringLiteral("ImageMask");
    } else {
        const PdfObject* space = entry("ColorSpace", "CS");
        const std::string filter = nameOf(doc, entry("Filter", "F"));
        ink = InkNote();
        // Without a ColorSpace entry the image counts as Other: JPX data may carry its own space,
        // which is not looked into here.
        ink.space = space ? d->spaceId(resolved(doc, space), resources) : kOtherSpace;
        placed.colorSpace = space ? d->spaces[size_t(ink.space)].name
                                  : QString::fromStdString(filter == "JPXDecode" ? "JPX" : "None");
    }
    if (d->images.size() < kMaxImagesListed)
        d->images.push_back(placed);
    else
        ++d->imagesOmitted;

    const double ppi = placed.ppi();
    // Images whose shorter side is at or below the limit are listed but not judged by resolution.
    // One-bit images have a threshold of their own and never rise above a warning.
    if (std::min(width, height) > kMinCheckedImageSide) {
        if (bits == 1) {
            if (ppi < kBitmapWarningPpi)
                d->lowWarning.add(placed.bboxPt, std::floor(ppi + 1e-6));
        } else if (ppi < kImageErrorPpi) {
            // The tiny addition before floor keeps a value such as 71.9999999, meant as 72 but off
            // by rounding, from being reported as 71.
            d->lowError.add(placed.bboxPt, std::floor(ppi + 1e-6));
        } else if (ppi < kImageWarningPpi) {
            d->lowWarning.add(placed.bboxPt, std::floor(ppi + 1e-6));
        }
    }
    d->noteColour(ink, placed.bboxPt, !stencil);
    d->noteTransparency(gs, placed.bboxPt, true, false);
    // noteTransparency has already counted this image if a mask is set in the graphics state; the
    // test keeps it from counting twice.
    if (!stencil && !(gs.transparency & kTransparentMask) && image.get("SMask"))
        d->softMasks.add(placed.bboxPt);
}

void PagePreflight::shadingPainted(Interp& in, const PdfObject* shading)
{
    const GState& gs = in.gs;
    if (!shading || shading->kind != Dict)
        return;
    // sh paints the whole clip, as far as the shading reaches.
    const QRectF own = boxOf(numberArray(&d->doc, shading->get("BBox")));
    // The BBox is in the shading's own coordinates and needs the transform, while the clip box is
    // already in page points. attach has set a clip box, so there is one to fall back on.
    QRectF box = own.isNull() ? gs.clipBox : gs.ctm.mapRect(own);
    if (!printsAt(box, gs))
        return;
    box = within(box, gs);
    InkNote ink;
    ink.space = d->spaceId(shading->get("ColorSpace"), nullptr);
    d->noteColour(ink, box, false);
    d->noteTransparency(gs, box, true, false);
}

// Checks shown text and moves the text matrix past it, so that the next string gets its box in the
// right place. The operand is a string, or an array of strings mixed with position adjustments.
void PagePreflight::textShown(Interp& in, const PdfObject* operand)
{
    const GState& gs = in.gs;
    // Modes 3 and 7 neither fill nor stroke the glyphs.
    if (gs.textRender == 3 || gs.textRender == 7)
        return;
    // An index outside the list, such as the -1 from fontSet, gives no font. The pointer stays
    // good because nothing below adds to fonts.
    FontInfo* font = gs.font >= 0 && size_t(gs.font) < d->fonts.size() ? &d->fonts[size_t(gs.font)] : nullptr;
    // Where the text stands, roughly: glyphs are taken as half an em wide,
    // since the font's widths are not read.
    double glyphs = 0;
    double adjust = 0;
    if (operand && operand->kind == String) {
        glyphs = double(operand->text.size());
    } else if (operand && operand->kind == Array) {
        for (const PdfObject& item : operand->items) {
            if (item.kind == String)
                glyphs += double(item.text.size());
            else if (item.kind == Number)
                adjust += item.number;
        }
    }
    if (font && font->twoByte)
        glyphs /= 2;
    const double size = std::fabs(gs.fontSize);
    // Adjustments are thousandths of an em and pull the text back, hence the minus. Ten one-byte
    // characters at size 12 with a horizontalScale of 1 advance 10 * 0.5 * 12 = 60. A result that
    // is not finite becomes 0, since it would spoil the matrix for all later text.
    double advance = (glyphs * 0.5 - adjust / 1000) * size * gs.horizontalScale;
    if (!std::isfinite(advance))
        advance = 0;
    // From 0.2 em below the baseline to 0.8 em above it; min and max keep the box the right way
    // round when the advance is negative.
    const QRectF textBox(QPointF(std::min(0.0, advance), -0.2 * size), QPointF(std::max(0.0, advance), 0.8 * size));
    const QRectF box = (in.textMatrix * gs.ctm).mapRect(textBox);
    // The shift stands on the left so that it happens in text space and follows rotated or scaled
    // text. It comes before the clip test because clipped text moves what follows just the same.
    in.textMatrix = QTransform::fromTranslate(advance, 0) * in.textMatrix;
    if (!printsAt(box, gs))
        return;
    const QRectF shown = within(box, gs);
    const int mode = gs.textRender;
    // Mode 0 fills, 1 strokes and 2 does both; 4 to 6 repeat these and also add to the clip.
    const bool fills = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    const bool strokes = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    if (font) {
        font->used = true;
        font->uses.add(shown, 0, font->name);
    }
    if (fills)
        d->noteColour(gs.fillInk, shown, false);
    if (strokes)
        d->noteColour(gs.strokeInk, shown, false);
    if ((fills && gs.overprintFill && gs.fillInk.white) || (strokes && gs.overprintStroke && gs.strokeInk.white))
        d->whiteText.add(shown);
    d->noteTransparency(gs, shown, fills, strokes);
}

// Tracks overprint and transparency in the graphics state, where saving and restoring the state
// carries them along. Entries the dictionary lacks leave their settings alone, apart from the
// default for op.
void PagePreflight::extGStateSet(Interp& in, const PdfObject& dict)
{
    PdfDoc& doc = d->doc;
    GState& gs = in.gs;
    const PdfObject* strokeOp = resolved(doc, dict.get("OP"));
    const PdfObject* fillOp = resolved(doc, dict.get("op"));
    if (strokeOp && strokeOp->kind == Bool) {
        gs.overprintStroke = strokeOp->boolValue;
        // op defaults to OP when only OP is given.
        if (!fillOp)
            gs.overprintFill = strokeOp->boolValue;
    }
    if (fillOp && fillOp->kind == Bool)
        gs.overprintFill = fillOp->boolValue;
    if (const PdfObject* smask = resolved(doc, dict.get("SMask"))) {
        const bool none = smask->kind == Name && smask->text == "None";
        // None clears the mask flag and any other value sets it, without touching the blend flag
        // beside it.
        gs.transparency = uint8_t(none ? gs.transparency & ~kTransparentMask : gs.transparency | kTransparentMask);
    }
    if (const PdfObject* bm = resolved(doc, dict.get("BM"))) {
        // BM may be a list of modes, of which the first decides here.
        const PdfObject* first = bm->kind == Array && !bm->items.empty() ? resolved(doc, &bm->items[0]) : bm;
        const bool normal = first && first->kind == Name && (first->text == "Normal" || first->text == "Compatible");
        gs.transparency = uint8_t(normal ? gs.transparency & ~kTransparentBlend : gs.transparency | kTransparentBlend);
    }
}

// Counts a Form that is a transparency group, once for each time it is entered with some of the
// clip left open; a clip narrowed to nothing means the group cannot show.
void PagePreflight::formEntered(Interp& in, const PdfObject& form)
{
    const PdfObject* group = resolved(d->doc, form.get("Group"));
    if (!group || group->kind != Dict || nameOf(d->doc, group->get("S")) != "Transparency")
        return;
    // The Form's BBox is already part of the clip.
    if (printsAt(in.gs.clipBox, in.gs))
        d->groups.add(in.gs.clipBox);
}

// Records content switched off by a layer. oc is either the layer itself or a membership
// dictionary whose OCGs entry names one layer or several, and each of them gets the use.
void PagePreflight::hiddenContent(Interp& in, const PdfObject* oc)
{
    PdfDoc& doc = d->doc;
    std::vector<QString> names;
    const PdfObject* dict = resolved(doc, oc);
    if (dict && dict->kind == Dict) {
        const PdfObject* groups = resolved(doc, dict->get("OCGs"));
        const auto addName = [&](const PdfObject* group) {
            const PdfObject* g = resolved(doc, group);
            const PdfObject* name = g && g->kind == Dict ? resolved(doc, g->get("Name")) : nullptr;
            if (name && name->kind == String)
                names.push_back(pdfText(name->text));
        };
        if (!groups)
            addName(dict);
        else if (groups->kind == Array)
            for (const PdfObject& g : groups->items)
                addName(&g);
        else
            addName(groups);
    }
    // Content hidden without a readable name is filed under an empty one, which finishFindings
    // replaces by a placeholder.
    if (names.empty())
        names.push_back(QString());
    const QRectF box = in.currentPath.isEmpty() ? QRectF() : in.gs.ctm.mapRect(in.currentPath.controlPointRect());
    for (const QString& name : names) {
        auto it = std::find_if(d->layers.begin(), d->layers.end(), [&](const LayerTally& l) { return l.name == name; });
        if (it == d->layers.end()) {
            // When the list is full only new names are passed over; layers already listed keep
            // counting, hence continue rather than break.
            if (d->layers.size() >= kMaxFontsNoted)
                continue;
            d->layers.push_back({name, {}});
            it = d->layers.end() - 1;
        }
        it->uses.add(box, 0, name);
    }
}

namespace {

// Takes the items out of the tally but leaves its count and extremes, so a tally can fill one
// finding only. count may be larger than the number of items.
Finding finding(const char* kind, Severity severity, const QString& text, Tally& tally, const char* valueKey = "")
{
    Finding f;
    f.kind = QString::fromLatin1(kind);
    f.severity = severity;
    f.text = text;
    f.count = tally.count;
    f.items = std::move(tally.items);
    f.valueKey = QString::fromLatin1(valueKey);
    return f;
}

// Several tallies under one finding, their items together.
Finding merged(const char* kind, Severity severity, const QString& text, std::initializer_list<Tally*> tallies)
{
    // Adds up counts in full but items only to the cap, earlier tallies first. least and most are
    // not carried over, so the text of a merged finding must not use them.
    Tally all;
    for (Tally* t : tallies) {
        all.count += t->count;
        for (Item& item : t->items) {
            if (all.items.size() < kMaxItemsPerFinding)
                all.items.push_back(std::move(item));
        }
    }
    return finding(kind, severity, text, all);
}

QString joined(const QStringList& parts)
{
    return parts.join(QStringLiteral("，"));
}

} // namespace

// Turns the tallies into findings and empties their items on the way, so it can run once. A tally
// that was never added to raises nothing.
void PagePreflight::State::finishFindings(Preflight::Report& report, const PageBoxes& boxes)
{
    std::vector<Finding>& out = report.findings;
    if (lowError.count > 0)
        out.push_back(finding("image-resolution", Severity::Error,
                              QStringLiteral("%1 张图片分辨率低于 %2 ppi（最低 %3 ppi），印出来会发虚、有马赛克")
                                  .arg(lowError.count)
                                  .arg(kImageErrorPpi)
                                  .arg(lowError.least),
                              lowError, "ppi"));
    if (lowWarning.count > 0)
        out.push_back(finding("image-resolution", Severity::Warning,
                              QStringLiteral("%1 张图片分辨率偏低：低于 %2 ppi，1 位图低于 %3 ppi（最低 %4 ppi）")
                                  .arg(lowWarning.count)
                                  .arg(kImageWarningPpi)
                                  .arg(kBitmapWarningPpi)
                                  .arg(lowWarning.least),
                              lowWarning, "ppi"));

    QStringList colour;
    if (rgbImages.count > 0)
        colour << QStringLiteral("RGB 图片 %1 个").arg(rgbImages.count);
    if (rgbVector.count > 0)
        colour << QStringLiteral("RGB 矢量 %1 处").arg(rgbVector.count);
    if (labImages.count > 0)
        colour << QStringLiteral("Lab 图片 %1 个").arg(labImages.count);
    if (labVector.count > 0)
        colour << QStringLiteral("Lab 矢量 %1 处").arg(labVector.count);
    if (!colour.isEmpty())
        out.push_back(merged("colour-space", Severity::Warning,
                             joined(colour) + QStringLiteral("。印刷用 CMYK，转换后颜色会变"),
                             {&rgbImages, &rgbVector, &labImages, &labVector}));

    if (!spotOrder.empty()) {
        report.spotColors = QStringList(spotOrder.begin(), spotOrder.end());
        // Pairs naming one ink twice, each reported once.
        std::map<QString, QString> firstByKey;
        for (const QString& spot : spotOrder) {
            // Each later spelling is paired with the first one: with spots A, B and C of one key,
            // the pairs are A and B, then A and C.
            const QString key = inkKey(spot);
            const auto [it, fresh] = firstByKey.emplace(key, spot);
            if (fresh)
                continue;
            Tally pair;
            for (const QString& name : {it->second, spot}) {
                // The items are copied here, not moved, because the total over all spots below
                // still needs them.
                for (const Item& item : spotUses[name].items)
                    if (pair.items.size() < kMaxItemsPerFinding)
                        pair.items.push_back(item);
                pair.count += spotUses[name].count;
            }
            out.push_back(finding("spot-colour", Severity::Warning,
                                  QStringLiteral("专色「%1」和「%2」是同一种油墨写了两次，会多出一块印版")
                                      .arg(it->second, spot),
                                  pair));
        }
        Tally all;
        for (const QString& spot : spotOrder) {
            Tally& t = spotUses[spot];
            all.count += t.count;
            for (Item& item : t.items)
                if (all.items.size() < kMaxItemsPerFinding)
                    all.items.push_back(std::move(item));
        }
        out.push_back(finding("spot-colour", Severity::Info,
                              QStringLiteral("专色 %1 个：%2（每个专色多出一块印版）")
                                  .arg(spotOrder.size())
                                  .arg(report.spotColors.join(QStringLiteral("、"))),
                              all));
    }

    for (FontInfo& font : fonts) {
        // fontSet notes fonts as they are selected; only those that showed text inside the clip
        // are reported.
        if (!font.used)
            continue;
        report.fonts.push_back({font.name, font.type, font.embedded});
        if (!font.embedded)
            out.push_back(finding("font-not-embedded", Severity::Error,
                                  QStringLiteral("字体没有嵌入：%1（%2 处文字），印刷机上会换成别的字体")
                                      .arg(font.name)
                                      .arg(font.uses.count),
                                  font.uses));
    }

    if (whiteText.count > 0)
        out.push_back(finding("white-overprint", Severity::Error,
                              QStringLiteral("白色文字设了叠印（%1 处）：印刷时会消失，屏幕上却看得见").arg(whiteText.count),
                              whiteText));
    if (whitePaths.count > 0)
        out.push_back(finding("white-overprint", Severity::Warning,
                              QStringLiteral("白色图形设了叠印（%1 处）：印刷时会消失，屏幕上却看得见").arg(whitePaths.count),
                              whitePaths));
    if (hairlines.count > 0)
        out.push_back(finding("hairline", Severity::Warning,
                              QStringLiteral("%1 条线细于 %2 pt，可能印不出来（最细 %3 pt%4）")
                                  .arg(hairlines.count)
                                  .arg(kHairlinePt)
                                  .arg(number(hairlines.least, 2))
                                  .arg(hairlines.least == 0 ? QStringLiteral("，即设备能画的最细线") : QString()),
                              hairlines, "widthPt"));
    if (ink.count > 0)
        out.push_back(finding("ink-total",
                              Severity::Warning,
                              QStringLiteral("%1 处 CMYK 总墨量超过 %2%（最高 %3%），容易蹭脏、不干。重叠的对象没有相加")
                                  .arg(ink.count)
                                  .arg(kMaxInkPercent)
                                  .arg(ink.most),
                              ink, "inkPercent"));

    if (boxes.trim.isNull()) {
        // A tally of one entry, so that the finding has a place to show: the box taken as the
        // finished size.
        Tally none;
        none.add(boxes.effectiveTrim);
        out.push_back(finding("bleed", Severity::Info,
                              QStringLiteral("没有 TrimBox（成品尺寸），出血量无从判断；按 CropBox 当成品尺寸"), none));
    } else {
        const QRectF& t = boxes.effectiveTrim;
        const QRectF& b = boxes.effectiveBleed;
        // The smallest of the four margins between trim and bleed decides. It is negative where
        // the bleed box ends inside the trim, so the text shows 0 at the least while the item
        // keeps the real value.
        const double least =
            std::min({t.left() - b.left(), b.right() - t.right(), t.top() - b.top(), b.bottom() - t.bottom()}) *
            kMmPerPoint;
        // The tolerance takes up rounding in the boxes: a margin of 8.5 points, for instance,
        // comes to 8.5 * 25.4 / 72 = 2.9986 mm.
        if (least < kMinBleedMm - kBleedToleranceMm) {
            Tally bleed;
            bleed.add(b, least);
            out.push_back(finding("bleed", Severity::Warning,
                                  QStringLiteral("出血不足 %1 mm：最小只有 %2 mm，裁切后边上可能露白")
                                      .arg(kMinBleedMm)
                                      .arg(number(std::max(0.0, least), 1)),
                                  bleed, "bleedMm"));
        }
    }

    QStringList transparency;
    if (softMasks.count > 0)
        transparency << QStringLiteral("软蒙版 %1 处").arg(softMasks.count);
    if (blends.count > 0)
        transparency << QStringLiteral("混合模式 %1 处").arg(blends.count);
    if (alphas.count > 0)
        transparency << QStringLiteral("不透明度低于 100% 的 %1 处").arg(alphas.count);
    if (groups.count > 0)
        transparency << QStringLiteral("透明组 %1 个").arg(groups.count);
    if (!transparency.isEmpty())
        out.push_back(merged("transparency", Severity::Info,
                             QStringLiteral("用到透明：") + joined(transparency) +
                                 QStringLiteral("。较老的输出流程会把它们拼合，请看清样"),
                             {&softMasks, &blends, &alphas, &groups}));

    for (LayerTally& layer : layers) {
        const QString name = layer.name.isEmpty() ? QStringLiteral("（无名）") : layer.name;
        out.push_back(finding("hidden-layer", Severity::Info,
                              QStringLiteral("图层「%1」不会打印（%2 处内容）").arg(name).arg(layer.uses.count),
                              layer.uses));
    }
}

// Builds the report from the raw page boxes, the findings and the image list, which it moves out,
// so call it once after the content has run. complete is the caller's word on whether the run
// reached the end; it is passed on and changes no finding.
Preflight::Report PagePreflight::finish(const PdfObject* page, bool complete)
{
    Preflight::Report report;
    report.complete = complete;
    const PageBoxes boxes = readPageBoxes(d->doc, page);
    report.media = boxes.media;
    report.crop = boxes.crop;
    report.trim = boxes.trim;
    report.bleed = boxes.bleed;
    d->finishFindings(report, boxes);
    report.images = std::move(d->images);
    report.imagesOmitted = d->imagesOmitted;
    return report;
}

} // namespace LpPdf
