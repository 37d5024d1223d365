#pragma once
// Shadings and shading patterns, shown as one flat colour.

#include "pdf/PdfDoc.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>
#include <vector>

namespace LpPdf {

// The flat colour of a shading dictionary; grey 160 when it cannot be worked out.
QColor shadingColor(PdfDoc* doc, const PdfObject* shading);
// Where a shading paints, in its own space: axial and radial shadings stop at
// their ends unless extended, a function shading covers its Domain, a mesh
// its triangles and patches (their outline polygons), and a BBox clips.
// bounds is the part of that space that can be seen; parts without end stop
// beyond it. asPattern: a shading pattern with a Background fills everything.
QPainterPath shadingArea(PdfDoc* doc, const PdfObject* shading, const QRectF& bounds, bool asPattern);
// The shading of the shading pattern that scn/SCN operands name, with the
// pattern's Matrix; null for tiling patterns and names not found.
const PdfObject* patternShading(PdfDoc* doc, const std::vector<PdfObject>& operands, const PdfObject* resources,
                               QTransform& matrix);
// The colour of scn/SCN under a Pattern space.
QColor patternColor(PdfDoc* doc, const std::vector<PdfObject>& operands, const PdfObject* resources);

} // namespace LpPdf
