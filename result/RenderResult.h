#pragma once
// The outcome of one page render, shared by both renderers, the render
// command and the window.

#include "result/Preflight.h"

#include <QImage>
#include <QString>

#include <memory>

namespace LpPdf {
class KeptPage;
}

struct RenderResult {
    bool ok = false;
    QString error;
    QString note;
    int pageCount = 0;
    double pageWidthPt = 0;
    double pageHeightPt = 0;
    QImage image;
    int imageCount = 0;
    int textCount = 0;
    bool textOnly = false;
    // Beyond the render report, which writes none of these: Illustrator's own
    // picture of the artwork from the file's XMP metadata (null when it has
    // none), and how well a fast render of page 1 agrees with it (negative
    // when not compared). The window fills them beside the render.
    QImage thumbnail;
    double thumbnailSimilarity = -1;
    // Illustrator wrote the file, so a text-only page means it was saved
    // without PDF content (filled by the fast renderer).
    bool fromIllustrator = false;
    // The file opens only with a password, and none or a wrong one was given.
    bool needsPassword = false;
    // The page's preflight, when the caller asked for one (null otherwise).
    std::shared_ptr<const Preflight::Report> preflight;
    // The page kept opened and recorded for painting it again (a fast
    // render for the window); null otherwise.
    std::shared_ptr<const LpPdf::KeptPage> kept;
};
