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
    const auto pages = pagesInRows(raster, firstRow, endRow, pageBytes());
    // The pages' contents may be dropped; they stay committed.
    if (pages.second > pages.first)
        VirtualAlloc(reinterpret_cast<void*>(pages.first), pages.second - pages.first, MEM_RESET, PAGE_READWRITE);
}

} // namespace LpPdf
