#include "ui/RenderChoice.h"

#include "exact/RenderExact.h"
#include "render/RenderFast.h"

namespace Lp {

RenderResult renderFastOrExact(const std::wstring& path, int page, int pixels, bool exact, const CancelCheck& cancelled)
{
    return exact ? renderExact(path, page, pixels, cancelled) : LpPdf::renderFast(path, page, pixels);
}

} // namespace Lp
