#pragma once
// Shadings and shading patterns, shown as one flat colour.

#include "pdf/PdfDoc.h"

#include <QColor>
#include <vector>

namespace LpPdf {

// The flat colour of a shading dictionary; grey 160 when it cannot be worked out.
QColor shadingColor(PdfDoc* doc, const PdfObject* shading);
// The colour of scn/SCN under a Pattern space.
QColor patternColor(PdfDoc* doc, const std::vector<PdfObject>& operands, const PdfObject* resources);

} // namespace LpPdf
