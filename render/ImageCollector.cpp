#include "render/ImageCollector.h"

#include <algorithm>
#include <cmath>

namespace LpPdf {

void ImageCollector::imagePlaced(int32_t objNum, const QTransform& device)
{
    // The image fills the unit square: its sides are the images of the unit vectors.
    const double sx = std::sqrt(device.m11() * device.m11() + device.m12() * device.m12());
    const double sy = std::sqrt(device.m21() * device.m21() + device.m22() * device.m22());
    const size_t seen = sizes_.size();
    auto [it, first] = sizes_.try_emplace(objNum);
    ImgSize& size = it->second;
    if (first)
        size.firstUse = seen;
    size.width = std::max(size.width, sx);
    size.height = std::max(size.height, sy);
}

} // namespace LpPdf
