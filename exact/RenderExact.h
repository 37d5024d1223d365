#pragma once

#include "app/RenderResult.h"

#include <string>

// Renders one page through the system PDF component. Safe to call from
// several threads at once; never throws.
RenderResult renderExact(const std::wstring& path, int pageIndex, int pixels);
