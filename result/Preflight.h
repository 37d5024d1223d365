#pragma once
// What an operator checks on a page before it goes to print: the facts the
// fast reader met on its way through the page, and the findings drawn from
// them. Made by the fast renderer, shown by the window, written as JSON by
// the preflight command. Boxes are in the page's own space: points, y upwards.

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

namespace Preflight {

enum class Severity { Error, Warning, Info };

// The words the report and the screen use for a severity.
inline QString severityKey(Severity s)
{
    switch (s) {
    case Severity::Error: return QStringLiteral("error");
    case Severity::Warning: return QStringLiteral("warning");
    default: return QStringLiteral("info");
    }
}
inline QString severityText(Severity s)
{
    switch (s) {
    case Severity::Error: return QStringLiteral("错误");
    case Severity::Warning: return QStringLiteral("警告");
    default: return QStringLiteral("提示");
    }
}

// One place a finding applies to. value is the figure that made it count
// (ppi, line width, ink percent), named by the finding's valueKey; label
// names what the place holds (a spot colour, a font, a layer).
struct Item {
    QRectF bboxPt;
    double value = 0;
    QString label;
};

struct Finding {
    QString kind;
    Severity severity = Severity::Info;
    QString text;
    // Every occurrence counts, even past the items kept.
    long long count = 0;
    std::vector<Item> items;
    // The JSON key of each item's value; empty when items carry none.
    QString valueKey;
};

struct Image {
    int widthPx = 0;
    int heightPx = 0;
    // Pixels per inch along the image's own two axes at the placed size.
    double ppiX = 0;
    double ppiY = 0;
    QString colorSpace;
    int bitsPerComponent = 0;
    QRectF bboxPt;
    bool inlineImage = false;
    // The image object's number; 0 for inline images and direct objects.
    int object = 0;
    double ppi() const { return ppiX < ppiY ? ppiX : ppiY; }
};

struct Font {
    QString name;
    QString type;
    bool embedded = false;
};

struct Report {
    QString file;
    int page = 0; // zero-based
    double pageWidthPt = 0;
    double pageHeightPt = 0;
    // The page's Rotate as quarter turns clockwise, 0 to 3: the picture of
    // the page is turned so, its boxes are not.
    int quarterTurns = 0;
    // Null rectangles for boxes the page does not give.
    QRectF media, crop, trim, bleed;
    std::vector<Image> images;
    // Placements past the list's bound: counted, not listed.
    long long imagesOmitted = 0;
    std::vector<Font> fonts;
    QStringList spotColors;
    std::vector<Finding> findings;
    // False when the page's content was not read to its end (a damaged
    // stream, or a limit of the renderer); the findings then cover only part.
    bool complete = true;

    int countOf(Severity s) const
    {
        int n = 0;
        for (const Finding& f : findings)
            n += f.severity == s ? 1 : 0;
        return n;
    }
};

} // namespace Preflight
