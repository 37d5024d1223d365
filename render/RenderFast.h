#pragma once

#include "result/RenderResult.h"

#include <string>

namespace LpPdf {

// Renders one page with our own reader and rasteriser. Runs on the caller's
// thread (plus its own image threads, joined before it returns); never throws.
RenderResult renderFast(const std::wstring& path, int pageIndex, int pixels);

// The largest area in pixels (width times height of its largest placement)
// at which the page, rendered with pixels on its longer side, draws one
// image, reading stream lengths as repairing readers do; 0 when it draws
// none or cannot be read. Never throws.
double largestImagePlacement(const std::wstring& path, int pageIndex, int pixels);

} // namespace LpPdf
