#include "ui/PathLabel.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace Lp {

namespace {

// Enough for the drive or first folder, the ellipsis and the file name's end,
// so even a squeezed label says which file it is.
constexpr int minimumCharacters = 12;

} // namespace

PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextFormat(Qt::PlainText);
}

void PathLabel::setPath(const QString& path)
{
    fullPath = path;
    setToolTip(path);
    refresh();
    updateGeometry();
}

QSize PathLabel::sizeHint() const
{
    // The whole path is wanted where there is room, but the layout may give less.
    const QSize hint = QLabel::minimumSizeHint();
    return QSize(fontMetrics().horizontalAdvance(fullPath) + contentsMargins().left() + contentsMargins().right(),
                 hint.height());
}

QSize PathLabel::minimumSizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * minimumCharacters, QLabel::minimumSizeHint().height());
}

void PathLabel::refresh()
{
    // Until the layout has given the label its width there is nothing to fit.
    const int width = contentsRect().width();
    const QString shown = isVisible() && width > 0 ? fontMetrics().elidedText(fullPath, Qt::ElideMiddle, width) : fullPath;
    if (shown != text())
        QLabel::setText(shown);
}

void PathLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void PathLabel::copyPath()
{
    QApplication::clipboard()->setText(fullPath);
}

bool PathLabel::event(QEvent* event)
{
    // A selection of a shortened path would copy the "…"; whoever copies a
    // path wants one that still names the file.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && isElided() &&
        hasSelectedText() && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        if (event->type() == QEvent::KeyPress)
            copyPath();
        event->accept();
        return true;
    }
    if (event->type() == QEvent::Show)
        refresh();
    return QLabel::event(event);
}

void PathLabel::contextMenuEvent(QContextMenuEvent* event)
{
    if (fullPath.isEmpty())
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("复制完整路径"), this, [this] { copyPath(); });
    menu.exec(event->globalPos());
}

} // namespace Lp
