#include "render/BandMemory.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace LpPdf {

namespace {

void release(void* address)
{
    VirtualFree(address, 0, MEM_RELEASE);
}

size_t pageBytes()
{
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return size_t(info.dwPageSize);
}

} // namespace

QImage untouchedRaster(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const size_t line = size_t(width) * 4;
    const size_t bytes = line * size_t(height);
    // Committed pages read as zero and join the working set only once written.
    void* address = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!address)
        return QImage();
    return QImage(static_cast<uchar*>(address), width, height, int(line),
                  QImage::Format_ARGB32_Premultiplied, release, address);
}

void releaseRows(QImage& raster, int firstRow, int endRow)
{
    if (firstRow < 0)
        firstRow = 0;
    if (endRow > raster.height())
        endRow = raster.height();
    if (endRow <= firstRow)
        return;
    const size_t page = pageBytes();
    const uintptr_t from = reinterpret_cast<uintptr_t>(raster.constScanLine(firstRow));
    const uintptr_t to = reinterpret_cast<uintptr_t>(raster.constScanLine(endRow - 1)) + size_t(raster.bytesPerLine());
    const uintptr_t first = (from + page - 1) / page * page;
    const uintptr_t last = to / page * page;
    // The pages' contents may be dropped; they stay committed.
    if (last > first)
        VirtualAlloc(reinterpret_cast<void*>(first), last - first, MEM_RESET, PAGE_READWRITE);
}

} // namespace LpPdf
