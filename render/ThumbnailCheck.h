#pragma once
// What the window asks about Illustrator's thumbnail, beside the two render
// entry points: the picture added to a finished render, and whether the page
// differs from it. Reading and comparing live in render/Thumbnail.h.

#include "result/RenderResult.h"

#include <string>

namespace LpPdf {

// Below this similarity the page and the thumbnail are taken to differ.
// Chosen on the real Illustrator files: those saved without PDF content and
// those whose PDF part differs from the artwork fall below it, ordinary
// files stay above.
constexpr double kThumbnailMinSimilarity = 0.55;

// Illustrator's picture rides along with every page; page 1 is compared
// with it in either mode (an exact render's textOnly comes from the fast
// reader's diagnosis). textDrawn: the render shows the page's text (exact
// mode), so the picture's text must be on it too. A failed render is left
// as it is. Safe on any thread.
void addThumbnail(RenderResult& result, const std::wstring& path, int page, bool textDrawn);

inline bool differsFromThumbnail(double similarity)
{
    return similarity >= 0 && similarity < kThumbnailMinSimilarity;
}

} // namespace LpPdf
