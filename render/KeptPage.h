#pragma once
// What the window keeps of the page it shows: the file's page opened and
// read, and the fast render's record of it, so that another size or an
// enlarged part is painted without reading the file again.

#include "render/RenderFast.h"
#include "result/RenderResult.h"

#include <QImage>
#include <QPointF>
#include <QSize>

#include <memory>
#include <string>

namespace LpPdf {

class KeptPage;

// renderFastWithPreflight, with the page kept in result.kept.
RenderResult renderFastKept(const std::wstring& path, int pageIndex, int pixels,
                            const StopCheck& cancelled = StopCheck());

// The kept page at another size, the same picture renderFastKept would give:
// its content and objects are not read again, only its images, at their new
// size. A file changed on disk since (its size differs) is read afresh.
RenderResult repaintKept(const std::shared_ptr<const KeptPage>& page, int pixels,
                         const StopCheck& cancelled = StopCheck());

// Part of the kept page enlarged from its record: pixel p of the kept
// picture lands on (p - origin) * scale of a white raster of size. Null when
// the page kept no record (it was painted straight) or painting was stopped.
QImage paintKeptView(const KeptPage& page, double scale, QPointF origin, QSize size,
                     const StopCheck& cancelled = StopCheck());

// True when page is the given page of the file at path.
bool keptPageShows(const KeptPage& page, const std::wstring& path, int pageIndex);

} // namespace LpPdf
