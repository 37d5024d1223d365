// The window as a daily tool: a long path that must not widen the window,
// keyboard shortcuts, dropped files, saving and copying the shown page,
// rendering again when the file changes on disk, and stale exact renders
// that stop early.

#include "ui/FileDrop.h"
#include "ui/ImageView.h"
#include "ui/MainWin.h"
#include "ui/PageExport.h"
#include "ui/Settings.h"
#include "UiTestApp.h"

#include "tests/common/PdfBuilder.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using Lp::MainWin;

using UiTest::Request;
using UiTest::cannedPage;

// Runs the event loop until done() or a generous deadline; what it returns
// is checked, never how long it took.
template <typename Done>
bool spinUntil(Done done, int deadlineMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < deadlineMs)
        QTest::qWait(10);
    return done();
}

void spinFor(int ms)
{
    QTest::qWait(ms);
}

struct DailyUse : ::testing::Test {
    void SetUp() override
    {
        UiTest::app();
        QApplication::setQuitOnLastWindowClosed(false);
        Lp::openSettings()->clear();
    }

    // Renders answer at once on the calling thread; results arrive with the
    // posted events.
    std::unique_ptr<MainWin> makeWindow(int pageCount = 1)
    {
        auto win = std::make_unique<MainWin>(QString());
        win->render = [this, pageCount](const std::wstring& path, int page, int pixels, bool exact, const std::wstring&,
                                        const Lp::CancelCheck&) {
            requests.push_back({path, page, pixels, exact});
            return cannedPage(requests.back(), pageCount);
        };
        win->startWorker = [](std::function<void()> job) { job(); };
        win->resize(1000, 800);
        return win;
    }

    static void showActive(MainWin& win)
    {
        win.show();
        QApplication::setActiveWindow(&win);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&win));
    }

    static void deliver() { QCoreApplication::sendPostedEvents(); }

    std::vector<Request> requests;
};

// Runs once the next modal dialog is open: hands it to act, which must close
// it, and records its title.
struct ModalWatch {
    QString title;
    explicit ModalWatch(std::function<void(QFileDialog&)> act = nullptr)
    {
        QTimer::singleShot(0, [this, act] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            title = dialog->windowTitle();
            if (act)
                act(*dialog);
            else
                dialog->reject();
        });
    }
};

// Opens the view's right-click menu and reads its entries as
// "text shortcut on|off", then closes it.
QStringList viewMenuEntries(MainWin& win)
{
    QStringList entries;
    QTimer::singleShot(0, [&entries] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (const QAction* a : menu->actions())
            entries << a->text() + QLatin1Char(' ') + a->shortcut().toString() +
                           (a->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        menu->close();
    });
    emit win.view->customContextMenuRequested(QPoint(20, 20));
    return entries;
}

// A page with many notes (texts, undecoded images, damaged content, the
// thumbnail warning) makes a status line wider than a small screen.
TEST_F(DailyUse, LongStatusLineNeverWidensTheWindow)
{
    auto win = makeWindow();
    const QRect available(0, 0, 1366, 728);
    Lp::placeWindow(*win, available);
    showActive(*win);
    RenderResult result = cannedPage({L"/tmp/a.pdf", 0, 2000, false}, 1);
    for (int i = 0; i < 12; ++i)
        result.note += QStringLiteral("快速模式不画文字（这一页有 %1 段文字）；").arg(i);
    win->showResult(result, false, 2000, false);
    QApplication::processEvents();

    EXPECT_LE(win->minimumSizeHint().width(), 1092);
    EXPECT_EQ(win->width(), 1092);
    EXPECT_TRUE(win->statusLabel->text().contains(result.note));
}

TEST_F(DailyUse, LongPathIsElidedAndNeverWidensTheWindow)
{
    // Absolute on every system (a drive on Windows); shown as the system
    // writes paths, with backslashes on Windows.
    const QString root = QDir::rootPath();
    QString path = root + QStringLiteral("客户/");
    while (path.size() < 300)
        path += QStringLiteral("2026年春季订单/门店海报与展架/");
    path += QStringLiteral("终稿.ai");
    ASSERT_GE(path.size(), 300);
    const QString shownPath = QDir::toNativeSeparators(path);

    auto win = makeWindow(2);
    // The start-up size on a 1366 × 768 screen whose task bar leaves 728.
    const QRect available(0, 0, 1366, 728);
    Lp::placeWindow(*win, available);
    showActive(*win);
    win->openFile(path);
    deliver();
    QApplication::processEvents();

    EXPECT_LE(win->minimumSizeHint().width(), 1092) << "the controls alone must fit the start-up width";
    EXPECT_LE(win->frameGeometry().width(), available.width());
    EXPECT_EQ(win->width(), 1092);
    EXPECT_EQ(win->pathLabel->path(), shownPath);
    EXPECT_EQ(win->pathLabel->toolTip(), shownPath);
    const QString shown = win->pathLabel->text();
    EXPECT_TRUE(win->pathLabel->isElided());
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QDir::toNativeSeparators(root + QStringLiteral("客户/")))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("终稿.ai"))) << shown.toStdString();
    EXPECT_LE(win->pathLabel->fontMetrics().horizontalAdvance(shown), win->pathLabel->contentsRect().width());

    // The controls after the path and on the second row stay inside the window.
    for (QWidget* w : {static_cast<QWidget*>(win->pageCombo), static_cast<QWidget*>(win->zoomLabel),
                       static_cast<QWidget*>(win->rerenderButton)}) {
        EXPECT_TRUE(w->isVisible());
        EXPECT_LE(w->mapTo(win.get(), QPoint(w->width(), 0)).x(), win->width()) << w->metaObject()->className();
    }

    // Copying a selection of the shortened path copies the whole path.
    QApplication::clipboard()->clear();
    win->pathLabel->setSelection(0, shown.size());
    win->pathLabel->setFocus();
    QTest::keyClick(win->pathLabel, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), shownPath);

    // A short path is shown whole.
    win->openFile(QStringLiteral("/tmp/短.pdf"));
    deliver();
    EXPECT_EQ(win->pathLabel->text(), win->currentFile);
    EXPECT_FALSE(win->pathLabel->isElided());
}

TEST_F(DailyUse, ShortcutsDoWhatTheirButtonsDo)
{
    auto win = makeWindow(3);
    showActive(*win);
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    deliver();
    ASSERT_EQ(requests.size(), 1u);

    struct Zoom {
        const char* name;
        Qt::Key key;
        double factor;
    } zooms[] = {
        {"Ctrl+=", Qt::Key_Equal, 1.25},
        {"Ctrl++", Qt::Key_Plus, 1.25},
        {"Ctrl+-", Qt::Key_Minus, 0.8},
    };
    for (const Zoom& z : zooms) {
        const double before = win->view->scale;
        QTest::keyClick(win.get(), z.key, Qt::ControlModifier);
        EXPECT_NEAR(win->view->scale, before * z.factor, 1e-12) << z.name;
        EXPECT_FALSE(win->view->fitMode) << z.name;
    }
    QTest::keyClick(win.get(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(win->view->fitMode) << "Ctrl+0";

    win->view->zoomAt(2.0, QPointF(0, 0));
    const double zoomed = win->view->scale;
    QTest::keyClick(win.get(), Qt::Key_F5);
    ASSERT_EQ(requests.size(), 2u) << "F5";
    EXPECT_EQ(requests[1].page, 0);
    deliver();
    EXPECT_EQ(win->view->scale, zoomed) << "F5 keeps the zoom as the button does";

    // Page Down / Page Up go through the chooser and stop at either end.
    struct Step {
        Qt::Key key;
        int expectedPage; // -1: no render
    } steps[] = {{Qt::Key_PageUp, -1}, {Qt::Key_PageDown, 1}, {Qt::Key_PageDown, 2},
                 {Qt::Key_PageDown, -1}, {Qt::Key_PageUp, 1}};
    for (const Step& s : steps) {
        const size_t before = requests.size();
        QTest::keyClick(win.get(), s.key);
        deliver();
        if (s.expectedPage < 0) {
            EXPECT_EQ(requests.size(), before);
            continue;
        }
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().page, s.expectedPage);
        EXPECT_EQ(win->currentPage, s.expectedPage);
        EXPECT_EQ(win->pageCombo->currentIndex(), s.expectedPage);
    }

    // While a new file's first page is on its way the old chooser is hidden,
    // so Page Down must not render a page of the old document.
    win->startWorker = [](std::function<void()>) {};
    win->openFile(QStringLiteral("/tmp/other.pdf"));
    const size_t pending = requests.size();
    QTest::keyClick(win.get(), Qt::Key_PageDown);
    EXPECT_EQ(requests.size(), pending);

    {
        ModalWatch dialog;
        QTest::keyClick(win.get(), Qt::Key_O, Qt::ControlModifier);
        EXPECT_EQ(dialog.title, QStringLiteral("选择要预览的文件")) << "Ctrl+O";
    }

    for (Qt::Key key : {Qt::Key_W, Qt::Key_Q}) {
        showActive(*win);
        QTest::keyClick(win.get(), key, Qt::ControlModifier);
        EXPECT_FALSE(win->isVisible()) << QKeySequence(key).toString().toStdString();
    }

    // Each button names its key.
    struct Tip {
        QString button;
        QString key;
    } tips[] = {{QStringLiteral("打开文件…"), QStringLiteral("Ctrl+O")},
                {QStringLiteral("重新渲染"), QStringLiteral("F5")},
                {QStringLiteral("适合窗口"), QStringLiteral("Ctrl+0")},
                {QStringLiteral("缩小"), QStringLiteral("Ctrl+-")},
                {QStringLiteral("放大"), QStringLiteral("Ctrl+=")}};
    for (const Tip& t : tips) {
        const QPushButton* found = nullptr;
        for (const QPushButton* b : win->findChildren<QPushButton*>())
            if (b->text() == t.button)
                found = b;
        ASSERT_TRUE(found) << t.button.toStdString();
        EXPECT_TRUE(found->toolTip().contains(t.key)) << t.button.toStdString();
    }
}

TEST_F(DailyUse, DroppedAiOrPdfFileOpensAnythingElseIsRefused)
{
    QTemporaryDir dir;
    auto touch = [&dir](const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n");
        return dir.filePath(name);
    };
    const QString pdf = touch(QStringLiteral("海报.PDF"));
    const QString ai = touch(QStringLiteral("展架.ai"));
    const QString text = touch(QStringLiteral("说明.txt"));
    QDir(dir.path()).mkdir(QStringLiteral("文件夹.pdf"));
    const QString folder = dir.filePath(QStringLiteral("文件夹.pdf"));

    struct Row {
        const char* name;
        QList<QUrl> urls;
        QString opens; // empty: refused
    } rows[] = {
        {"pdf file, upper-case suffix", {QUrl::fromLocalFile(pdf)}, pdf},
        {"folder named like a pdf", {QUrl::fromLocalFile(folder)}, QString()},
        {"text file", {QUrl::fromLocalFile(text)}, QString()},
        {"several: the first AI or PDF file", {QUrl::fromLocalFile(text), QUrl::fromLocalFile(ai), QUrl::fromLocalFile(pdf)}, ai},
        {"missing file", {QUrl::fromLocalFile(dir.filePath(QStringLiteral("没有.pdf")))}, QString()},
        {"web address", {QUrl(QStringLiteral("https://example.com/a.pdf"))}, QString()},
    };
    for (const Row& row : rows) {
        auto win = makeWindow();
        QMimeData mime;
        mime.setUrls(row.urls);
        EXPECT_EQ(Lp::droppedFile(&mime), row.opens) << row.name;

        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(row.opens.isEmpty()); // the filter must decide, not the default
        QCoreApplication::sendEvent(win.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), !row.opens.isEmpty()) << row.name;

        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(win.get(), &drop);
        deliver();
        if (row.opens.isEmpty()) {
            EXPECT_TRUE(win->currentFile.isEmpty()) << row.name;
            EXPECT_TRUE(requests.empty()) << row.name;
        } else {
            EXPECT_EQ(win->currentFile, QDir::toNativeSeparators(row.opens)) << row.name;
            EXPECT_EQ(requests.size(), 1u) << row.name;
        }
        requests.clear();
    }
    QMimeData plain;
    plain.setText(pdf);
    EXPECT_TRUE(Lp::droppedFile(&plain).isEmpty()) << "a path as text is not a dropped file";
}

TEST(ExportPath, NamedAfterFilePageModeAndPixels)
{
    struct Row {
        QString file;
        int page;
        bool exact;
        int pixels;
        QString expected;
    } rows[] = {
        {"work/单子/海报.ai", 0, false, 2000, "work/单子/海报_第1页_快速_2000.png"},
        {"work/a.b.pdf", 2, true, 8000, "work/a.b_第3页_精确_8000.png"},
    };
    // Below the root of the system's own drive, so absolute everywhere.
    const QString root = QDir::rootPath();
    for (const Row& r : rows)
        EXPECT_EQ(Lp::exportPath(root + r.file, r.page, r.exact, r.pixels), root + r.expected) << r.file.toStdString();
}

TEST_F(DailyUse, SaveAndCopyTheShownPage)
{
    QTemporaryDir dir;
    auto win = makeWindow(3);
    showActive(*win);

    // Without an image neither does anything.
    QApplication::clipboard()->clear();
    {
        ModalWatch dialog;
        QTest::keyClick(win.get(), Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(win.get(), Qt::Key_C, Qt::ControlModifier);
        spinFor(20);
        EXPECT_TRUE(dialog.title.isEmpty()) << "no dialog without an image";
    }
    EXPECT_TRUE(QApplication::clipboard()->image().isNull());
    EXPECT_EQ(viewMenuEntries(*win), QStringList({QStringLiteral("保存为 PNG 图片… Ctrl+S off"),
                                                  QStringLiteral("复制图片 Ctrl+C off")}));

    win->openFile(dir.filePath(QStringLiteral("海报.ai")));
    deliver();
    win->exactRadio->setChecked(true); // the name tells how the shown page was made
    emit win->pageCombo->activated(1);
    deliver();
    ASSERT_EQ(win->view->pixmap.size(), QSize(201, 285));
    // The menu showed the entries disabled a moment ago; their shortcuts
    // must work now. (The closed menu took the activation with it.)
    showActive(*win);

    const QString target = dir.filePath(QStringLiteral("存档/页.png"));
    QDir(dir.path()).mkdir(QStringLiteral("存档"));
    QString suggested;
    {
        ModalWatch dialog([&](QFileDialog& d) {
            suggested = d.selectedFiles().value(0);
            d.selectFile(target);
            static_cast<QDialog&>(d).accept(); // QFileDialog's own accept is protected
        });
        QTest::keyClick(win.get(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(dialog.title, QStringLiteral("保存预览图"));
    }
    EXPECT_EQ(suggested, dir.filePath(QStringLiteral("海报_第2页_精确_2000.png")));
    const QImage saved(target, "PNG");
    EXPECT_EQ(saved.size(), QSize(201, 285));
    // 201 pixels across an A4 page's 210 mm print at 957 pixels a metre.
    EXPECT_EQ(saved.dotsPerMeterX(), 957);
    EXPECT_EQ(saved.dotsPerMeterY(), 957);

    showActive(*win); // the closed dialog took the activation with it
    QTest::keyClick(win.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(201, 285));

    EXPECT_FALSE(Lp::savePreview(win->view->pixmap, 595.276, dir.filePath(QStringLiteral("没有这个文件夹/页.png"))));

    EXPECT_EQ(viewMenuEntries(*win), QStringList({QStringLiteral("保存为 PNG 图片… Ctrl+S on"),
                                                  QStringLiteral("复制图片 Ctrl+C on")}));
}

TEST_F(DailyUse, ChangedFileRendersOnceAfterTheWritesSettle)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("海报.pdf"));
    auto write = [](const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | mode));
        f.write(bytes);
    };
    write(file, "%PDF-1.4\n", QIODevice::Truncate);

    auto win = makeWindow(2);
    win->openFile(file);
    deliver();
    emit win->pageCombo->activated(1);
    deliver();
    win->view->zoomAt(2.0, QPointF(0, 0));
    const double zoomed = win->view->scale;
    // Shorter than the real half second: each row waits several times this
    // long for renders that must not come.
    win->reloadTimer->setInterval(100);
    const int quietMs = 600;

    struct Row {
        const char* name;
        std::function<void()> change;
        bool renders;
    } rows[] = {
        {"rewritten in place, in three writes",
         [&] {
             write(file, "%PDF-1.4\n% one\n", QIODevice::Truncate);
             write(file, "% two\n", QIODevice::Append);
             write(file, "% three\n", QIODevice::Append);
         },
         true},
        {"another file in the folder", [&] { write(dir.filePath(QStringLiteral("别的.txt")), "x", QIODevice::Truncate); },
         false},
        {"replaced by a rename, as many programs save",
         [&] {
             const QString temp = dir.filePath(QStringLiteral("~保存中.tmp"));
             write(temp, "%PDF-1.4\n% replaced\n", QIODevice::Truncate);
             ASSERT_TRUE(QFile::remove(file));
             ASSERT_TRUE(QFile::rename(temp, file));
         },
         true},
        {"written again after the replace", [&] { write(file, "% more\n", QIODevice::Append); }, true},
        {"deleted", [&] { ASSERT_TRUE(QFile::remove(file)); }, true},
        {"back again", [&] { write(file, "%PDF-1.4\n", QIODevice::Truncate); }, true},
    };
    for (const Row& row : rows) {
        const size_t before = requests.size();
        row.change();
        if (row.renders) {
            EXPECT_TRUE(spinUntil([&] { return requests.size() > before; })) << row.name;
        }
        spinFor(quietMs);
        deliver();
        ASSERT_EQ(requests.size(), before + (row.renders ? 1 : 0)) << row.name;
        if (row.renders) {
            EXPECT_EQ(requests.back().page, 1) << row.name;
            EXPECT_EQ(requests.back().path, win->currentFile.toStdWString()) << row.name;
            EXPECT_EQ(win->view->scale, zoomed) << row.name << ": the zoom is kept";
        }
    }
}

// Real worker threads: an exact render that is superseded must be told so
// while it runs, and the newest request must not be.
TEST_F(DailyUse, NewerRequestCancelsTheRunningRender)
{
    auto win = makeWindow();
    win->exactRadio->setChecked(true);
    std::atomic<bool> firstSawCancel{false};
    std::atomic<bool> secondSawCancel{false};
    std::atomic<int> finished{0};
    win->render = [&](const std::wstring& path, int page, int pixels, bool exact, const std::wstring&, const Lp::CancelCheck& cancelled) {
        if (page == 0) {
            QElapsedTimer clock;
            clock.start();
            while (!cancelled() && clock.elapsed() < 30000)
                QThread::msleep(2);
            firstSawCancel = cancelled();
        } else {
            secondSawCancel = cancelled();
        }
        return cannedPage({path, page, pixels, exact}, 2);
    };
    win->startWorker = [&finished](std::function<void()> job) {
        Lp::startDetachedThread([job, &finished] {
            job();
            ++finished;
        });
    };
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    // The page chooser is still hidden; pick page 2 the way it would.
    win->currentPage = 1;
    win->startRender(false);
    ASSERT_TRUE(spinUntil([&] {
        deliver();
        return finished.load() == 2;
    }));
    deliver();
    EXPECT_TRUE(firstSawCancel) << "the superseded render was never told";
    EXPECT_FALSE(secondSawCancel) << "the newest render was cancelled";
    EXPECT_EQ(win->view->pixmap.width(), 201);
}

// A fast render keeps its page: another pixel size is painted from it
// without the file being read again, the same picture a fresh render gives;
// zoomed in past the picture's resolution, the part in view comes sharp.
// A changed file is rendered afresh.
TEST_F(DailyUse, KeptPageRepaintsSizesAndSharpensTheZoom)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("海报.pdf"));
    const std::string page = TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << >>",
                                               "1 0 0 rg 10 10 80 80 re f 0 g 0.2 w 0 0 m 100 100 l S");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(page.data(), qint64(page.size()));
    }
    auto win = makeWindow();
    int renders = 0;
    win->render = [&renders](const std::wstring& path, int page, int pixels, bool exact, const std::wstring& password,
                             const Lp::CancelCheck& cancelled) {
        ++renders;
        return Lp::renderPage(path, page, pixels, exact, password, cancelled);
    };
    win->pixelsCombo->setCurrentIndex(0);
    win->openFile(file);
    ASSERT_TRUE(spinUntil([&] {
        deliver();
        return !win->view->pixmap.isNull();
    }));
    EXPECT_EQ(renders, 1);
    ASSERT_TRUE(win->keptPage);

    win->pixelsCombo->setCurrentIndex(1);
    ASSERT_TRUE(spinUntil([&] {
        deliver();
        return win->view->pixmap.width() == 2000;
    }));
    EXPECT_EQ(renders, 1) << "the file was read again for a new size";
    const RenderResult fresh = Lp::renderPage(file.toStdWString(), 0, 2000, false, {}, {});
    EXPECT_TRUE(win->view->pixmap.toImage().convertToFormat(QImage::Format_RGB32) == fresh.image);

    // 800 %: a picture pixel covers several of the view's.
    win->view->zoomAt(Lp::maxScale / win->view->scale, QRectF(win->view->rect()).center());
    ASSERT_TRUE(spinUntil([&] {
        deliver();
        return !win->view->sharp.isNull();
    }));
    const QRectF seen(-win->view->offset / win->view->scale, QSizeF(win->view->size()) / win->view->scale);
    EXPECT_LT((win->view->sharpArea.topLeft() - seen.topLeft()).manhattanLength(), 1.0);
    EXPECT_NEAR(win->view->sharpArea.width(), seen.width(), 1.0);
    EXPECT_EQ(win->view->sharp.size(), win->view->size());
    win->view->fitToWindow();
    ASSERT_TRUE(spinUntil([&] {
        deliver();
        return win->view->sharp.isNull();
    }));

    // The same size, another time stamp: rendered from the file. (The
    // window's own reload would render it too, later.)
    win->reloadTimer->setInterval(3600 * 1000);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    win->pixelsCombo->setCurrentIndex(0);
    ASSERT_TRUE(spinUntil([&] {
        deliver();
        return win->view->pixmap.width() == 1000;
    }));
    EXPECT_EQ(renders, 2);
}

// Only the exact renderer stops: the fast one is left to finish.
// A newer request stops an older render in either mode.
TEST(RenderPage, CancelStopsEitherRenderer)
{
    const TestPdf::TempFile file(TestPdf::pageWith("/MediaBox [0 0 100 100] /Resources << >>", "0 0 50 50 re f"));
    const std::wstring path = QString::fromStdString(file.path).toStdWString();
    for (bool exact : {false, true}) {
        if (exact && !LP_HAVE_POPPLER)
            continue;
        SCOPED_TRACE(exact ? "exact" : "fast");
        EXPECT_FALSE(Lp::renderPage(path, 0, 100, exact, {}, [] { return true; }).ok);
        EXPECT_TRUE(Lp::renderPage(path, 0, 100, exact, {}, [] { return false; }).ok);
    }
}

} // namespace
