/*
 * Shows one page of an AI or PDF file in a window and renders it anew when the user picks another
 * file, page, mode or pixel count. startRender copies all a request needs into a RenderTask,
 * runTask calls the renderer on a worker and queues the result back to the user-interface thread,
 * and showResult displays it or passes the error to showFailure. Each request has its own number
 * and cancel flag: the flag lets a worker stop early, the number drops a result that comes too
 * late. The sharp part of a magnified view follows the same pattern with sharpSerial and
 * sharpCancelled, painted from the page a fast render kept.
 */
#include "ui/MainWin.h"

#include "render/KeptPage.h"
#include "render/PageDiagnosis.h"
#include "render/ThumbnailCheck.h"
#include "ui/FileDrop.h"
#include "ui/FileWatch.h"
#include "ui/ImageView.h"
#include "ui/PasswordPrompt.h"
#include "ui/PathLabel.h"
#include "ui/PreflightPanel.h"
#include "ui/Settings.h"
#include "ui/Shortcuts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <system_error>
#include <utility>

namespace Lp {

namespace {

// Page sizes arrive in points: 595.276 pt times this factor is 210.0 mm.
constexpr double mmPerPoint = 0.35277777777777775; // 25.4 / 72
// Often enough that the seconds counter never looks stuck, rare enough to cost nothing.
constexpr int progressIntervalMs = 250;
// A wheel turn or a drag comes in many small steps: the sharp part is
// painted once the view has been still this long.
constexpr int sharpSettleMs = 150;
// The pixel count is also stored as each entry's data and in the settings, so a count removed from
// here is no longer found when the settings are restored.
constexpr int pixelChoices[] = {1000, 2000, 4000, 8000};
constexpr int defaultPixels = 2000;
// The two factors are reciprocal (1.25 × 0.8 = 1), so one step in and one step out give the scale
// back.
constexpr double zoomInFactor = 1.25;
constexpr double zoomOutFactor = 0.8;

const QString titleText = QStringLiteral("打印预览");
const QString hintText = QStringLiteral(
    "<b>提示：</b>这里显示的是<b>打印软件读到的内容</b>（AI 文件里的「PDF 兼容」部分），打出来就是这个样子。"
    "如果和在 AI 里看到的不一样（多了、少了东西，或者位置不对），说明文件里这两份内容没对上，直接拿去打印会出错。"
    "<br><b>解决方法：</b>在 AI 里打开这个文件 → 文件 → 存储为，另存一个新文件名，存储选项里勾选"
    "<b>「创建 PDF 兼容文件」</b>；或者 文件 → 存储副本，格式选 Adobe PDF，用 PDF 去打印。"
    "存好后用本窗口打开新文件再看一遍，和 AI 里一致再打印。"
    "<br><b>说明：</b>「快速」几秒出图，颜色是近似的、不显示文字，用来看位置、看有没有多出或少了东西；"
    "要看准确的颜色和文字选「精确」（大文件要等几十秒）。像素调大看得更清楚，改了马上重画。");
// The hint folded: its first sentence, so the page gets the room.
const QString hintFoldedText =
    QStringLiteral("<b>提示：</b>这里显示的是<b>打印软件读到的内容</b>，打出来就是这个样子。");
const QString hintFoldText = QStringLiteral("收起");
const QString hintUnfoldText = QStringLiteral("展开");
const QString hintFoldedKey = QStringLiteral("HintFolded");
const QString stoppedText = QStringLiteral("已停止渲染。点「重新渲染」再画一次。");
const QString stoppedOverImageText =
    QStringLiteral("已停止渲染。图上仍是上一次画好的（方式和像素见下面的状态栏）。\n点「重新渲染」再画一次。");
const QString errorSuffix = QStringLiteral("\n\n点「打开文件…」换一个，或换一种渲染方式");
const QString textOnlyText = QStringLiteral(
    "这一页只有文字，没有图形。\n多半是这个 AI 文件存储时没有勾选「创建 PDF 兼容文件」，打印软件读不到内容。\n"
    "换「精确」模式能看到那段提示文字；解决方法见下面。");
// The exact picture already shows Illustrator's notice.
const QString textOnlyExactText = QStringLiteral(
    "这一页只有文字，没有图形。\n多半是这个 AI 文件存储时没有勾选「创建 PDF 兼容文件」，打印软件读不到内容。\n"
    "图上就是 AI 留下的那段提示文字；解决方法见下面。");
// A text document is not a broken Illustrator file: only the mode is to blame.
const QString textOnlyPlainText =
    QStringLiteral("这一页只有文字。快速模式不画文字，所以这里是空白的。\n换「精确」模式能看到文字。");
const QString passwordCancelledText =
    QStringLiteral("这个文件加了密码，没有输入密码就打不开。\n点「重新渲染」可以再输一次密码。");
const QString thumbnailButtonText = QStringLiteral("缩略图");
const QString thumbnailWarning = QStringLiteral("与 AI 缩略图不一致");
const QString noteSeparator = QStringLiteral("　｜　");
const QString thumbnailKey = QStringLiteral("Thumbnail");
// Shown when the system refuses another thread (out of threads or memory).
const QString threadFailedText =
    QStringLiteral("没能开始渲染：系统资源不够（线程或内存用光了）。\n关掉一些程序后点「重新渲染」再试。");

// One render request, owned by its worker thread from the start.
struct RenderTask {
    // Becomes null when the window is destroyed, so a result queued for it can be recognised as
    // having no taker. It is tested on the user-interface thread, where the window lives.
    QPointer<MainWin> window;
    std::wstring path;
    int page = 0;
    int pixels = 0;
    bool exact = false;
    // The value renderSerial had when the request was made; the result is shown only while the two
    // are still equal.
    int serial = 0;
    bool keepZoom = false;
    RenderFunction render;
    // Shared with the window, which may let go of its copy while the worker still reads the flag.
    std::shared_ptr<std::atomic<bool>> cancelled;
    std::wstring password;
};

// Runs on the worker and touches no widget: it reads the task alone and leaves everything visible
// to the queued call.
void runTask(RenderTask& task)
{
    const CancelCheck cancelled = [flag = task.cancelled] { return flag->load(); };
    RenderResult result = task.render(task.path, task.page, task.pixels, task.exact, task.password, cancelled);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The application object is the target, not the window, because the window may be gone by now.
    // The call runs in the application's thread, and there the window and the serial can be
    // checked with no chance of either changing in between.
    QMetaObject::invokeMethod(
        app,
        [window = task.window, result = std::move(result), serial = task.serial, exact = task.exact,
         pixels = task.pixels, keepZoom = task.keepZoom]() {
            // A newer request makes this result stale; its own arrival ends the busy state.
            if (!window || window->renderSerial.load() != serial)
                return;
            window->showResult(result, exact, pixels, keepZoom);
        },
        Qt::QueuedConnection);
}

// The overlay follows the button, except that a text-only page always shows
// what the artwork should have been.
void updateThumbnailOverlay(MainWin& win)
{
    // The button's own state is left alone when the overlay is forced, so the next ordinary page
    // follows the user's choice again.
    const bool shown = win.thumbnailButton->isChecked() || win.thumbnailForced;
    win.view->thumbnail = shown ? win.thumbnail : QPixmap();
    win.view->update();
}

// A null image clears the thumbnail and hides the button.
void setThumbnail(MainWin& win, const QImage& image, bool forced)
{
    // A null image converts to a null pixmap, and that is what the visibility test below relies
    // on.
    win.thumbnail = QPixmap::fromImage(image);
    win.thumbnailForced = forced;
    win.thumbnailButton->setVisible(!win.thumbnail.isNull());
    updateThumbnailOverlay(win);
}

// Idle again: the seconds stop counting and only rendering again makes sense.
void endBusy(MainWin& win)
{
    win.progressTimer->stop();
    win.rerenderButton->setEnabled(true);
    win.stopButton->setEnabled(false);
    win.stopButton->hide();
    win.rerenderButton->show();
}

// The sharp part no longer matches the picture (or there is none).
void dropSharpView(MainWin& win)
{
    // The flag and the serial do different work: the flag asks a worker that is still painting to
    // stop, the serial rejects a picture that was finished and queued before the flag was raised.
    if (win.sharpCancelled)
        win.sharpCancelled->store(true);
    ++win.sharpSerial;
    win.view->sharp = QImage();
    win.view->update();
}

// Leaves the window idle and without a picture. The kept page goes too, so the next fast render
// reads the file again instead of repainting. endBusy comes before the message is set, since a
// progress tick would otherwise write over it.
void showFailure(MainWin& win, const QString& message)
{
    setThumbnail(win, QImage(), false);
    win.keptPage.reset();
    dropSharpView(win);
    endBusy(win);
    win.view->pixmap = QPixmap();
    win.view->update();
    win.view->message = message;
    win.view->update();
    win.statusLabel->clear();
}

// The row joins its parent before it is filled, so the parent layout owns it and the caller only
// adds widgets.
QHBoxLayout* makeRow(QVBoxLayout* parent, int left, int top, int right, int bottom)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(left, top, right, bottom);
    row->setSpacing(8);
    parent->addLayout(row);
    return row;
}

// The open button, the file's path, the page chooser and the zoom: the path
// gives way, so the window stays narrow enough to share a small screen.
QPushButton* addFileRow(MainWin& win, QVBoxLayout* column, WindowButtons& buttons)
{
    // Returns the open button and puts the other three in buttons; the label, the page chooser and
    // the zoom text go to fields because later code changes them.
    QHBoxLayout* top = makeRow(column, 10, 8, 10, 4);
    auto* openButton = new QPushButton(QStringLiteral("打开文件…"), &win);
    win.pathLabel = new PathLabel(&win);
    win.pageCombo = new QComboBox(&win);
    win.pageCombo->hide();
    buttons.fit = new QPushButton(QStringLiteral("适合窗口"), &win);
    buttons.zoomOut = new QPushButton(QStringLiteral("缩小"), &win);
    buttons.zoomIn = new QPushButton(QStringLiteral("放大"), &win);
    win.zoomLabel = new QLabel(&win);
    win.zoomLabel->setMinimumWidth(56);
    top->addWidget(openButton);
    // The only stretch factor in the row: spare width goes to the path and the buttons keep their
    // own size.
    top->addWidget(win.pathLabel, 1);
    top->addWidget(win.pageCombo);
    top->addWidget(buttons.fit);
    top->addWidget(buttons.zoomOut);
    top->addWidget(buttons.zoomIn);
    top->addWidget(win.zoomLabel);
    return openButton;
}

// Renderer, pixels, re-render, stop and thumbnail.
void addRenderRow(MainWin& win, QVBoxLayout* column)
{
    QHBoxLayout* second = makeRow(column, 10, 0, 10, 8);
    win.fastRadio = new QRadioButton(QStringLiteral("快速"), &win);
    win.exactRadio = new QRadioButton(QStringLiteral("精确（和打印一致，大文件慢）"), &win);
    auto* modeGroup = new QButtonGroup(&win);
    // Exclusive, so switching mode toggles both buttons. Listening to the fast one alone is
    // therefore enough, and listening to both would start two renders for one click.
    modeGroup->setExclusive(true);
    modeGroup->addButton(win.fastRadio);
    modeGroup->addButton(win.exactRadio);
    win.pixelsCombo = new QComboBox(&win);
    // The number travels as item data, so startRender and saveSettings read it back without
    // parsing the label.
    for (int pixels : pixelChoices)
        win.pixelsCombo->addItem(QStringLiteral("%1 像素").arg(pixels), pixels);
    win.pixelsCombo->setToolTip(QStringLiteral("预览图长边的像素。越大越清楚，也越慢、越占内存"));
    win.rerenderButton = new QPushButton(QStringLiteral("重新渲染"), &win);
    win.stopButton = new QPushButton(QStringLiteral("停止"), &win);
    win.stopButton->setEnabled(false);
    // In the re-render button's place while a render runs: one of the two
    // is ever of use, and the row stays narrow.
    win.stopButton->hide();
    win.stopButton->setToolTip(QStringLiteral("停下正在画的这一次（Esc）"));
    win.thumbnailButton = new QPushButton(thumbnailButtonText, &win);
    win.thumbnailButton->setCheckable(true);
    win.thumbnailButton->hide();
    second->addWidget(new QLabel(QStringLiteral("渲染："), &win));
    second->addWidget(win.fastRadio);
    second->addWidget(win.exactRadio);
    second->addSpacing(12);
    second->addWidget(new QLabel(QStringLiteral("像素："), &win));
    second->addWidget(win.pixelsCombo);
    second->addWidget(win.rerenderButton);
    second->addWidget(win.stopButton);
    second->addWidget(win.thumbnailButton);
    second->addStretch(1);
}

// Changes the two texts only; the checked state of the button and the stored setting are the
// caller's business.
void setHintFolded(MainWin& win, bool folded)
{
    win.hintLabel->setText(folded ? hintFoldedText : hintText);
    win.hintFoldButton->setText(folded ? hintUnfoldText : hintFoldText);
}

// The image view, the hint on saving with PDF compatibility, the status line.
void addPageArea(MainWin& win, QVBoxLayout* column)
{
    win.view = new ImageView(&win);
    win.view->message = QStringLiteral("点「打开文件…」选一个 AI 或 PDF 文件");
    column->addWidget(win.view, 1);

    auto* hintFrame = new QFrame(&win);
    hintFrame->setStyleSheet(
        QStringLiteral("QFrame{background:#fff8dc;border-top:1px solid #e0d6a8;} QLabel{color:#4a4020;}"));
    auto* hintLayout = new QHBoxLayout(hintFrame);
    hintLayout->setContentsMargins(12, 8, 12, 8);
    win.hintLabel = new QLabel(hintFrame);
    win.hintLabel->setWordWrap(true);
    win.hintLabel->setTextFormat(Qt::RichText);
    win.hintFoldButton = new QPushButton(hintFrame);
    win.hintFoldButton->setFlat(true);
    win.hintFoldButton->setCheckable(true);
    win.hintFoldButton->setToolTip(QStringLiteral("收起或展开这段提示"));
    // Gives the label and button their texts at once; restoreSettings replaces them if the user
    // had folded the hint.
    setHintFolded(win, false);
    hintLayout->addWidget(win.hintLabel, 1);
    hintLayout->addWidget(win.hintFoldButton, 0, Qt::AlignTop);
    column->addWidget(hintFrame);

    win.statusLabel = new QLabel(&win);
    // A page with many notes gives a line wider than a small screen: wrap it
    // instead of letting it widen the window past the screen.
    win.statusLabel->setWordWrap(true);
    win.statusLabel->setContentsMargins(10, 4, 10, 6);
    win.statusLabel->setStyleSheet(QStringLiteral("color:#555;"));
    column->addWidget(win.statusLabel);
}

// Renderer, pixels and the thumbnail button as the user left them.
void restoreSettings(MainWin& win)
{
    const std::unique_ptr<QSettings> settings = openSettings();
    (settings->value(QStringLiteral("Exact"), false).toBool() ? win.exactRadio : win.fastRadio)->setChecked(true);
    // findData gives -1 for a stored number that is not among the choices. The box then stays on
    // its first entry, 1000, since it has been filled already.
    const int index = win.pixelsCombo->findData(settings->value(QStringLiteral("Pixels"), defaultPixels).toInt());
    if (index >= 0)
        win.pixelsCombo->setCurrentIndex(index);
    win.thumbnailButton->setChecked(settings->value(thumbnailKey, false).toBool());
    const bool folded = settings->value(hintFoldedKey, false).toBool();
    // The toggled signal has no listener yet, so the texts must be set by hand on the next line.
    win.hintFoldButton->setChecked(folded);
    setHintFolded(win, folded);
}

// The picture must match the controls: a new choice renders at once.
void renderChoiceChanged(MainWin& win)
{
    // Saved even with no file open, so a choice made in an empty window is kept for the next
    // start.
    win.saveSettings();
    if (!win.currentFile.isEmpty())
        win.startRender(true);
}

// Connected after the settings are restored, so restoring them saves nothing.
void connectControls(MainWin& win, const WindowButtons& buttons)
{
    // The lambdas outlive this call, so they capture the window's pointer and not a reference to
    // the parameter. The window is also the context object of the connections, which end with it.
    MainWin* w = &win;
    win.view->zoomChanged = [w] { w->updateZoomLabel(); };
    QObject::connect(buttons.open, &QPushButton::clicked, w, [w] { w->chooseFile(); });
    QObject::connect(win.rerenderButton, &QPushButton::clicked, w, [w] {
        if (!w->currentFile.isEmpty())
            w->startRender(true);
    });
    QObject::connect(buttons.fit, &QPushButton::clicked, w, [w] { w->view->fitToWindow(); });
    QObject::connect(buttons.zoomIn, &QPushButton::clicked, w,
                     [w] { w->view->zoomAt(zoomInFactor, QPointF(w->view->width() * 0.5, w->view->height() * 0.5)); });
    QObject::connect(buttons.zoomOut, &QPushButton::clicked, w,
                     [w] { w->view->zoomAt(zoomOutFactor, QPointF(w->view->width() * 0.5, w->view->height() * 0.5)); });
    // activated fires for the user's choice only, not when showResult sets the index, so showing a
    // page cannot start another render. It also fires when the same entry is picked again, which
    // the test below ignores. Indexes count from 0, as currentPage does.
    QObject::connect(win.pageCombo, QOverload<int>::of(&QComboBox::activated), w, [w](int index) {
        if (index == w->currentPage)
            return;
        w->currentPage = index;
        // A different page need not have the same size, so it is fitted to the window instead of
        // keeping the zoom.
        w->startRender(false);
    });
    QObject::connect(win.fastRadio, &QRadioButton::toggled, w, [w] { renderChoiceChanged(*w); });
    QObject::connect(win.pixelsCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), w,
                     [w] { renderChoiceChanged(*w); });
    QObject::connect(win.stopButton, &QPushButton::clicked, w, [w] { w->stopRender(); });
    QObject::connect(win.hintFoldButton, &QPushButton::toggled, w, [w](bool folded) {
        openSettings()->setValue(hintFoldedKey, folded);
        setHintFolded(*w, folded);
    });
    QObject::connect(win.progressTimer, &QTimer::timeout, w, [w] { w->updateProgress(); });
    QObject::connect(win.thumbnailButton, &QPushButton::toggled, w, [w](bool checked) {
        openSettings()->setValue(thumbnailKey, checked);
        updateThumbnailOverlay(*w);
    });
}

} // namespace

RenderResult renderPage(const std::wstring& path, int page, int pixels, bool exact, const std::wstring& password,
                        const CancelCheck& cancelled)
{
    // The fast path returns its own counters and preflight and the page it kept. The exact path
    // takes the counters and preflight from a separate diagnosis and adds them to the finished
    // picture.
    if (!exact) {
        RenderResult result = LpPdf::renderFastKept(path, page, pixels, cancelled);
        LpPdf::addThumbnail(result, path, page, false);
        return result;
    }
    // Before the exact render: it takes a fraction of the time and tells
    // what the component's picture alone would not.
    const LpPdf::PageDiagnosis diagnosis = LpPdf::diagnosePage(path, page);
    RenderResult result = renderFastOrExact(path, page, pixels, true, cancelled, password);
    // On success the diagnosis overwrites these fields. On failure its explanation goes above the
    // renderer's own error, except when a password is needed: showResult then asks for the
    // password and shows no error text.
    if (result.ok) {
        result.imageCount = diagnosis.imageCount;
        result.textCount = diagnosis.textCount;
        result.textOnly = diagnosis.textOnly;
        result.fromIllustrator = diagnosis.fromIllustrator;
        result.preflight = diagnosis.preflight;
    } else if (!result.needsPassword && !diagnosis.error.isEmpty()) {
        result.error = diagnosis.error + QStringLiteral("\n") + result.error;
    }
    LpPdf::addThumbnail(result, path, page, true);
    return result;
}

QString textOnlyMessage(const RenderResult& result, bool exact)
{
    // Four outcomes for a text-only page: a file from Illustrator gets a warning in both modes,
    // with different wording; any other file gets one in fast mode only, because the exact picture
    // already shows its text. showResult also forces the thumbnail on when the answer is not
    // empty.
    if (!result.textOnly)
        return QString();
    if (result.fromIllustrator)
        return exact ? textOnlyExactText : textOnlyText;
    return exact ? QString() : textOnlyPlainText;
}

QString statusText(const RenderResult& result, bool exact, int pixels, qint64 elapsedMs)
{
    // All five values go into a single arg call, so a percent sign in one of them is not taken for
    // a placeholder. For example, 1534 ms is shown as 1.5 seconds.
    QString text = QStringLiteral("页面 %1 × %2 mm　%3 %4 像素　用时 %5 秒")
                       .arg(QString::number(result.pageWidthPt * mmPerPoint, 'f', 1),
                            QString::number(result.pageHeightPt * mmPerPoint, 'f', 1),
                            exact ? QStringLiteral("精确") : QStringLiteral("快速"), QString::number(pixels),
                            QString::number(elapsedMs / 1000.0, 'f', 1));
    if (!result.note.isEmpty())
        text += noteSeparator + result.note;
    if (result.preflight)
        text += preflightSummary(*result.preflight);
    if (LpPdf::differsFromThumbnail(result.thumbnailSimilarity))
        text += noteSeparator + thumbnailWarning;
    return text;
}

// Multiplies before dividing, so whole numbers lose less: an area of 1920 × 1040 gives 1536 × 832.
QSize placementSize(const QRect& available)
{
    return QSize(available.width() * 4 / 5, available.height() * 4 / 5);
}

QPoint placementOrigin(const QRect& available, QSize actual)
{
    // Adds the edges in 64 bits, where two int coordinates cannot overflow. QRect's right edge is
    // left + width - 1, so for an area 1920 wide from 0 and a window 1536 wide, x is (0 + 1919) /
    // 2 - 768 = 191.
    const qint64 x = (qint64(available.left()) + available.right()) / 2 - actual.width() / 2;
    const qint64 y = (qint64(available.top()) + available.bottom()) / 2 - actual.height() / 2;
    return QPoint(int(x), int(y));
}

void placeWindow(QWidget& window, const QRect& available)
{
    // Settle the layout first so the size read back includes its minimum.
    if (window.layout())
        window.layout()->activate();
    window.resize(placementSize(available));
    // Centres the size the window really took, which may be larger than the size asked for when
    // the layout's minimum is bigger.
    window.move(placementOrigin(available, window.size()));
}

qint64 ownerWindowId(const QString& value)
{
    // Base 10 is fixed, so a value such as 0x1F fails to parse and gives 0 instead of being read
    // as hexadecimal.
    bool ok = false;
    const qint64 id = value.toLongLong(&ok, 10);
    return ok ? id : 0;
}

MainWin::MainWin(const QString& startDir, QWidget* parent) : QWidget(parent), startDir(startDir)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Widgets are made in the order the keyboard focus visits them. The
    // buttons the window keeps in no field have their clicks connected once,
    // and the shortcuts point at them.
    WindowButtons buttons;
    buttons.open = addFileRow(*this, column, buttons);
    addRenderRow(*this, column);
    addPageArea(*this, column);
    addPreflightPanel(*this);

    setWindowTitle(titleText);
    progressTimer = new QTimer(this);
    progressTimer->setInterval(progressIntervalMs);
    // Needs the widgets made above, and must run before connectControls: once connected, setting a
    // button or a box would save settings or start a render.
    restoreSettings(*this);
    connectControls(*this, buttons);

    sharpTimer = new QTimer(this);
    sharpTimer->setSingleShot(true);
    sharpTimer->setInterval(sharpSettleMs);
    QObject::connect(sharpTimer, &QTimer::timeout, this, [this] { paintSharpView(); });
    // Starting a running timer restarts it, so a series of moves leads to one paint after the last
    // of them.
    view->viewMoved = [this] { sharpTimer->start(); };

    addShortcuts(*this, buttons);
    acceptFileDrops(*this);
    fileWatcher = new QFileSystemWatcher(this);
    reloadTimer = new QTimer(this);
    setUpReload(*this);
}

// Does not wait for the workers. They hold their own shares of the flags and the kept page, and a
// result already queued finds a null window pointer and is dropped.
MainWin::~MainWin()
{
    // Nobody will take the result any more.
    if (latestCancelled)
        latestCancelled->store(true);
    if (sharpCancelled)
        sharpCancelled->store(true);
}

void MainWin::openFile(const QString& path)
{
    // Stored as an absolute path, so later renders find the file even if the working directory
    // changes.
    currentFile = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    currentPage = 0;
    // Everything tied to the previous file is dropped before the new render starts: password,
    // picture, kept page, sharp part and thumbnail. Opening the same path again starts from
    // nothing in the same way.
    password.clear();
    pathLabel->setPath(currentFile);
    setWindowTitle(QStringLiteral("打印预览 - %1").arg(QFileInfo(path).fileName()));
    pageCombo->hide();
    view->pixmap = QPixmap();
    view->update();
    keptPage.reset();
    dropSharpView(*this);
    watchOpenFile(*this);
    setThumbnail(*this, QImage(), false);
    // With the old picture cleared there is no width to keep a zoom from, so the new page is
    // fitted to the window.
    startRender(false);
}

bool MainWin::chooseFile()
{
    const std::unique_ptr<QSettings> settings = openSettings();
    // The folder offered is that of the open file, else the start folder, else the one last chosen
    // from.
    QString folder;
    if (!currentFile.isEmpty())
        folder = QFileInfo(currentFile).absolutePath();
    else if (!startDir.isEmpty())
        folder = startDir;
    else
        folder = settings->value(QStringLiteral("LastDir")).toString();
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("选择要预览的文件"), folder,
                                     QStringLiteral("AI / PDF 文件 (*.ai *.pdf);;所有文件 (*.*)"));
    // After a cancel the answer depends on whether a file was open before: the window still has
    // something to show if so.
    if (chosen.isEmpty())
        return !currentFile.isEmpty();
    settings->setValue(QStringLiteral("LastDir"), QFileInfo(chosen).absolutePath());
    openFile(chosen);
    return true;
}

void MainWin::saveSettings()
{
    const std::unique_ptr<QSettings> settings = openSettings();
    settings->setValue(QStringLiteral("Exact"), exactRadio->isChecked());
    settings->setValue(QStringLiteral("Pixels"), pixelsCombo->currentData().toInt());
}

// Called on the user-interface thread. The old picture stays on display under the progress message
// until showResult or showFailure replaces it. With keepZoom the page keeps its size on screen
// when the new picture has another pixel count.
void MainWin::startRender(bool keepZoom)
{
    const bool exact = exactRadio->isChecked();
    const int pixels = pixelsCombo->currentData().toInt();
    runningExact = exact;
    renderClock.restart();
    progressTimer->start();
    updateProgress();
    rerenderButton->setEnabled(false);
    rerenderButton->hide();
    stopButton->setEnabled(true);
    stopButton->show();
    // Advancing the serial makes an older request stale at once, even if its worker never looks at
    // the flag. With request 3 running, this one becomes 4 and result 3 is ignored.
    const int serial = renderSerial.fetch_add(1) + 1;
    if (latestCancelled)
        latestCancelled->store(true);
    // A fresh flag, not the old one lowered: the earlier worker may still be reading its own, and
    // lowering it would set that render going again.
    latestCancelled = std::make_shared<std::atomic<bool>>(false);

    const std::wstring path = currentFile.toStdWString();
    // Taken before the worker reads the file. If the file changes during the render, this stamp no
    // longer matches the next one and the kept page is not used again.
    renderStamp = fileStamp(currentFile);
    RenderFunction job = render;
    // The same page of the file as it was: painted again from what was kept,
    // with Illustrator's picture as it came with it.
    if (!exact && keptPage && LpPdf::keptPageShows(*keptPage, path, currentPage) && renderStamp == keptStamp) {
        // Replaces the renderer for this request only. The lambda holds its own share of the kept
        // page, so it may be dropped from the window while the worker paints; of the arguments it
        // uses just the pixels and the cancel check.
        job = [kept = keptPage, thumbnail = keptThumbnail, similarity = keptThumbnailSimilarity](
                  const std::wstring&, int, int pixels, bool, const std::wstring&, const CancelCheck& cancelled) {
            RenderResult result = LpPdf::repaintKept(kept, pixels, cancelled);
            if (result.ok) {
                result.thumbnail = thumbnail;
                result.thumbnailSimilarity = similarity;
            }
            return result;
        };
    }
    // Filled by position, so the values must follow the field order of RenderTask. All are copies,
    // which lets the window change its own state while the worker runs.
    RenderTask task{this, path, currentPage, pixels, exact, serial, keepZoom, job, latestCancelled, password};
    try {
        startWorker([task = std::move(task)]() mutable { runTask(task); });
    } catch (const std::system_error&) {
        // The controls were already switched to busy, so they must be set back here: no worker
        // exists to deliver a result.
        showFailure(*this, threadFailedText);
    }
}

void MainWin::updateProgress()
{
    // Whole seconds, rounded down: 1999 ms still reads 1.
    const qint64 seconds = renderClock.elapsed() / 1000;
    view->message = runningExact
                        ? QStringLiteral("正在精确渲染… %1 秒\n大文件（图片多、图片大）要等几十秒").arg(seconds)
                        : QStringLiteral("正在生成预览… %1 秒").arg(seconds);
    view->update();
}

void MainWin::stopRender()
{
    // The running progress timer is what marks the busy state; when idle there is nothing to stop
    // and the message on the view must stay.
    if (!progressTimer->isActive())
        return;
    // Raising the serial without starting a request leaves no task that matches it, so a result
    // that still arrives is dropped.
    renderSerial.fetch_add(1);
    if (latestCancelled)
        latestCancelled->store(true);
    endBusy(*this);
    view->message = view->pixmap.isNull() ? stoppedText : stoppedOverImageText;
    view->update();
}

void MainWin::showResult(const RenderResult& result, bool exact, int pixels, bool keepZoom)
{
    endBusy(*this);
    // Read before anything below can call startRender, which restarts the clock.
    const qint64 elapsedMs = renderClock.elapsed();
    showPreflight(*this, result);
    if (!result.ok && result.needsPassword && exact) {
        // A password that was already sent and still led here was not accepted, and the prompt is
        // told so. The field is cleared first, so a cancelled prompt leaves no rejected password
        // for the next render.
        const bool retry = !password.empty();
        password.clear();
        QString typed;
        if (askPassword(this, QFileInfo(currentFile).fileName(), retry, typed)) {
            password = typed.toStdWString();
            typed.fill(QLatin1Char(' '));
            // The new request repeats the cycle: if this password fails too, its result comes back
            // here and the question is asked again.
            startRender(keepZoom);
            return;
        }
        showFailure(*this, passwordCancelledText);
        return;
    }
    if (!result.ok) {
        showFailure(*this, result.error + errorSuffix);
        return;
    }

    {
        // Refilling the box moves its index several times; with signals blocked nobody hears of
        // it.
        const QSignalBlocker blocker(pageCombo);
        pageCombo->clear();
        for (int i = 1; i <= result.pageCount; ++i)
            pageCombo->addItem(QStringLiteral("第 %1 页 / 共 %2 页").arg(i).arg(result.pageCount));
        // A file saved again with fewer pages can leave currentPage past the end; the first entry
        // is selected then.
        pageCombo->setCurrentIndex(currentPage < result.pageCount ? currentPage : 0);
        pageCombo->setVisible(result.pageCount > 1);
    }

    // An exact result leaves the kept page in place, so going back to fast mode on the same page
    // of the unchanged file can repaint from it. renderStamp belongs to this result, because only
    // the latest request gets this far.
    if (!exact) {
        keptPage = result.kept;
        keptStamp = renderStamp;
        keptThumbnail = result.thumbnail;
        keptThumbnailSimilarity = result.thumbnailSimilarity;
    }
    // Must be read before the new picture replaces the old one.
    const int notedWidth = view->pixmap.isNull() ? 0 : view->pixmap.width();
    dropSharpView(*this);
    view->pixmap = QPixmap::fromImage(result.image);
    view->message.clear();
    // A renderer that reports success without an image must not turn the
    // keep-size ratio into a division by zero.
    if (keepZoom && notedWidth > 0 && !view->fitMode && view->pixmap.width() > 0) {
        // Keeps the page the same size on screen: going from 2000 to 4000 pixels at scale 1.5
        // gives 1.5 × 2000 / 4000 = 0.75, and both pictures are 3000 wide in the view.
        view->scale *= double(notedWidth) / view->pixmap.width();
        view->update();
        if (view->zoomChanged)
            view->zoomChanged();
    } else {
        view->fitToWindow();
    }
    // These describe the picture on display and not the controls, which may already be set for the
    // next render. paintSharpView and updateZoomLabel depend on that.
    shownImageWidth = result.image.width();
    shownPageWidthPt = result.pageWidthPt;
    shownPage = currentPage < result.pageCount ? currentPage : 0;
    shownExact = exact;
    shownPixels = pixels;

    statusLabel->setText(statusText(result, exact, pixels, elapsedMs));
    const QString textOnly = textOnlyMessage(result, exact);
    setThumbnail(*this, result.thumbnail, !textOnly.isEmpty());
    if (!textOnly.isEmpty()) {
        // Set after the message was cleared above, so the notice lies over the new picture.
        view->message = textOnly;
        view->update();
    }
    // A zoom callback run earlier in this method still saw the previous picture's widths, so the
    // label is written again now that they are replaced.
    updateZoomLabel();
}

void MainWin::paintSharpView()
{
    const double ratio = view->devicePixelRatioF();
    // View pixels per pixel of the picture: past one, the picture is magnified.
    const double magnified = view->scale * ratio;
    // The sharp part comes from the fast renderer's kept page, so it must not be laid over an
    // exact picture. The test is written as a negation so that a scale that is not a number also
    // ends here.
    if (!keptPage || shownExact || view->pixmap.isNull() || !(magnified > 1)) {
        dropSharpView(*this);
        return;
    }
    // The picture's rectangle in view coordinates. Rounding it outwards and cutting it to the view
    // gives the whole pixels that are visible.
    const QRectF picture(view->offset, QSizeF(view->pixmap.width(), view->pixmap.height()) * view->scale);
    const QRect seen = picture.toAlignedRect() & view->rect();
    if (seen.isEmpty()) {
        dropSharpView(*this);
        return;
    }
    if (sharpCancelled)
        sharpCancelled->store(true);
    // The sharp part already on display is not cleared here; it stays until the new one replaces
    // it.
    sharpCancelled = std::make_shared<std::atomic<bool>>(false);
    const int serial = ++sharpSerial;
    // The part of the picture seen, and its top left corner on the view's pixels.
    const QPointF origin = (QPointF(seen.topLeft()) - view->offset) / view->scale;
    const QRectF area(origin, QSizeF(seen.size()) / view->scale);
    const QSize size(int(std::ceil(seen.width() * ratio)), int(std::ceil(seen.height() * ratio)));
    auto job = [window = QPointer<MainWin>(this), kept = keptPage, cancelled = sharpCancelled, serial, origin,
                magnified, size, area, ratio] {
        QImage sharp = LpPdf::paintKeptView(*kept, magnified, origin, size, [cancelled] { return cancelled->load(); });
        QCoreApplication* app = QCoreApplication::instance();
        if (sharp.isNull() || !app)
            return;
        // Marks the image as device pixels, so 1200 of them at ratio 1.5 cover 800 view pixels.
        sharp.setDevicePixelRatio(ratio);
        QMetaObject::invokeMethod(
            app,
            [window, sharp = std::move(sharp), serial, area] {
                // sharpSerial is a plain int because it is changed and compared on the
                // user-interface thread only; the worker carries a copy.
                if (!window || window->sharpSerial != serial)
                    return;
                window->view->sharp = sharp;
                // The area is kept in pixels of the picture, not of the view, and is set together
                // with the image it belongs to.
                window->view->sharpArea = area;
                window->view->update();
            },
            Qt::QueuedConnection);
    };
    try {
        startWorker(std::move(job));
    } catch (const std::system_error&) {
        // Without a thread the magnified picture stays as it is.
    }
}

void MainWin::updateZoomLabel()
{
    if (view->pixmap.isNull()) {
        zoomLabel->clear();
        return;
    }
    zoomLabel->setText(zoomLabelText(shownImageWidth, view->scale, logicalDpiX(), shownPageWidthPt));
}

} // namespace Lp
