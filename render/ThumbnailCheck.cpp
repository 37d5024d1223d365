/*
 * Stores the file's embedded preview in a finished render and scores their agreement.
 */
#include "render/ThumbnailCheck.h"

#include "render/Thumbnail.h"

namespace LpPdf {

void addThumbnail(RenderResult& result, const std::wstring& path, int page, bool textDrawn)
{
    if (!result.ok)
        return;
    const Thumbnail found = readThumbnail(path);
    result.thumbnail = found.image;
    // Pages count from 0, so later ones keep whatever similarity the result already held.
    if (page == 0)
        result.thumbnailSimilarity =
            thumbnailSimilarity(result.image, result.textOnly, found, !textDrawn && result.textCount > 0);
}

} // namespace LpPdf
