#pragma once
// Colour-space records: immutable once built, shared by pointer and read
// concurrently by image worker threads.

#include "pdf/PdfDoc.h"

#include <QColor>
#include <memory>
#include <string>
#include <vector>

namespace LpPdf {

struct Func;

// Colour components a space takes at most: PDF allows DeviceN spaces of 32
// colorants. Every array handed to toColor, evalFunction or a tint transform
// holds this many entries.
constexpr int kMaxColorComponents = 32;

enum class ColorKind : int32_t {
    Gray = 0,
    Rgb = 1,
    Cmyk = 2,
    Lab = 3,
    Indexed = 4,
    Separation = 5,
    Pattern = 6,
};

struct CS {
    ColorKind spaceKind = ColorKind::Gray;
    int32_t components = 1;
    std::shared_ptr<const CS> base;
    std::string lookup;
    int32_t hival = 0;
    std::shared_ptr<const Func> tintTransform;
    bool isNone = false;
    bool isAll = false;
};
using CSPtr = std::shared_ptr<const CS>;

CSPtr makeDeviceSpace(ColorKind kind, int components);
// Never empty: whatever cannot be understood gives Gray.
CSPtr makeColorSpace(PdfDoc* doc, const PdfObject* object, const PdfObject* resources, int depth);
// values holds kMaxColorComponents entries (the unused ones zero). Pure and re-entrant.
QColor toColor(const CS& cs, const double* values);
// The base-space components of an Indexed space's entry: index rounded and
// held to 0..hival, table bytes as 0..1 (L* as 0..100), bytes past the end of a
// short table as 0. Writes min(base components, kMaxColorComponents) values;
// the float form fills image palettes, the double form single colours.
void paletteEntry(const CS& cs, double index, double* components);
void paletteEntry(const CS& cs, double index, float* components);

// The colour that sc/scn/SC/SCN/g/rg/k and friends set, given the space in force
// and the operator's operands (content order). Pattern spaces go through patternColor.
QColor colorFromOperands(PdfDoc* doc, const CS& cs, const std::vector<PdfObject>& operands,
                         const PdfObject* resources);

} // namespace LpPdf
