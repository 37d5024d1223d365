// Compares page 1 of each file, rendered fast, with Illustrator's thumbnail
// from its XMP metadata, one line per file:
//
//   NAME thumb=WxH textOnly=0|1 similarity=S verdict=same|differs
//   NAME thumb=none verdict=no-thumbnail        (render-failed likewise)
//
// Usage: thumbcheck [--pixels N] [--threshold T] [--save DIR] [--cross] FILE...
// --threshold overrides the built-in minimum similarity, so a new value can
// be tried on a folder before the constant changes; --save writes each
// thumbnail and the page scaled to its size as PNG for a look by eye;
// --cross also compares every page with every other file's thumbnail (in
// that file's region), the scores of pages that really differ, and counts
// how many of those pairs the threshold would let through.

#include "render/RenderFast.h"
#include "render/Thumbnail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    int pixels = 2000;
    double threshold = LpPdf::kThumbnailMinSimilarity;
    QString saveDir;
    bool cross = false;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--pixels") && i + 1 < args.size())
            pixels = args[++i].toInt();
        else if (args[i] == QLatin1String("--threshold") && i + 1 < args.size())
            threshold = args[++i].toDouble();
        else if (args[i] == QLatin1String("--save") && i + 1 < args.size())
            saveDir = args[++i];
        else if (args[i] == QLatin1String("--cross"))
            cross = true;
        else
            files << args[i];
    }
    if (files.isEmpty() || pixels <= 0) {
        std::fprintf(stderr, "usage: thumbcheck [--pixels N] [--threshold T] [--save DIR] FILE...\n");
        return 2;
    }
    int same = 0, differs = 0, without = 0, other = 0;
    // Pages and thumbnails of the files that could be compared, for --cross.
    std::vector<RenderResult> pages;
    std::vector<LpPdf::Thumbnail> thumbs;
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        const LpPdf::Thumbnail found = LpPdf::readThumbnail(path.toStdWString());
        const QImage& thumb = found.image;
        if (thumb.isNull()) {
            std::printf("%s thumb=none verdict=no-thumbnail\n", qPrintable(name));
            ++without;
            continue;
        }
        const RenderResult page = LpPdf::renderFast(path.toStdWString(), 0, pixels);
        if (!page.ok) {
            std::printf("%s thumb=%dx%d verdict=render-failed\n", qPrintable(name), thumb.width(), thumb.height());
            ++other;
            continue;
        }
        const double similarity = LpPdf::thumbnailSimilarity(page.image, page.textOnly, found, page.textCount > 0);
        const QRectF& r = found.region;
        const QString region = r.isEmpty() ? QStringLiteral("none")
                                           : QStringLiteral("%1,%2,%3,%4")
                                                 .arg(r.x(), 0, 'f', 3)
                                                 .arg(r.y(), 0, 'f', 3)
                                                 .arg(r.width(), 0, 'f', 3)
                                                 .arg(r.height(), 0, 'f', 3);
        if (similarity < 0) {
            std::printf("%s thumb=%dx%d region=none textOnly=%d similarity=- verdict=not-comparable\n",
                        qPrintable(name), thumb.width(), thumb.height(), page.textOnly ? 1 : 0);
            ++other;
            continue;
        }
        const bool differ = similarity < threshold;
        (differ ? differs : same)++;
        if (cross && !page.textOnly) {
            pages.push_back(page);
            thumbs.push_back(found);
        }
        std::printf("%s thumb=%dx%d region=%s textOnly=%d similarity=%.3f verdict=%s\n", qPrintable(name),
                    thumb.width(), thumb.height(), qPrintable(region), page.textOnly ? 1 : 0, similarity,
                    differ ? "differs" : "same");
        if (!saveDir.isEmpty()) {
            QDir().mkpath(saveDir);
            thumb.save(QDir(saveDir).filePath(name + ".thumb.png"));
            page.image.scaled(thumb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .save(QDir(saveDir).filePath(name + ".page.png"));
        }
    }
    if (cross) {
        std::vector<double> scores;
        for (size_t p = 0; p < pages.size(); ++p)
            for (size_t t = 0; t < thumbs.size(); ++t)
                if (p != t)
                    scores.push_back(LpPdf::thumbnailSimilarity(pages[p].image, false, thumbs[t]));
        std::sort(scores.begin(), scores.end());
        const auto missed = std::count_if(scores.begin(), scores.end(), [&](double s) { return s >= threshold; });
        const auto at = [&](double q) { return scores.empty() ? -1.0 : scores[size_t(q * (scores.size() - 1))]; };
        std::printf("# cross pairs=%zu passed-as-same=%ld min=%.3f p50=%.3f p90=%.3f p95=%.3f p99=%.3f max=%.3f\n",
                    scores.size(), long(missed), at(0), at(0.5), at(0.9), at(0.95), at(0.99), at(1));
    }
    std::printf("# threshold=%.3f pixels=%d same=%d differs=%d no-thumbnail=%d other=%d\n", threshold, pixels, same,
                differs, without, other);
    return 0;
}
