#include "ui/FileDrop.h"

#include "ui/MainWin.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace Lp {

namespace {

// Watches the window's drag events from outside, so the window keeps its
// event handlers as they are; the children accept no drops, so every drop on
// the window ends here.
class DropFilter : public QObject {
public:
    DropFilter(MainWin& win) : QObject(&win), win(win) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &win)
            return false;
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            // Ignoring the event shows the "no" cursor: refusal without a box.
            if (droppedFile(drag->mimeData()).isEmpty())
                drag->ignore();
            else
                drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString file = droppedFile(drop->mimeData());
            if (file.isEmpty()) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            win.openFile(file);
            return true;
        }
        default:
            return false;
        }
    }

private:
    MainWin& win;
};

bool isPreviewable(const QFileInfo& info)
{
    const QString suffix = info.suffix().toLower();
    return info.isFile() && (suffix == QLatin1String("ai") || suffix == QLatin1String("pdf"));
}

} // namespace

QString droppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return QString();
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (isPreviewable(info))
            return info.absoluteFilePath();
    }
    return QString();
}

void acceptFileDrops(MainWin& win)
{
    win.setAcceptDrops(true);
    win.installEventFilter(new DropFilter(win));
}

} // namespace Lp
