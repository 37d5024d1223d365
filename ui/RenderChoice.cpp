#include "ui/RenderChoice.h"

#include "exact/RenderExact.h"
#include "render/RenderFast.h"

namespace Lp {

RenderResult renderFastOrExact(const std::wstring& path, int page, int pixels, bool exact, const CancelCheck& cancelled,
                               const std::wstring& password, bool withPreflight)
{
    if (!exact)
        return withPreflight ? LpPdf::renderFastWithPreflight(path, page, pixels, cancelled)
                             : LpPdf::renderFast(path, page, pixels, cancelled);
    // Our reader tells the component how large the page's images come out.
    return renderExact(path, page, pixels, cancelled,
                       [&](int asked) { return LpPdf::largestImagePlacement(path, page, asked); }, password);
}

} // namespace Lp
