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
struct PreflightPanel;

// Renders one page with the chosen renderer; runs on a worker thread.
// The password opens an encrypted file in exact mode (empty: none).
using RenderFunction = std::function<RenderResult(const std::wstring& path, int page, int pixels, bool exact,
                                                  const std::wstring& password, const CancelCheck& cancelled)>;
// Runs a job on a thread of its own without waiting for it; throws
// std::system_error when no thread can be started.
using WorkerStart = std::function<void(std::function<void()> job)>;

// renderFastOrExact with Illustrator's thumbnail and the page's preflight
// added to the result, and for an exact render the fast reader's diagnosis
// of the page: its counters, its preflight, and its explanation when the
// component cannot read the file.
RenderResult renderPage(const std::wstring& path, int page, int pixels, bool exact, const std::wstring& password,
                        const CancelCheck& cancelled);
void startDetachedThread(std::function<void()> job);

// The message over a text-only page: the diagnosis of a file saved without
// PDF content when Illustrator wrote it, else that the fast mode draws no
// text; empty when the page is not text-only or nothing needs saying.
QString textOnlyMessage(const RenderResult& result, bool exact);

// The status line under a shown page, with the renderer's note and the
// preflight summary appended.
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
    // Ends the busy state at once; the running render's result is dropped
    // and the picture on display stays.
    void stopRender();
    void updateProgress();
    void showResult(const RenderResult& result, bool exact, int pixels, bool keepZoom);
    void updateZoomLabel();
    // Paints the part of the page in view sharp from the kept page when the
    // view is zoomed in past the picture's resolution (on a worker); else
    // drops the sharp part.
    void paintSharpView();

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
    // Usable while a render runs.
    QPushButton* stopButton = nullptr;
    // The hint under the page, whole or folded to one line.
    QLabel* hintLabel = nullptr;
    QPushButton* hintFoldButton = nullptr;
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
    // What the user typed to open the open file, for its next renders; held
    // in memory only, and forgotten with the file.
    std::wstring password;
    // The preflight panel beside the view and its buttons (ui/PreflightPanel.h).
    std::unique_ptr<PreflightPanel> preflightPanel;
    // The shown page as the fast renderer kept it, with the file's stamp
    // when its render began and Illustrator's picture: a new size of the same
    // page of the unchanged file is painted from it.
    std::shared_ptr<const LpPdf::KeptPage> keptPage;
    FileStamp keptStamp;
    FileStamp renderStamp;
    QImage keptThumbnail;
    double keptThumbnailSimilarity = -1;
    // Waits for the view to settle before its sharp part is painted.
    QTimer* sharpTimer = nullptr;
    std::shared_ptr<std::atomic<bool>> sharpCancelled;
    int sharpSerial = 0;
};

} // namespace Lp
