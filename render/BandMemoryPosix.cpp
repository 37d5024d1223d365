#include "render/BandMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace LpPdf {

namespace {

struct Mapping {
    void* address;
    size_t bytes;
};

void unmap(void* info)
{
    auto* mapping = static_cast<Mapping*>(info);
    munmap(mapping->address, mapping->bytes);
    delete mapping;
}

size_t pageBytes()
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

} // namespace

QImage untouchedRaster(int width, int height)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const size_t line = size_t(width) * 4;
    const size_t bytes = line * size_t(height);
    // Anonymous pages read as zero and take memory only once written.
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return QImage();
    // Where huge pages are granted on request, a band's rows fault in a few
    // hundred times fewer pieces; where they are not, this does nothing.
    madvise(address, bytes, MADV_HUGEPAGE);
    auto* mapping = new Mapping{address, bytes};
    return QImage(static_cast<uchar*>(address), width, height, int(line),
                  QImage::Format_ARGB32_Premultiplied, unmap, mapping);
}

void releaseRows(QImage& raster, int firstRow, int endRow)
{
    const auto pages = pagesInRows(raster, firstRow, endRow, pageBytes());
    if (pages.second > pages.first)
        madvise(reinterpret_cast<void*>(pages.first), pages.second - pages.first, MADV_DONTNEED);
}

} // namespace LpPdf
