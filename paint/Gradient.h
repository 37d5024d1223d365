#pragma once
// Axial and radial shadings as real gradients. Elsewhere shadings are shown
// flat; inside an opacity mask the gradient decides what shows, so there the
// mask is drawn with these.

#include "pdf/PdfDoc.h"

#include <QBrush>
#include <QPainterPath>
#include <QRectF>

namespace LpPdf {

// The brush of an axial (type 2) or radial (type 3) shading in its own space
// and the area it paints: the whole of reach (the painted region, in the
// same space) on an extended side, only the shading's own extent on the
// others. False for other types and for entries that cannot be used.
bool makeGradient(PdfDoc* doc, const PdfObject* shading, const QRectF& reach, QBrush& brush, QPainterPath& area);

} // namespace LpPdf
