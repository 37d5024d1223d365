/*
 * Builds CS records from PDF colour space objects and converts component values in those spaces to
 * QColor. makeColorSpace sends a name to fromName and an array to fromArray, whose builders call
 * it again for a base or alternate space, so a record can be a chain linked through base. toColor
 * follows that chain: Indexed and Separation values are first turned into components of the base,
 * then converted there. Input that is not understood becomes Gray instead of an error, which lets
 * the builders use a base without a null test.
 */
#include "paint/ColorSpace.h"

#include "paint/Function.h"
#include "paint/Pixel.h"
#include "paint/Shading.h"

#include <algorithm>
#include <cmath>

namespace LpPdf {

namespace {

// Spaces nest through Indexed bases and Separation/DeviceN alternates; real
// files use two levels at most. Deeper ones (a space that names itself
// included) become Gray.
constexpr int kMaxSpaceDepth = 8;
// A tint transform writes into this many outputs, enough for any alternate space.
constexpr int kTintOutputs = kMaxColorComponents;
// The data colour space signature in an ICC profile header (bytes 16 to 19).
constexpr size_t kIccSignatureAt = 16;

// Gives an opaque colour, unlike gray() further down, which gives a colour space.
QColor grey(int level) { return QColor(level, level, level, 255); }

// One channel of the CMYK approximation: a cubic in c, m, y, k, fitted to a
// press profile, so that k alone gives a dark grey rather than pure black.
struct CmykCubic {
    // Each row holds the terms led by one ink: cc for c squared, cm for c times m, c1 for c alone.
    // A product of two inks is listed once, under the earlier one.
    double cc, cm, cy, ck, c1;
    double mm, my, mk, m1;
    double yy, yk, y1;
    double kk, k1;
};

// The rows are red, green and blue. For k = 1 alone, red is 255 - 21.86 - 189.48 = 43.66, and the
// three channels round to 44, 46 and 53.
constexpr CmykCubic kCmykToRgb[3] = {
    {-4.387332384609988, 54.48615194189176, 18.82290502165302, 212.25662451639585, -285.2331026137004,
     1.7149763477362134, -5.6096736904047315, -17.873870861415444, -5.497006427196366,
     -2.5217340131683033, -21.248923337353073, 17.5119270841813,
     -21.86122147463605, -189.48180835922747},
    {8.841041422036149, 60.118027045597366, 6.871425592049007, 31.159100130055922, -79.2970844816548,
     -15.310361306967817, 17.575251261109482, 131.35250912493976, -190.9453302588951,
     4.444339102852739, 9.8632861493405, -24.86741582555878,
     -20.737325471181034, -187.80453709719578},
    {0.8842522430003296, 8.078677503112928, 30.89978309703729, -0.23883238689178934, -14.183576799673286,
     10.49593273432072, 63.02378494754052, 50.606957656360734, -112.23884253719248,
     0.03296041114873217, 115.60384449646641, -193.58209356861505,
     -22.33816807309886, -180.12613974708367},
};

int cmykChannel(const CmykCubic& p, double c, double m, double y, double k)
{
    // No ink at all leaves 255, white. Some ink mixes push the sum outside 0..255, hence the
    // limits below.
    const double v = 255 + c * (p.cc * c + p.cm * m + p.cy * y + p.ck * k + p.c1) +
                     m * (p.mm * m + p.my * y + p.mk * k + p.m1) + y * (p.yy * y + p.yk * k + p.y1) +
                     k * (p.kk * k + p.k1);
    // The negated test catches NaN as well as negative sums, neither of which may reach the cast
    // to int.
    if (!(v > 0))
        return 0;
    return static_cast<int>(std::round(std::min(v, 255.0)));
}

QColor cmykColor(const double* values)
{
    // The cubic is meant for inks from 0 to 1, so operands outside that range are limited before
    // its squares and products can magnify them.
    const double c = clamp01(values[0]), m = clamp01(values[1]), y = clamp01(values[2]), k = clamp01(values[3]);
    return QColor(cmykChannel(kCmykToRgb[0], c, m, y, k), cmykChannel(kCmykToRgb[1], c, m, y, k),
                  cmykChannel(kCmykToRgb[2], c, m, y, k), 255);
}

// Needs cs.base to be set and room for as many components as the base has, at most
// kMaxColorComponents. It is a template so that palettes of float and single colours of double
// share the same rounding and limits.
template <typename T>
void lookUpEntry(const CS& cs, double index, T* components)
{
    index = std::round(index);
    // The upper limit comes before the lower one, so a negative hival still ends at entry 0.
    if (index >= cs.hival)
        index = cs.hival;
    if (!(index >= 0))
        index = 0; // NaN counts as 0
    const int64_t i = static_cast<int64_t>(index);
    const int n = cs.base->components;
    for (int j = 0; j < n && j < kMaxColorComponents; ++j) {
        // Entries lie one after another, n bytes each: index 2.6 rounds to 3 and with an RGB base
        // reads bytes 9, 10 and 11. The 64-bit product cannot wrap for a large hival.
        const uint64_t p = uint64_t(i) * uint64_t(n) + uint64_t(j);
        components[j] = p < cs.lookup.size() ? static_cast<unsigned char>(cs.lookup[p]) / T(255) : T(0);
    }
    // Lab lightness runs to 100 and toColor divides it by 100 again, so a byte of 255 becomes 100
    // and then full white.
    if (cs.base->spaceKind == ColorKind::Lab)
        components[0] *= T(100);
}

QColor indexedColor(const CS& cs, const double* values)
{
    if (!cs.base)
        return QColor(0, 0, 0, 255);
    // Zeroed because the lookup fills only the base's components, while toColor expects the unused
    // entries to be zero.
    double components[kMaxColorComponents] = {};
    lookUpEntry(cs, values[0], components);
    return toColor(*cs.base, components);
}

QColor tintGrey(const CS& cs, const double* values)
{
    // The strongest colorant decides: tints 0.2 and 0.7 give k = 0.7 and a grey of level 0.3.
    // Starting from 0 leaves out negative and NaN tints, since neither compares greater.
    double k = 0;
    for (int j = 0; j < cs.components && j < kMaxColorComponents; ++j)
        if (values[j] > k)
            k = values[j];
    return grey(toByte(1 - k));
}

QColor separationColor(const CS& cs, const double* values)
{
    // Tested first: the None colorant leaves no mark, so the result is fully transparent whatever
    // the tint or the alternate space.
    if (cs.isNone)
        return QColor(0, 0, 0, 0);
    // All stands for every ink at once, so it is shown as a grey by strength and its transform is
    // not used. A transform that could not be built takes the same way.
    if (cs.isAll || !cs.tintTransform || !cs.base)
        return tintGrey(cs, values);
    // Components the function does not write stay 0 for the conversion in the alternate space.
    double outputs[kTintOutputs] = {};
    evalFunction(*cs.tintTransform, values, std::min(cs.components, kMaxColorComponents), outputs, kTintOutputs);
    return toColor(*cs.base, outputs);
}

CSPtr device(ColorKind kind, int components) { return makeDeviceSpace(kind, components); }
CSPtr gray() { return device(ColorKind::Gray, 1); }

bool isNameIn(const PdfObject* obj, const char* a, const char* b = nullptr, const char* c = nullptr)
{
    // References are not followed here, so callers pass an object that is already resolved; null
    // simply does not match.
    if (!obj || obj->kind != Name)
        return false;
    return obj->text == a || (b && obj->text == b) || (c && obj->text == c);
}

struct NamedSpace {
    const char* name;
    ColorKind kind;
    // 0 for Pattern, which has no numeric components of its own.
    int components;
};

// Device names and their abbreviations; calibrated spaces count as their
// device counterparts.
constexpr NamedSpace kSpaceNames[] = {
    {"DeviceGray", ColorKind::Gray, 1}, {"G", ColorKind::Gray, 1},    {"CalGray", ColorKind::Gray, 1},
    {"DeviceRGB", ColorKind::Rgb, 3},   {"RGB", ColorKind::Rgb, 3},    {"CalRGB", ColorKind::Rgb, 3},
    {"DeviceCMYK", ColorKind::Cmyk, 4}, {"CMYK", ColorKind::Cmyk, 4},  {"Pattern", ColorKind::Pattern, 0},
};

// Array families that take no parameters we read.
constexpr NamedSpace kSimpleFamilies[] = {
    {"CalGray", ColorKind::Gray, 1},      {"CalRGB", ColorKind::Rgb, 3},   {"Lab", ColorKind::Lab, 3},
    {"DeviceGray", ColorKind::Gray, 1},   {"DeviceRGB", ColorKind::Rgb, 3}, {"DeviceCMYK", ColorKind::Cmyk, 4},
    {"Pattern", ColorKind::Pattern, 0},
};

template <size_t N>
const NamedSpace* findName(const NamedSpace (&table)[N], const std::string& name)
{
    for (const NamedSpace& row : table)
        if (name == row.name)
            return &row;
    // Null means the name is not in this table, and the callers go on to their other choices.
    return nullptr;
}

CSPtr fromName(PdfDoc* doc, const std::string& name, const PdfObject* resources, int depth)
{
    // Built-in names win over a resource entry with the same name.
    if (const NamedSpace* row = findName(kSpaceNames, name))
        return device(row->kind, row->components);
    const PdfObject* entry = namedResource(doc, resources, "ColorSpace", name);
    if (!entry)
        return gray();
    // Passing no resources keeps a name found in the entry from being looked up in the same
    // dictionary again.
    return makeColorSpace(doc, entry, nullptr, depth + 1);
}

CSPtr iccBased(PdfDoc* doc, const PdfObject& array)
{
    // The caller has checked that there are two items. The profile's colour data is not applied:
    // the stream serves to choose a device space or Lab.
    const PdfObject* profile = resolveObject(doc, &array.items[1]);
    if (!profile || profile->kind != Dict)
        return device(ColorKind::Rgb, 3);
    // PANTONE swatches in Illustrator files use a Lab profile as their
    // alternate: its L a b numbers read as RGB would show white or pure red.
    std::string header;
    // Only the first 20 bytes are decoded, enough to hold the four signature bytes at 16. The size
    // test turns down streams that end earlier.
    if (doc && profile->isStream && doc->decodeStreamStart(*profile, kIccSignatureAt + 4, header) &&
        header.size() == kIccSignatureAt + 4 && header.compare(kIccSignatureAt, 4, "Lab ") == 0)
        return device(ColorKind::Lab, 3);
    // A missing N counts as 3. Values other than 1 and 4 also end as RGB, so N = 2 does too.
    const double n = numberOf(doc, profile->get("N"), 3);
    if (n == 1)
        return gray();
    if (n == 4)
        return device(ColorKind::Cmyk, 4);
    return device(ColorKind::Rgb, 3);
}

CSPtr indexed(PdfDoc* doc, const PdfObject& array, const PdfObject* resources, int depth)
{
    auto cs = std::make_shared<CS>();
    cs->spaceKind = ColorKind::Indexed;
    cs->components = 1;
    // Has to be built before the table is trimmed below, because its component count is the number
    // of bytes per entry.
    cs->base = makeColorSpace(doc, &array.items[1], resources, depth + 1);
    cs->hival = toInt32(numberOf(doc, &array.items[2], 0));
    const PdfObject* table = resolveObject(doc, &array.items[3]);
    if (table && table->kind == String) {
        cs->lookup = table->text;
    } else if (table && table->kind == Dict && table->isStream && doc) {
        // A failed inflate still leaves what it decoded; the entries it holds are usable.
        doc->decodeStream(*table, cs->lookup);
    }
    // Entries past hival are never read; a huge table need not be kept.
    const uint64_t readable = (uint64_t(std::max(cs->hival, 0)) + 1) * uint64_t(std::max(cs->base->components, 0));
    // With hival 255 and an RGB base, 256 * 3 = 768 bytes are kept. A negative hival counts as 0,
    // matching lookUpEntry, which then reads entry 0. A shorter table is left as it is.
    if (readable < cs->lookup.size()) {
        cs->lookup.resize(readable);
        cs->lookup.shrink_to_fit();
    }
    return cs;
}

CSPtr separation(PdfDoc* doc, const PdfObject& array, bool deviceN, const PdfObject* resources, int depth)
{
    auto cs = std::make_shared<CS>();
    cs->spaceKind = ColorKind::Separation;
    cs->components = 1;
    const PdfObject* names = resolveObject(doc, &array.items[1]);
    if (!deviceN) {
        cs->isNone = isNameIn(names, "None");
        cs->isAll = isNameIn(names, "All");
    } else if (names && names->kind == Array) {
        const size_t n = names->items.size();
        // Kept within 1..32 so that the tints fit the fixed arrays used in conversion; colorants
        // past the 32nd are ignored.
        cs->components = static_cast<int32_t>(std::clamp<size_t>(n, 1, kMaxColorComponents));
        // One real colorant is enough to make the space paint. The n > 0 test is needed because
        // all_of is true for an empty list.
        cs->isNone = n > 0 && std::all_of(names->items.begin(), names->items.end(), [&](const PdfObject& item) {
                         return isNameIn(resolveObject(doc, &item), "None");
                     });
    }
    // The alternate space, in whose components the tint transform gives its results.
    cs->base = makeColorSpace(doc, &array.items[2], resources, depth + 1);
    // May come back empty; separationColor then falls back to a grey. Depth starts at 0 because
    // functions have a nesting limit of their own.
    cs->tintTransform = makeFunction(doc, &array.items[3], 0);
    return cs;
}

CSPtr fromArray(PdfDoc* doc, const PdfObject& array, const PdfObject* resources, int depth)
{
    const size_t count = array.items.size();
    const PdfObject* first = count > 0 ? resolveObject(doc, &array.items[0]) : nullptr;
    const std::string family = first && first->kind == Name ? first->text : std::string();
    // The length tests here are what allow the builders to index array.items directly. A family
    // with too few items falls through to Gray.
    if (family == "ICCBased" && count >= 2)
        return iccBased(doc, array);
    // Comes before the table lookup, which also knows Pattern but would lose the space under it. A
    // Pattern array of one item still ends there.
    if (family == "Pattern" && count >= 2) {
        // An uncoloured pattern's colour is given in the space under it.
        auto cs = std::make_shared<CS>();
        cs->spaceKind = ColorKind::Pattern;
        cs->components = 0;
        cs->base = makeColorSpace(doc, &array.items[1], resources, depth + 1);
        return cs;
    }
    if (const NamedSpace* row = findName(kSimpleFamilies, family))
        return device(row->kind, row->components);
    if ((family == "Indexed" || family == "I") && count >= 4)
        return indexed(doc, array, resources, depth);
    if ((family == "Separation" || family == "DeviceN") && count >= 4)
        return separation(doc, array, family == "DeviceN", resources, depth);
    return gray();
}

} // namespace

CSPtr makeDeviceSpace(ColorKind kind, int components)
{
    auto cs = std::make_shared<CS>();
    cs->spaceKind = kind;
    cs->components = components;
    return cs;
}

CSPtr makeColorSpace(PdfDoc* doc, const PdfObject* object, const PdfObject* resources, int depth)
{
    const PdfObject* obj = resolveObject(doc, object);
    // Each nested space passes depth + 1, so levels 0 to 8 are built and a space that refers to
    // itself ends in Gray.
    if (!obj || depth > kMaxSpaceDepth)
        return gray();
    if (obj->kind == Name)
        return fromName(doc, obj->text, resources, depth);
    if (obj->kind == Array)
        return fromArray(doc, *obj, resources, depth);
    return gray();
}

// Recursion through base ends because makeColorSpace limits the length of the chain.
QColor toColor(const CS& cs, const double* values)
{
    switch (cs.spaceKind) {
    case ColorKind::Gray:
        return grey(toByte(values[0]));
    case ColorKind::Rgb:
        return QColor(toByte(values[0]), toByte(values[1]), toByte(values[2]), 255);
    case ColorKind::Cmyk:
        return cmykColor(values);
    case ColorKind::Lab:
        // Only the lightness is used, so L = 50 gives a middle grey whatever a and b are.
        return grey(toByte(values[0] / 100));
    case ColorKind::Indexed:
        return indexedColor(cs, values);
    case ColorKind::Separation:
        return separationColor(cs, values);
    case ColorKind::Pattern:
        // A pattern has no single colour. colorFromOperands handles Pattern spaces before it calls
        // here, so this grey serves direct calls and spaces based on a Pattern.
        return grey(160);
    }
    return QColor(0, 0, 0, 255);
}

QColor colorFromOperands(PdfDoc* doc, const CS& cs, const std::vector<PdfObject>& operands,
                         const PdfObject* resources)
{
    // Must come first: the loop below would skip the pattern's name operand and keep just the
    // numbers.
    if (cs.spaceKind == ColorKind::Pattern)
        return patternColor(doc, operands, resources);
    double values[kMaxColorComponents] = {};
    int filled = 0;
    for (const PdfObject& op : operands) {
        if (filled == kMaxColorComponents)
            break;
        // Operands that are not numbers take no slot, so the numbers stay adjacent from values[0]
        // on. Missing ones stay 0, and those past the 32nd are dropped.
        if (op.kind == Number)
            values[filled++] = op.number;
    }
    return toColor(cs, values);
}

void paletteEntry(const CS& cs, double index, double* components)
{
    // Without a base nothing is written, so the caller's array keeps what it held.
    if (cs.base)
        lookUpEntry(cs, index, components);
}

void paletteEntry(const CS& cs, double index, float* components)
{
    if (cs.base)
        lookUpEntry(cs, index, components);
}

} // namespace LpPdf
