#pragma once
// What the fast reader can tell about a page without painting it: the
// window runs this beside an exact render, so the diagnoses of the fast mode
// hold in both modes.

#include "result/Preflight.h"

#include <QString>

#include <memory>
#include <string>

namespace LpPdf {

struct PageDiagnosis {
    // The fast reader's explanation when it opened the file but cannot read
    // the page (no PDF part, damaged cross-reference data, encrypted); empty
    // otherwise.
    QString error;
    int imageCount = 0;
    int textCount = 0;
    // The page shows text and would paint nothing else.
    bool textOnly = false;
    // Illustrator wrote the file (see madeByIllustrator).
    bool fromIllustrator = false;
    // The page's preflight, gathered in the same pass; null when the page
    // could not be read.
    std::shared_ptr<const Preflight::Report> preflight;
};

// Runs one pass over the page (pageIndex out of range: the first) that
// paints nothing and decodes no image: the counters and the preflight. Never
// throws.
PageDiagnosis diagnosePage(const std::wstring& path, int pageIndex);

} // namespace LpPdf
