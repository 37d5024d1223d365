#pragma once
// Opening a file by dropping it on the window, as the open button would.

#include <QString>

class QMimeData;

namespace Lp {

class MainWin;

// The first dropped local .ai or .pdf file (any case); empty when the drop
// holds none, so folders, other files and plain text are refused.
QString droppedFile(const QMimeData* data);

void acceptFileDrops(MainWin& win);

} // namespace Lp
