#include "paint/Shading.h"

#include "paint/ColorSpace.h"
#include "paint/Function.h"

namespace LpPdf {

namespace {

// Gradients are not drawn; what cannot be given its flat colour (tiling
// patterns, mesh shadings without a function, broken entries) shows this grey.
const QColor kUnknownGrey(160, 160, 160, 255);
// Outputs a shading's function writes into: one per colour component.
constexpr int kShadingOutputs = kMaxColorComponents;

} // namespace

QColor shadingColor(PdfDoc* doc, const PdfObject* shading)
{
    const PdfObject* dict = resolveObject(doc, shading);
    if (!dict || dict->kind != Dict)
        return kUnknownGrey;
    const CSPtr cs = makeColorSpace(doc, dict->get("ColorSpace"), nullptr, 0);
    const FuncPtr f = makeFunction(doc, dict->get("Function"), 0);
    if (!f)
        return kUnknownGrey;
    double t = 0.5;
    const std::vector<double> domain = numberArray(doc, dict->get("Domain"));
    if (domain.size() >= 2)
        t = (domain[0] + domain[1]) / 2;
    const double inputs[2] = {t, t};
    double outputs[kShadingOutputs] = {};
    evalFunction(*f, inputs, 1, outputs, kShadingOutputs);
    return toColor(*cs, outputs);
}

QColor patternColor(PdfDoc* doc, const std::vector<PdfObject>& operands, const PdfObject* resources)
{
    if (operands.empty() || operands.back().kind != Name)
        return kUnknownGrey;
    const PdfObject* pattern = resolveObject(doc, namedResource(doc, resources, "Pattern", operands.back().text));
    if (!pattern || pattern->kind != Dict)
        return kUnknownGrey;
    if (numberOf(doc, pattern->get("PatternType"), 1) != 2)
        return kUnknownGrey;
    return shadingColor(doc, pattern->get("Shading"));
}

} // namespace LpPdf
