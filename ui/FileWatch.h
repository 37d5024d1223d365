#pragma once
// Rendering the open file again when it changes on disk. Operators fix a file
// in Illustrator, save, and look again; a save may rewrite the file in place
// or write a new one and rename it over the old, in several bursts.

#include <QDateTime>
#include <QString>

namespace Lp {

class MainWin;

// Long enough for the bursts of one save to end, short enough to feel like
// an answer to pressing save.
constexpr int reloadSettleMs = 500;

// What tells one version of a file from the next without reading it.
struct FileStamp {
    bool exists = false;
    qint64 size = 0;
    QDateTime modified;
    QDateTime metadataChanged; // moves when another file is renamed over it
    bool operator==(const FileStamp& other) const;
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

FileStamp fileStamp(const QString& path);

// Makes the connections; the window's fileWatcher and reloadTimer exist.
void setUpReload(MainWin& win);
// Watches win.currentFile (and its folder, where a replacing save shows).
void watchOpenFile(MainWin& win);

} // namespace Lp
