#include "ui/FileWatch.h"

#include "ui/MainWin.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

namespace Lp {

namespace {

QString watchPath(const MainWin& win)
{
    return QDir::fromNativeSeparators(win.currentFile);
}

// A file that was replaced or deleted drops out of the watcher; watch it
// again once it is back.
void rewatch(MainWin& win)
{
    const QString file = watchPath(win);
    const QString folder = QFileInfo(file).absolutePath();
    if (!win.fileWatcher->directories().contains(folder) && QFileInfo(folder).isDir())
        win.fileWatcher->addPath(folder);
    if (!win.fileWatcher->files().contains(file) && QFileInfo(file).isFile())
        win.fileWatcher->addPath(file);
}

void reloadIfChanged(MainWin& win)
{
    if (win.currentFile.isEmpty())
        return;
    rewatch(win);
    const FileStamp now = fileStamp(watchPath(win));
    // Other files come and go in the same folder (Illustrator's temporary
    // saves among them); only a change of the open file renders again.
    if (now == win.watchedStamp)
        return;
    win.watchedStamp = now;
    // A file that is gone renders too: the renderer says so in its usual words.
    win.startRender(true);
}

} // namespace

bool FileStamp::operator==(const FileStamp& other) const
{
    return exists == other.exists && size == other.size && modified == other.modified &&
           metadataChanged == other.metadataChanged;
}

FileStamp fileStamp(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return FileStamp();
    return FileStamp{true, info.size(), info.lastModified(), info.metadataChangeTime()};
}

void setUpReload(MainWin& win)
{
    win.reloadTimer->setSingleShot(true);
    win.reloadTimer->setInterval(reloadSettleMs);
    // Every event restarts the wait, so a save written in bursts renders once.
    auto settle = [&win] { win.reloadTimer->start(); };
    QObject::connect(win.fileWatcher, &QFileSystemWatcher::fileChanged, &win, settle);
    QObject::connect(win.fileWatcher, &QFileSystemWatcher::directoryChanged, &win, settle);
    QObject::connect(win.reloadTimer, &QTimer::timeout, &win, [&win] { reloadIfChanged(win); });
}

void watchOpenFile(MainWin& win)
{
    win.reloadTimer->stop();
    const QStringList watched = win.fileWatcher->files() + win.fileWatcher->directories();
    if (!watched.isEmpty())
        win.fileWatcher->removePaths(watched);
    rewatch(win);
    win.watchedStamp = fileStamp(watchPath(win));
}

} // namespace Lp
