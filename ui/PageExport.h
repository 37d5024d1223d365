#pragma once
// Saving and copying the page image on display.

#include <QString>

class QPixmap;

namespace Lp {

class MainWin;

// Where a shown page is saved by default: beside the file, named after it,
// the page, the mode and the pixels ("海报_第1页_快速_2000.png").
QString exportPath(const QString& file, int page, bool exact, int pixels);

// Writes the image as PNG with the resolution at which it prints at the
// page's width (in points; none when not above 0); false when the file
// cannot be written.
bool savePreview(const QPixmap& image, double pageWidthPt, const QString& path);

// Both do nothing while no image is shown.
void saveShownPage(MainWin& win);
void copyShownPage(MainWin& win);

} // namespace Lp
