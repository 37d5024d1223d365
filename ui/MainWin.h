#pragma once
// The preview window: controls, settings, file choice, background rendering
// and the display of its result.

#include "result/RenderResult.h"
#include "ui/RenderChoice.h"
#include "ui/FileWatch.h"
#include "ui/PathLabel.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QFileSystemWatcher;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;

namespace Lp {

class ImageView;

// Renders one page with the chosen renderer; runs on a worker thread.
using RenderFunction =
    std::function<RenderResult(const std::wstring& path, int page, int pixels, bool exact, const CancelCheck& cancelled)>;
// Runs a job on a thread of its own without waiting for it; throws
// std::system_error when no thread can be started.
using WorkerStart = std::function<void(std::function<void()> job)>;

// renderFastOrExact with Illustrator's thumbnail added to the result.
RenderResult renderPage(const std::wstring& path, int page, int pixels, bool exact, const CancelCheck& cancelled);
void startDetachedThread(std::function<void()> job);

// The status line under a shown page, with the renderer's note appended.
QString statusText(const RenderResult& result, bool exact, int pixels, qint64 elapsedMs);

// Start-up placement on a screen's available area: four fifths of it, centred.
QSize placementSize(const QRect& available);
QPoint placementOrigin(const QRect& available, QSize actual);
void placeWindow(QWidget& window, const QRect& available);

// The "--owner" value as a native window id; 0 (no owner) when empty or not
// a signed 64-bit decimal number.
qint64 ownerWindowId(const QString& value);

class MainWin : public QWidget {
public:
    explicit MainWin(const QString& startDir, QWidget* parent = nullptr);
    ~MainWin() override;

    void openFile(const QString& path);
    // The open-file dialog; false when it was cancelled and no file is open.
    bool chooseFile();
    void saveSettings();
    void startRender(bool keepZoom);
    void updateProgress();
    void showResult(const RenderResult& result, bool exact, int pixels, bool keepZoom);
    void updateZoomLabel();

    // Replaceable so tests can hand back canned pages and pace the workers.
    RenderFunction render = renderPage;
    WorkerStart startWorker = startDetachedThread;

    QString startDir;
    QString currentFile;
    int currentPage = 0;
    // Only the user-interface thread touches it; atomic so a request's number
    // is taken in one step.
    std::atomic<int> renderSerial{0};
    bool runningExact = false;
    ImageView* view = nullptr;
    PathLabel* pathLabel = nullptr;
    QLabel* zoomLabel = nullptr;
    QLabel* statusLabel = nullptr;
    QComboBox* pageCombo = nullptr;
    QComboBox* pixelsCombo = nullptr;
    QRadioButton* fastRadio = nullptr;
    QRadioButton* exactRadio = nullptr;
    QPushButton* rerenderButton = nullptr;
    // Illustrator's picture of the open file's artwork, shown in a corner of
    // the view while the button is checked or the page is text-only.
    QPushButton* thumbnailButton = nullptr;
    QPixmap thumbnail;
    bool thumbnailForced = false;
    QTimer* progressTimer = nullptr;
    QElapsedTimer renderClock;
    int shownImageWidth = 0;
    double shownPageWidthPt = 0;

    // The page, mode and pixels of the image on display, for its file name
    // when it is saved.
    int shownPage = 0;
    bool shownExact = false;
    int shownPixels = 0;
    // Renders the open file again when it changes on disk.
    QFileSystemWatcher* fileWatcher = nullptr;
    QTimer* reloadTimer = nullptr;
    FileStamp watchedStamp;
    // Raised when a newer request supersedes the latest one; that request's
    // worker reads it to stop an exact render early.
    std::shared_ptr<std::atomic<bool>> latestCancelled;
};

} // namespace Lp
