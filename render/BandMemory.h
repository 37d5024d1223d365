#pragma once
// Memory for the rasters the bands of a page paint into (all but the first,
// which paints into the page's own). Each band paints a raster of the whole
// page, so that every shape is laid out exactly as on the page in one piece,
// but only its own rows are kept: the rest is taken from the system
// untouched, and what painting reaches into it is given back.

#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace LpPdf {

// A white-less ARGB32 premultiplied raster of width x height whose pixels are
// not touched yet (they cost no memory until painted); null when the address
// space cannot be had.
QImage untouchedRaster(int width, int height);

// Gives back the memory of rows [firstRow, endRow) of a raster made by
// untouchedRaster; their pixels are undefined afterwards.
void releaseRows(QImage& raster, int firstRow, int endRow);

// The addresses [first, last) of the whole memory pages of pageBytes inside
// rows [firstRow, endRow) of raster: the pages at the ends hold other rows
// too. Empty (first == last) when there are none.
inline std::pair<uintptr_t, uintptr_t> pagesInRows(const QImage& raster, int firstRow, int endRow, size_t pageBytes)
{
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, raster.height());
    if (endRow <= firstRow)
        return {0, 0};
    const uintptr_t from = reinterpret_cast<uintptr_t>(raster.constScanLine(firstRow));
    const uintptr_t to = reinterpret_cast<uintptr_t>(raster.constScanLine(endRow - 1)) + size_t(raster.bytesPerLine());
    const uintptr_t first = (from + pageBytes - 1) / pageBytes * pageBytes;
    const uintptr_t last = to / pageBytes * pageBytes;
    return last > first ? std::make_pair(first, last) : std::make_pair(uintptr_t(0), uintptr_t(0));
}

} // namespace LpPdf
