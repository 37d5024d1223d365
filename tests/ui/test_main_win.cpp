// The preview window with canned renders: settings, opening a file, the busy
// state, the result display, stale results and start-up placement.

#include "ui/MainWin.h"

#include "render/ThumbnailCheck.h"
#include "ui/ImageView.h"
#include "ui/Settings.h"
#include "UiTestApp.h"
#include "tests/common/XmpFixture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

using Lp::MainWin;

// The window adds this tail to a render's error itself; the canned results carry just the bare
// error, so a test compares the message with error + errorSuffix.
const QString errorSuffix = QStringLiteral("\n\n点「打开文件…」换一个，或换一种渲染方式");
const QString textOnlyMessage = QStringLiteral(
    "这一页只有文字，没有图形。\n多半是这个 AI 文件存储时没有勾选「创建 PDF 兼容文件」，打印软件读不到内容。\n"
    "换「精确」模式能看到那段提示文字；解决方法见下面。");

using Lp::openSettings;

using UiTest::Request;
using UiTest::cannedPage;

// A window whose renders run at once on the calling thread; their results
// arrive when the test delivers posted events.
struct WindowTest : ::testing::Test {
    void SetUp() override
    {
        // The application object has to exist before any widget is built. The settings outlive a
        // window, so they are cleared here; otherwise a mode or size saved by one test would
        // become the starting state of the next.
        UiTest::app();
        openSettings()->clear();
    }

    // Swaps the window's two injected functions before any file is opened, so no real file is read
    // and no thread starts. Without an answer the canned page is returned. The render lambda holds
    // the fixture's this pointer, so a window must not outlive its test. A test that needs threads
    // or failures replaces render or startWorker again afterwards.
    std::unique_ptr<MainWin> makeWindow(std::function<RenderResult(const Request&)> answer = nullptr)
    {
        auto win = std::make_unique<MainWin>(QString());
        win->render = [this, answer](const std::wstring& path, int page, int pixels, bool exact, const std::wstring&,
                                     const Lp::CancelCheck&) {
            // The request is recorded before the answer is made, so a test can count renders even
            // if the answer is a failure. The answer receives a reference into the vector and must
            // not add to it.
            requests.push_back({path, page, pixels, exact});
            return answer ? answer(requests.back()) : cannedPage(requests.back());
        };
        // Running the job inline means requests is filled by the time openFile() or a click
        // returns, while the window still counts as busy until deliver() brings the posted result.
        win->startWorker = [](std::function<void()> job) { job(); };
        win->resize(1000, 800);
        return win;
    }

    // Sends the events already posted for this thread without running an event loop, so timers do
    // not fire here. That keeps the progress text at 0 seconds while a test looks at the busy
    // state.
    static void deliver() { QCoreApplication::sendPostedEvents(); }

    std::vector<Request> requests;
};

TEST(StatusText, Table)
{
    // Page sizes are in points: 595.276 × 25.4 / 72 gives 210.0 mm and 841.89 × 25.4 / 72 gives
    // 297.0 mm, as in the expected texts.
    RenderResult a4;
    a4.pageWidthPt = 595.276;
    a4.pageHeightPt = 841.89;
    RenderResult noted = a4;
    noted.note = QStringLiteral("不显示文字");
    RenderResult differs = noted;
    differs.thumbnailSimilarity = 0.1;
    RenderResult differsNoNote = a4;
    // An explicit 0 is a real comparison that found nothing alike and must warn, while a4, whose
    // similarity is left at its default, must not. The default therefore has to stay
    // distinguishable from 0.
    differsNoNote.thumbnailSimilarity = 0;
    RenderResult agrees = a4;
    agrees.thumbnailSimilarity = 0.95;
    struct Row {
        const char* name;
        // A reference, so the results above must stay alive as long as the table does.
        const RenderResult& result;
        bool exact;
        int pixels;
        // Shown in seconds with one decimal and without switching to minutes: 1234 becomes 1.2 and
        // 61000 becomes 61.0.
        qint64 ms;
        QString expected;
    } rows[] = {
        {"A4 fast", a4, false, 2000, 1234, QStringLiteral("页面 210.0 × 297.0 mm　快速 2000 像素　用时 1.2 秒")},
        {"A4 exact, long", a4, true, 8000, 61000, QStringLiteral("页面 210.0 × 297.0 mm　精确 8000 像素　用时 61.0 秒")},
        {"note appended", noted, false, 1000, 0,
         QStringLiteral("页面 210.0 × 297.0 mm　快速 1000 像素　用时 0.0 秒　｜　不显示文字")},
        {"thumbnail warning after the note", differs, false, 1000, 0,
         QStringLiteral("页面 210.0 × 297.0 mm　快速 1000 像素　用时 0.0 秒　｜　不显示文字　｜　与 AI 缩略图不一致")},
        {"thumbnail warning alone", differsNoNote, false, 1000, 0,
         QStringLiteral("页面 210.0 × 297.0 mm　快速 1000 像素　用时 0.0 秒　｜　与 AI 缩略图不一致")},
        {"agreeing thumbnail adds nothing", agrees, false, 1000, 0,
         QStringLiteral("页面 210.0 × 297.0 mm　快速 1000 像素　用时 0.0 秒")},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Lp::statusText(row.result, row.exact, row.pixels, row.ms), row.expected) << row.name;
}

// The worker's render adds the file's thumbnail, and compares it with
// page 1 in either mode.
TEST(RenderPage, AddsTheThumbnailAndComparesPageOne)
{
    // The picture is filled edge to edge while the page is blank, so the two have to disagree.
    // JPEG may alter the colours slightly but keeps the 64 x 32 size, which is what the test
    // compares exactly.
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(QColor(20, 40, 160)); // artwork all over
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    using namespace TestPdf;
    // A blank page of the thumbnail's proportions.
    TempFile file(pdfWithMetadataObject(metadataStream(xmpPacket(thumbnailItem(base64(jpeg.toStdString()))))));
    const std::wstring path(file.path.begin(), file.path.end());

    const Lp::CancelCheck notCancelled = [] { return false; };
    const RenderResult fast = Lp::renderPage(path, 0, 200, false, {}, notCancelled);
    ASSERT_TRUE(fast.ok) << fast.error.toStdString();
    EXPECT_EQ(fast.thumbnail.size(), QSize(64, 32));
    // The score has to be a valid one as well as a low one: this line rules out a negative value
    // before the next one asks for a mismatch.
    EXPECT_GE(fast.thumbnailSimilarity, 0);
    EXPECT_TRUE(LpPdf::differsFromThumbnail(fast.thumbnailSimilarity)) << fast.thumbnailSimilarity;

    // The warning holds in exact mode too.
    const RenderResult exact = Lp::renderPage(path, 0, 200, true, {}, notCancelled);
    if (exact.ok) { // without Poppler the exact renderer reports itself missing
        EXPECT_EQ(exact.thumbnail.size(), QSize(64, 32));
        EXPECT_TRUE(LpPdf::differsFromThumbnail(exact.thumbnailSimilarity)) << exact.thumbnailSimilarity;
    }
}

// A limit that cut the page short is on the status line as other notes are.
TEST(RenderPage, LimitNoteOnTheStatusLine)
{
    // A Form that draws itself runs to the nesting limit and no deeper.
    const std::string self = "/Resources << /XObject << /F 5 0 R >> >>";
    // Object 5 is listed as /F both in the page's resources and in its own, so the page's "/F Do"
    // enters the Form and the Form's "/F Do" enters it again without end. The render must still
    // succeed and report the limit as a note, not as an error.
    TestPdf::TempFile file(TestPdf::pageWith(
        "/MediaBox [0 0 100 100] " + self, "/F Do",
        {{5, TestPdf::streamObject("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] " + self, "/F Do")}}));
    const std::wstring path(file.path.begin(), file.path.end());
    const RenderResult fast = Lp::renderPage(path, 0, 100, false, {}, [] { return false; });
    ASSERT_TRUE(fast.ok) << fast.error.toStdString();
    const QString status = Lp::statusText(fast, false, 100, 0);
    // The page's preflight summary follows the note.
    EXPECT_TRUE(status.endsWith(QStringLiteral("秒　｜　图形嵌套太深，最里层的没画出来　｜　印前：0 错误，0 警告")))
        << status.toStdString();
}

// The panel shows the fast reader's findings in both modes: gathered while
// the fast render paints, or by the diagnosis run before the exact one.
TEST(RenderPage, BothModesCarryTheSamePreflight)
{
    // The macro is tested in an ordinary if, so the build must define it with a value in either
    // configuration. Without the exact renderer the second pass would fail its ok check.
    if (!LP_HAVE_POPPLER)
        GTEST_SKIP() << "built without the exact renderer";
    TestPdf::TempFile file(
        TestPdf::pageWith("/MediaBox [0 0 100 100] /TrimBox [1 1 99 99]", "1 0 0 RG 0.1 w 10 10 m 90 90 l S"));
    const std::wstring path(file.path.begin(), file.path.end());
    // Indexed by the exact flag: 0 holds the fast findings, 1 the exact ones. Comparing the lists
    // also compares the order of the findings, not just their content.
    QStringList shown[2];
    for (const bool exact : {false, true}) {
        const RenderResult r = Lp::renderPage(path, 0, 100, exact, {}, [] { return false; });
        ASSERT_TRUE(r.ok && r.preflight) << exact << r.error.toStdString();
        for (const Preflight::Finding& f : r.preflight->findings)
            shown[exact] << f.kind + QLatin1Char(':') + f.text;
        EXPECT_TRUE(Lp::statusText(r, exact, 100, 0).endsWith(QStringLiteral("　｜　印前：0 错误，3 警告")))
            << Lp::statusText(r, exact, 100, 0).toStdString();
    }
    EXPECT_EQ(shown[0], shown[1]);
    EXPECT_EQ(shown[0].size(), 3) << shown[0].join(QLatin1Char('\n')).toStdString();
}

TEST(Placement, Table)
{
    // The size is 80 % of the available area, rounded down: 1366 × 0.8 = 1092.8 gives 1092. The
    // origins match QRect::center() minus half the size. That centre counts the last pixel
    // inclusively, so for 1920 it is 959, and 959 - 768 = 191 rather than 192. On the second
    // screen it is 2879, giving 2111.
    struct Row {
        const char* name;
        QRect available;
        QSize actual; // as read back; empty means as requested
        QSize size;
        QPoint origin;
    } rows[] = {
        {"1920x1040", {0, 0, 1920, 1040}, {}, {1536, 832}, {191, 103}},
        {"1366x728, truncated", {0, 0, 1366, 728}, {}, {1092, 582}, {136, 72}},
        {"second screen to the right", {1920, 0, 1920, 1040}, {}, {1536, 832}, {2111, 103}},
        {"window enlarged to its minimum", {0, 0, 1366, 728}, {1200, 700}, {1092, 582}, {82, 13}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Lp::placementSize(row.available), row.size) << row.name;
        // A default QSize is -1 x -1 and counts as empty, so these rows centre the requested size.
        // The last row centres the larger size the window really took: 682 - 600 = 82 and 363 -
        // 350 = 13.
        const QSize actual = row.actual.isEmpty() ? row.size : row.actual;
        EXPECT_EQ(Lp::placementOrigin(row.available, actual), row.origin) << row.name;
    }
}

TEST(Placement, PlacesAWidget)
{
    // This test does not use the WindowTest fixture, so it has to create the application itself
    // before constructing a QWidget.
    UiTest::app();
    QWidget widget;
    Lp::placeWindow(widget, QRect(0, 0, 1920, 1040));
    EXPECT_EQ(widget.size(), QSize(1536, 832));
    EXPECT_EQ(widget.pos(), QPoint(191, 103));
}

TEST(OwnerWindowId, Table)
{
    // Only a whole decimal number within qint64 is accepted; all else gives 0, the same as a
    // literal "0". 9223372036854775808 is one past the largest qint64 and must become 0 instead of
    // wrapping, while negative numbers pass through.
    struct Row {
        const char* value;
        qint64 expected;
    } rows[] = {
        {"", 0}, {"0", 0}, {"abc", 0}, {"12x", 0}, {"0x1F", 0}, {"9223372036854775808", 0},
        {"131844", 131844}, {"-42", -42}, {"9223372036854775807", 9223372036854775807LL},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Lp::ownerWindowId(QString::fromLatin1(row.value)), row.expected) << row.value;
}

TEST_F(WindowTest, StartsEmptyWithTheStoredDefaults)
{
    auto win = makeWindow();
    EXPECT_EQ(win->windowTitle(), QStringLiteral("打印预览"));
    EXPECT_EQ(win->view->message, QStringLiteral("点「打开文件…」选一个 AI 或 PDF 文件"));
    // The window is not shown in these tests, so isVisible() would be false for each child
    // whatever its state. isHidden() tells whether the widget itself is hidden.
    EXPECT_TRUE(win->pageCombo->isHidden());
    EXPECT_TRUE(win->fastRadio->isChecked());
    ASSERT_EQ(win->pixelsCombo->count(), 4);
    const int values[] = {1000, 2000, 4000, 8000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(win->pixelsCombo->itemData(i).toInt(), values[i]);
        EXPECT_EQ(win->pixelsCombo->itemText(i), QStringLiteral("%1 像素").arg(values[i]));
    }
    EXPECT_EQ(win->pixelsCombo->currentData().toInt(), 2000);

    // The worker runs inline, so a render started by this click would already be in requests; no
    // deliver() is needed before the check.
    win->rerenderButton->click();
    EXPECT_TRUE(requests.empty()) << "no file open, nothing to render";
    EXPECT_TRUE(openSettings()->allKeys().isEmpty()) << "reading the defaults writes nothing";
}

TEST_F(WindowTest, ReadsSettingsWithoutWritingThemBack)
{
    struct Row {
        const char* name;
        // An invalid QVariant means the key is not stored at all, which the loop must tell apart
        // from a stored false.
        QVariant exact;
        QVariant pixels;
        bool exactChecked;
        int pixelsShown;
    } rows[] = {
        {"unknown pixel count keeps the first item", QVariant(), 3000, false, 1000},
        {"stored pixel count", false, 8000, false, 8000},
        {"exact mode", true, 4000, true, 4000},
    };
    for (const Row& row : rows) {
        openSettings()->clear();
        if (row.exact.isValid())
            openSettings()->setValue(QStringLiteral("Exact"), row.exact);
        openSettings()->setValue(QStringLiteral("Pixels"), row.pixels);
        requests.clear();
        auto win = makeWindow();
        EXPECT_EQ(win->exactRadio->isChecked(), row.exactChecked) << row.name;
        EXPECT_EQ(win->fastRadio->isChecked(), !row.exactChecked) << row.name;
        EXPECT_EQ(win->pixelsCombo->currentData().toInt(), row.pixelsShown) << row.name;
        // Filling the controls from the settings must not run the code that saves a change. With
        // 3000 stored the chooser shows 1000, yet 3000 has to remain in the settings, and a
        // missing Exact key has to remain missing.
        EXPECT_EQ(openSettings()->value(QStringLiteral("Pixels")).toInt(), row.pixels.toInt()) << row.name;
        EXPECT_EQ(openSettings()->contains(QStringLiteral("Exact")), row.exact.isValid()) << row.name;

        // The path need not exist: the injected render just records it. The request proves that
        // the controls' state, not merely their look, reaches the renderer.
        win->openFile(QStringLiteral("/tmp/page.pdf"));
        ASSERT_EQ(requests.size(), 1u) << row.name;
        EXPECT_EQ(requests[0].exact, row.exactChecked) << row.name;
        EXPECT_EQ(requests[0].pixels, row.pixelsShown) << row.name;
    }
}

// The picture follows the controls: each change is saved and, with a file
// open, rendered at once in the new mode or size.
TEST_F(WindowTest, ChangingModeOrPixelsSavesAndRendersAtOnce)
{
    // An unknown stored value puts the chooser on its first item, 1000, so moving to index 2 is a
    // real change and 4000 must replace the 3000.
    openSettings()->setValue(QStringLiteral("Pixels"), 3000);
    auto win = makeWindow();
    win->pixelsCombo->setCurrentIndex(2);
    EXPECT_EQ(openSettings()->value(QStringLiteral("Pixels")).toInt(), 4000);
    EXPECT_EQ(openSettings()->value(QStringLiteral("Exact")).toBool(), false);
    win->exactRadio->click();
    EXPECT_EQ(openSettings()->value(QStringLiteral("Exact")).toBool(), true);
    win->fastRadio->click();
    EXPECT_EQ(openSettings()->value(QStringLiteral("Exact")).toBool(), false);
    EXPECT_TRUE(requests.empty()) << "nothing to render before a file is open";

    win->openFile(QStringLiteral("/tmp/page.pdf"));
    deliver();
    win->exactRadio->click();
    deliver();
    win->pixelsCombo->setCurrentIndex(0);
    deliver();
    // One request for opening and one for each change. Choosing a radio button also unchecks the
    // other one, so two buttons change state, yet a mode switch must start a single render.
    // Request 1 keeps the 4000 pixels chosen earlier, and request 2 keeps the exact mode.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[1].exact);
    EXPECT_EQ(requests[1].pixels, 4000);
    EXPECT_TRUE(requests[2].exact);
    EXPECT_EQ(requests[2].pixels, 1000);
    EXPECT_TRUE(win->statusLabel->text().contains(QStringLiteral("精确 1000 像素")))
        << win->statusLabel->text().toStdString();
}

TEST_F(WindowTest, OpenFileShowsThePathAndRendersTheFirstPage)
{
    auto win = makeWindow();
    // The relative path is resolved against the current directory, its "sub/.." is folded away and
    // the separators become the platform's. The label, currentFile and the renderer must all get
    // this one form.
    const QString expected = QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("doc.ai")));
    win->openFile(QStringLiteral("sub/../doc.ai"));
    EXPECT_EQ(win->currentFile, expected);
    EXPECT_EQ(win->pathLabel->text(), expected);
    EXPECT_EQ(win->windowTitle(), QStringLiteral("打印预览 - doc.ai"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, expected.toStdWString());
    EXPECT_EQ(requests[0].page, 0);
    EXPECT_EQ(requests[0].pixels, 2000);
    EXPECT_FALSE(requests[0].exact);
}

TEST_F(WindowTest, BusyStateUntilTheResultArrives)
{
    struct Row {
        const char* name;
        bool exact;
        QString message;
    } rows[] = {
        {"fast", false, QStringLiteral("正在生成预览… 0 秒")},
        {"exact", true, QStringLiteral("正在精确渲染… 0 秒\n大文件（图片多、图片大）要等几十秒")},
    };
    for (const Row& row : rows) {
        auto win = makeWindow();
        (row.exact ? win->exactRadio : win->fastRadio)->setChecked(true);
        win->openFile(QStringLiteral("/tmp/page.pdf"));
        // The job has already run inside openFile(), but its result is still a posted event, so
        // everything up to deliver() sees the busy state.
        EXPECT_EQ(win->view->message, row.message) << row.name;
        EXPECT_FALSE(win->rerenderButton->isEnabled()) << row.name;
        EXPECT_TRUE(win->progressTimer->isActive()) << row.name;
        EXPECT_EQ(win->progressTimer->interval(), 250) << row.name;
        deliver();
        EXPECT_TRUE(win->view->message.isEmpty()) << row.name;
        EXPECT_TRUE(win->rerenderButton->isEnabled()) << row.name;
        EXPECT_FALSE(win->progressTimer->isActive()) << row.name;
        EXPECT_TRUE(win->statusLabel->text().contains(row.exact ? QStringLiteral("精确") : QStringLiteral("快速")))
            << row.name;
    }
}

TEST_F(WindowTest, ShowsPagesImageStatusAndZoom)
{
    struct Row {
        const char* name;
        int pageCount;
        QStringList items;
    } rows[] = {
        {"one page hides the chooser", 1, {QStringLiteral("第 1 页 / 共 1 页")}},
        {"two pages", 2, {QStringLiteral("第 1 页 / 共 2 页"), QStringLiteral("第 2 页 / 共 2 页")}},
    };
    for (const Row& row : rows) {
        // The lambda refers to the current row; that is sound because the window is destroyed at
        // the end of the same loop pass.
        auto win = makeWindow([&row](const Request& r) { return cannedPage(r, row.pageCount); });
        win->openFile(QStringLiteral("/tmp/page.pdf"));
        deliver();
        QStringList items;
        for (int i = 0; i < win->pageCombo->count(); ++i)
            items << win->pageCombo->itemText(i);
        EXPECT_EQ(items, row.items) << row.name;
        EXPECT_EQ(win->pageCombo->currentIndex(), 0) << row.name;
        EXPECT_EQ(win->pageCombo->isHidden(), row.pageCount == 1) << row.name;

        EXPECT_EQ(win->view->pixmap.width(), 200) << row.name;
        EXPECT_TRUE(win->view->fitMode) << row.name;
        EXPECT_EQ(win->shownImageWidth, 200) << row.name;
        EXPECT_EQ(win->shownPageWidthPt, 595.276) << row.name;
        EXPECT_TRUE(win->statusLabel->text().startsWith(QStringLiteral("页面 210.0 × 297.0 mm　快速 2000 像素　用时 ")))
            << win->statusLabel->text().toStdString();
        // The fit scale depends on the size the layout gave the view, so the expected label is
        // computed from the live scale instead of being written out. The check for a non-empty
        // label after it keeps two empty strings from passing as equal.
        EXPECT_EQ(win->zoomLabel->text(),
                  Lp::zoomLabelText(200, win->view->scale, win->logicalDpiX(), 595.276)) << row.name;
        EXPECT_FALSE(win->zoomLabel->text().isEmpty()) << row.name;
    }
}

TEST_F(WindowTest, PageChooserRendersOnlyANewPage)
{
    auto win = makeWindow([](const Request& r) { return cannedPage(r, 3); });
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    deliver();
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the test
    // emits it directly. Doing so does not move the combo box; the index of 2 checked below has to
    // be set by the window.
    emit win->pageCombo->activated(0);
    EXPECT_EQ(requests.size(), 1u) << "the current page is not rendered again";
    emit win->pageCombo->activated(2);
    deliver();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].page, 2);
    EXPECT_EQ(win->currentPage, 2);
    EXPECT_EQ(win->pageCombo->currentIndex(), 2);
    // The canned image's width tells which request it came from: the expected widths fit pixels /
    // 10 + page, here 2000 / 10 + 2 = 202.
    EXPECT_EQ(win->view->pixmap.width(), 202);
}

TEST_F(WindowTest, FailureShowsTheErrorAndKeepsTheChooser)
{
    // Captured by reference, so the same window can succeed first and fail on the next render.
    bool fail = false;
    auto win = makeWindow([&fail](const Request& r) {
        RenderResult result = cannedPage(r, 2);
        if (fail) {
            // A fresh result also drops the page count, so the chooser's two entries below can
            // come only from the earlier successful render.
            result = RenderResult();
            result.error = QStringLiteral("文件不在了（可能被移走或改名）。");
        }
        return result;
    });
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    deliver();
    const QString zoomBefore = win->zoomLabel->text();
    fail = true;
    win->rerenderButton->click();
    deliver();
    EXPECT_TRUE(win->view->pixmap.isNull());
    EXPECT_EQ(win->view->message, QStringLiteral("文件不在了（可能被移走或改名）。") + errorSuffix);
    EXPECT_TRUE(win->statusLabel->text().isEmpty());
    EXPECT_TRUE(win->rerenderButton->isEnabled());
    EXPECT_FALSE(win->progressTimer->isActive());
    EXPECT_EQ(win->pageCombo->count(), 2);
    EXPECT_FALSE(win->pageCombo->isHidden());
    // The zoom label and the image width keep describing the last page that rendered, although the
    // picture itself is gone.
    EXPECT_EQ(win->zoomLabel->text(), zoomBefore);
    EXPECT_EQ(win->shownImageWidth, 200);
}

TEST_F(WindowTest, TextOnlyPageShowsImageStatusAndWarning)
{
    auto win = makeWindow([](const Request& r) {
        RenderResult result = cannedPage(r);
        result.textOnly = true;
        result.fromIllustrator = true;
        result.note = QStringLiteral("不显示文字");
        return result;
    });
    win->openFile(QStringLiteral("/tmp/page.ai"));
    deliver();
    // The warning does not replace the page: the message and the picture are shown together,
    // unlike a failure, which clears the picture.
    EXPECT_EQ(win->view->message, textOnlyMessage);
    EXPECT_FALSE(win->view->pixmap.isNull());
    EXPECT_TRUE(win->statusLabel->text().endsWith(QStringLiteral("秒　｜　不显示文字")))
        << win->statusLabel->text().toStdString();
}

// Canned pages of a file ending in "thumb.ai" carry a thumbnail.
RenderResult pageWithThumbnail(const Request& r, bool textOnly = false)
{
    RenderResult result = cannedPage(r);
    result.textOnly = textOnly;
    result.fromIllustrator = true;
    // Choosing by file name lets one window open a file with a thumbnail and then one without,
    // using the same answer function.
    if (QString::fromStdWString(r.path).endsWith(QStringLiteral("thumb.ai"))) {
        result.thumbnail = QImage(64, 32, QImage::Format_RGB32);
        result.thumbnail.fill(Qt::blue);
    }
    return result;
}

TEST_F(WindowTest, ThumbnailButtonShowsThePictureAndKeepsItsState)
{
    auto win = makeWindow([](const Request& r) { return pageWithThumbnail(r); });
    EXPECT_EQ(win->thumbnailButton->text(), QStringLiteral("缩略图"));
    EXPECT_TRUE(win->thumbnailButton->isCheckable());
    EXPECT_FALSE(win->thumbnailButton->isChecked());

    win->openFile(QStringLiteral("/tmp/thumb.ai"));
    deliver();
    EXPECT_FALSE(win->thumbnailButton->isHidden());
    EXPECT_TRUE(win->view->thumbnail.isNull()) << "unchecked, the picture waits for the button";
    EXPECT_FALSE(openSettings()->contains(QStringLiteral("Thumbnail")));

    // No deliver() follows: the window still has the picture from the last result, so the click
    // shows it at once without a new render.
    win->thumbnailButton->click();
    EXPECT_EQ(win->view->thumbnail.size(), QSize(64, 32));
    EXPECT_TRUE(openSettings()->value(QStringLiteral("Thumbnail")).toBool());

    // A file without a thumbnail hides the button and the picture, the state stays.
    win->openFile(QStringLiteral("/tmp/plain.ai"));
    EXPECT_TRUE(win->view->thumbnail.isNull()) << "the old file's picture goes at once";
    deliver();
    EXPECT_TRUE(win->thumbnailButton->isHidden());
    EXPECT_TRUE(win->view->thumbnail.isNull());
    EXPECT_TRUE(win->thumbnailButton->isChecked());

    // click() works on a hidden button as long as it is enabled, so the choice can be turned off
    // and saved here although the current file has no thumbnail.
    win->thumbnailButton->click();
    EXPECT_FALSE(openSettings()->value(QStringLiteral("Thumbnail")).toBool());
}

TEST_F(WindowTest, StoredThumbnailStateShowsThePictureAtOnce)
{
    // Must be stored before the window is built, because the button is expected to be checked
    // right after construction.
    openSettings()->setValue(QStringLiteral("Thumbnail"), true);
    auto win = makeWindow([](const Request& r) { return pageWithThumbnail(r); });
    EXPECT_TRUE(win->thumbnailButton->isChecked());
    win->openFile(QStringLiteral("/tmp/thumb.ai"));
    deliver();
    EXPECT_FALSE(win->view->thumbnail.isNull());
}

TEST_F(WindowTest, TextOnlyPageShowsTheThumbnailWithoutAsking)
{
    auto win = makeWindow([](const Request& r) { return pageWithThumbnail(r, true); });
    win->openFile(QStringLiteral("/tmp/thumb.ai"));
    deliver();
    // For a text-only page the picture appears without the button being checked, and nothing is
    // saved. The user's choice for other files is left as it was.
    EXPECT_FALSE(win->thumbnailButton->isChecked());
    EXPECT_FALSE(win->view->thumbnail.isNull());
    EXPECT_EQ(win->view->message, textOnlyMessage);
    EXPECT_FALSE(openSettings()->contains(QStringLiteral("Thumbnail")));
}

TEST_F(WindowTest, FailedRenderDropsTheThumbnail)
{
    bool fail = false;
    auto win = makeWindow([&fail](const Request& r) {
        RenderResult result = pageWithThumbnail(r, true);
        if (fail) {
            // The failed result still carries a thumbnail and the text-only flag, both of which
            // would otherwise show the picture, so the window has to decide by ok.
            result.ok = false;
            result.error = QStringLiteral("坏了");
        }
        return result;
    });
    win->openFile(QStringLiteral("/tmp/thumb.ai"));
    deliver();
    ASSERT_FALSE(win->view->thumbnail.isNull());
    fail = true;
    win->rerenderButton->click();
    deliver();
    EXPECT_TRUE(win->view->thumbnail.isNull());
    EXPECT_TRUE(win->thumbnailButton->isHidden());
}

TEST_F(WindowTest, RerenderKeepsThePageSizeOnScreenUnlessFitted)
{
    auto win = makeWindow();
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    deliver();
    win->view->zoomAt(2.0, QPointF(10, 10));
    const double zoomed = win->view->scale;
    const QString label = win->zoomLabel->text();
    const QPointF offset = win->view->offset;

    win->pixelsCombo->setCurrentIndex(2); // 4000
    win->rerenderButton->click();
    deliver();
    EXPECT_EQ(win->view->pixmap.width(), 400);
    // The new image is 400 pixels wide instead of 200, so half the scale keeps the page the same
    // size on screen. With the offset unchanged the same part stays in place, and the zoom label,
    // which describes the page and not the image, must read the same.
    EXPECT_NEAR(win->view->scale, zoomed / 2, 1e-12);
    EXPECT_EQ(win->view->offset, offset);
    EXPECT_FALSE(win->view->fitMode);
    EXPECT_EQ(win->zoomLabel->text(), label);

    win->view->fitToWindow();
    win->pixelsCombo->setCurrentIndex(0); // 1000
    win->rerenderButton->click();
    deliver();
    EXPECT_TRUE(win->view->fitMode);
    // In fit mode the old scale is not carried over: it is computed anew for the 100 x 142 image
    // in the current view.
    EXPECT_NEAR(win->view->scale, Lp::fitScale(QSizeF(win->view->size()), QSizeF(100, 142)), 1e-12);
}

TEST_F(WindowTest, OpeningAFileRefitsEvenAfterZoom)
{
    auto win = makeWindow();
    win->openFile(QStringLiteral("/tmp/a.pdf"));
    deliver();
    win->view->zoomAt(2.0, QPointF(10, 10));
    // A zoom survives a new render of the same file, but not the opening of another one.
    win->openFile(QStringLiteral("/tmp/b.pdf"));
    deliver();
    EXPECT_TRUE(win->view->fitMode);
}

TEST_F(WindowTest, ThreadStartFailureIsShownNotThrown)
{
    auto win = makeWindow();
    // Throws the exception type std::thread uses when the system cannot start a thread. The window
    // must catch it inside openFile() and leave the busy state there, since no result will ever be
    // posted; hence no deliver() before the checks.
    win->startWorker = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    EXPECT_TRUE(win->view->message.startsWith(QStringLiteral("没能开始渲染")));
    EXPECT_TRUE(win->rerenderButton->isEnabled());
    EXPECT_FALSE(win->progressTimer->isActive());
    EXPECT_TRUE(win->statusLabel->text().isEmpty());
}

// Real worker threads: three quick page switches, the first two finish
// before the last; their results must be dropped and the busy state kept.
TEST_F(WindowTest, OnlyTheLatestOfSeveralRendersIsShown)
{
    // The worker threads use these locals by reference and are detached, so nothing joins them.
    // Each way out of the test once they are started has to wait until all three have finished.
    std::mutex mutex;
    std::condition_variable released;
    bool lastMayFinish = false;
    std::atomic<int> finished{0};
    auto win = makeWindow([](const Request& r) { return cannedPage(r, 4); });
    // This first render still runs inline. It gives the window its four pages and the 200 pixel
    // picture that must stay while later results are stale.
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    deliver();
    ASSERT_EQ(win->view->pixmap.width(), 200);

    // From here the renders run on threads of their own, so they must not
    // share the request list.
    win->render = [&](const std::wstring& path, int page, int pixels, bool exact, const std::wstring&, const Lp::CancelCheck&) {
        if (page == 3) {
            std::unique_lock<std::mutex> lock(mutex);
            // The predicate covers both a spurious wake-up and a release that happens before this
            // thread starts waiting.
            released.wait(lock, [&] { return lastMayFinish; });
        }
        return cannedPage({path, page, pixels, exact}, 4);
    };
    win->startWorker = [&finished](std::function<void()> job) {
        Lp::startDetachedThread([job, &finished] {
            job();
            // Counted after the job returns, so once the counter reaches n, n results have been
            // posted and the next deliver() can bring them.
            ++finished;
        });
    };
    emit win->pageCombo->activated(1);
    emit win->pageCombo->activated(2);
    emit win->pageCombo->activated(3);

    // Polls without handling events, so no result reaches the window before the deliver() at the
    // end. It gives up after 30 seconds and returns false, instead of hanging the test run.
    auto waitFinished = [&](int n) {
        QElapsedTimer clock;
        clock.start();
        while (finished.load() < n && clock.elapsed() < 30000)
            QThread::msleep(5);
        deliver();
        return finished.load() >= n;
    };
    auto release = [&] {
        {
            // Setting the flag under the mutex keeps the worker from missing the wake-up between
            // testing the flag and going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            lastMayFinish = true;
        }
        released.notify_all();
    };
    // Page 3 is still held back, so a count of 2 can mean only pages 1 and 2. On a timeout the
    // last worker is released and waited for before FAIL() returns, because the locals it uses go
    // away with the function.
    if (!waitFinished(2)) {
        release();
        waitFinished(3);
        FAIL() << "the first two renders did not finish";
    }
    EXPECT_EQ(win->view->pixmap.width(), 200) << "stale pages must not be shown";
    EXPECT_TRUE(win->progressTimer->isActive());
    EXPECT_FALSE(win->rerenderButton->isEnabled());
    EXPECT_TRUE(win->view->message.startsWith(QStringLiteral("正在生成预览…")));

    release();
    ASSERT_TRUE(waitFinished(3));
    // 2000 / 10 + 3 = 203, the picture of page 3, the last one asked for.
    EXPECT_EQ(win->view->pixmap.width(), 203);
    EXPECT_EQ(win->pageCombo->currentIndex(), 3);
    EXPECT_TRUE(win->rerenderButton->isEnabled());
    EXPECT_FALSE(win->progressTimer->isActive());
}

TEST_F(WindowTest, ResultForAClosedWindowIsDropped)
{
    std::function<void()> pending;
    auto win = makeWindow();
    // Keeps the job instead of running it, so the test can destroy the window first and finish the
    // render afterwards.
    win->startWorker = [&pending](std::function<void()> job) { pending = std::move(job); };
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    win.reset();
    pending();
    deliver(); // must not touch the destroyed window
    // The render itself still ran after the window was gone; it is its result that is dropped. The
    // job must therefore carry what it needs and not reach it through the window.
    EXPECT_EQ(requests.size(), 1u);
}

} // namespace
