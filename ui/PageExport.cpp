/*
 * Saves the page image on display as a PNG, or puts it on the clipboard. For a save, the window's
 * file, page, mode and pixels make up the proposed path, the user picks the final one in a dialog,
 * and the image is written with a print resolution worked out from the page's width. Both entry
 * points read the view's pixmap and leave quietly when it is null.
 */
#include "ui/PageExport.h"

#include "ui/ImageView.h"
#include "ui/MainWin.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QImage>
#include <QPixmap>

#include <cmath>

namespace Lp {

namespace {

const QString saveCaption = QStringLiteral("保存预览图");

} // namespace

QString exportPath(const QString& file, int page, bool exact, int pixels)
{
    const QFileInfo info(file);
    // The page index counts from 0 and the name from 1. Only the last suffix is dropped, so
    // "a.b.ai" gives "a.b".
    const QString name = QStringLiteral("%1_第%2页_%3_%4.png")
                             .arg(info.completeBaseName())
                             .arg(page + 1)
                             .arg(exact ? QStringLiteral("精确") : QStringLiteral("快速"))
                             .arg(pixels);
    return QDir(info.absolutePath()).filePath(name);
}

bool savePreview(const QPixmap& image, double pageWidthPt, const QString& path)
{
    if (image.isNull())
        return false;
    QImage page = image.toImage();
    // Points to metres, at 72 points and 0.0254 m to the inch: 595 pt is about 0.2099 m, so 2000
    // pixels across give 9528 dots per metre, about 242 dpi.
    const double pageWidthMetres = pageWidthPt / 72 * 0.0254;
    if (pageWidthMetres > 0 && std::isfinite(pageWidthMetres)) {
        const int dotsPerMetre = int(std::lround(page.width() / pageWidthMetres));
        page.setDotsPerMeterX(dotsPerMetre);
        page.setDotsPerMeterY(dotsPerMetre);
    }
    // The format is named, so a path ending in another suffix still gets PNG data.
    return page.save(path, "PNG");
}

void saveShownPage(MainWin& win)
{
    if (win.view->pixmap.isNull())
        return;
    // Taken now: a render finishing while the dialog is open replaces the view's image.
    const QPixmap image = win.view->pixmap;
    // Read before the dialog too, so that the width belongs to the same page as the image.
    const double pageWidthPt = win.shownPageWidthPt;
    QString path = QFileDialog::getSaveFileName(&win, saveCaption,
                                                exportPath(win.currentFile, win.shownPage, win.shownExact, win.shownPixels),
                                                QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    if (!savePreview(image, pageWidthPt, path))
        QMessageBox::warning(&win, saveCaption,
                             QStringLiteral("图片没能保存到「%1」。\n请换一个文件夹或文件名再试。")
                                 .arg(QDir::toNativeSeparators(path)));
}

void copyShownPage(MainWin& win)
{
    if (win.view->pixmap.isNull())
        return;
    QApplication::clipboard()->setImage(win.view->pixmap.toImage());
}

} // namespace Lp
