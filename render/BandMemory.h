#pragma once
// Memory for the rasters the bands of a page paint into. Each band paints a
// raster of the whole page, so that every shape is laid out exactly as on
// the page in one piece, but only its own rows are kept: the rest is taken
// from the system untouched, and what painting reaches into it is given back.

#include <QImage>

namespace LpPdf {

// A white-less ARGB32 premultiplied raster of width x height whose pixels are
// not touched yet (they cost no memory until painted); null when the address
// space cannot be had.
QImage untouchedRaster(int width, int height);

// Gives back the memory of rows [firstRow, endRow) of a raster made by
// untouchedRaster; their pixels are undefined afterwards.
void releaseRows(QImage& raster, int firstRow, int endRow);

} // namespace LpPdf
