#pragma once
// The one place that turns the user's choice of renderer into a call: the
// window and the render command both go through it.

#include "result/RenderResult.h"

#include <functional>
#include <string>

namespace Lp {

// Asked by a long render now and then; true once a newer request has made
// its result useless.
using CancelCheck = std::function<bool()>;

// Renders one page with the fast or the exact renderer; either stops early
// and fails once cancelled says so. An empty check never cancels. The
// password opens an encrypted file in exact mode.
// withPreflight: a fast render gathers the page's preflight while it paints
// (result.preflight); an exact render has none of its own, the window takes
// it from the fast reader's diagnosis run beside it.
RenderResult renderFastOrExact(const std::wstring& path, int page, int pixels, bool exact,
                               const CancelCheck& cancelled = CancelCheck(),
                               const std::wstring& password = std::wstring(), bool withPreflight = false);

} // namespace Lp
