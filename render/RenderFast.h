#pragma once

#include "result/RenderResult.h"

#include <string>

namespace LpPdf {

// Renders one page with our own reader and rasteriser. Runs on the caller's
// thread (plus its own image threads, joined before it returns); never throws.
RenderResult renderFast(const std::wstring& path, int pageIndex, int pixels);

} // namespace LpPdf
