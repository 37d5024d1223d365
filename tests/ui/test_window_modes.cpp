// The window in both modes: the fast reader's diagnosis beside an exact
// render, the text-only message that fits the file, and the password of an
// encrypted file asked for in exact mode.

#include "ui/MainWin.h"

#include "ui/ImageView.h"
#include "ui/PreflightPanel.h"
#include "ui/Settings.h"
#include "UiTestApp.h"
#include "tests/common/EncryptedPdf.h"
#include "tests/common/PdfBuilder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QRadioButton>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace {

using Lp::MainWin;

const QString illustratorFast = QStringLiteral(
    "这一页只有文字，没有图形。\n多半是这个 AI 文件存储时没有勾选「创建 PDF 兼容文件」，打印软件读不到内容。\n"
    "换「精确」模式能看到那段提示文字；解决方法见下面。");
const QString illustratorExact = QStringLiteral(
    "这一页只有文字，没有图形。\n多半是这个 AI 文件存储时没有勾选「创建 PDF 兼容文件」，打印软件读不到内容。\n"
    "图上就是 AI 留下的那段提示文字；解决方法见下面。");
const QString plainFast = QStringLiteral("这一页只有文字。快速模式不画文字，所以这里是空白的。\n换「精确」模式能看到文字。");

std::wstring wide(const std::string& path) { return QString::fromStdString(path).toStdWString(); }

bool spinUntil(const std::function<bool()>& done, int deadlineMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < deadlineMs)
        QTest::qWait(10);
    return done();
}

using Lp::openSettings;

TEST(TextOnlyMessage, FitsTheFileAndTheMode)
{
    RenderResult illustrator;
    illustrator.textOnly = true;
    illustrator.fromIllustrator = true;
    RenderResult plain;
    plain.textOnly = true;
    RenderResult graphics;
    graphics.fromIllustrator = true;
    struct Row {
        const char* name;
        const RenderResult& result;
        bool exact;
        QString expected;
    } rows[] = {
        {"Illustrator, fast", illustrator, false, illustratorFast},
        {"Illustrator, exact: the notice is on the picture", illustrator, true, illustratorExact},
        {"plain text document, fast", plain, false, plainFast},
        {"plain text document, exact: nothing to say", plain, true, QString()},
        {"a page with graphics", graphics, false, QString()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Lp::textOnlyMessage(row.result, row.exact), row.expected) << row.name;
}

// An exact render draws the text, so only the fast reader's collect pass,
// run beside it, can tell that the page holds nothing else.
TEST(RenderPage, ExactRenderCarriesTheFastDiagnosis)
{
    if (!LP_HAVE_POPPLER)
        GTEST_SKIP() << "built without the exact renderer";
    const std::string textPage = TestPdf::pageWith(
        "/MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> >>", "BT /F1 40 Tf 10 30 Td (HH) Tj ET",
        {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
    const TestPdf::TempFile asAi(textPage, ".ai");
    const TestPdf::TempFile asPdf(textPage);
    const TestPdf::TempFile drawn(TestPdf::pageWith("/MediaBox [0 0 200 100]", "0 0 50 50 re f BT (a) Tj ET"));
    struct Row {
        const char* name;
        std::string path;
        bool textOnly;
        bool illustrator;
    } rows[] = {
        {"text-only Illustrator file", asAi.path, true, true},
        {"text-only PDF", asPdf.path, true, false},
        {"a page with a square", drawn.path, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RenderResult r = Lp::renderPage(wide(row.path), 0, 200, true, {}, {});
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.textOnly, row.textOnly);
        EXPECT_EQ(r.textCount, 1);
        EXPECT_EQ(r.fromIllustrator, row.illustrator);
        EXPECT_TRUE(r.note.isEmpty()) << "the exact picture leaves nothing out";
    }
}

// When the component cannot read a file the fast reader can explain, the
// explanation stands beside the component's code.
TEST(RenderPage, ExactFailureCarriesTheFastExplanation)
{
    if (!LP_HAVE_POPPLER)
        GTEST_SKIP() << "built without the exact renderer";
    const TestPdf::TempFile eps("%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: Adobe Illustrator(R) 8.0\n", ".ai");
    const RenderResult r = Lp::renderPage(wide(eps.path), 0, 200, true, {}, {});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(
        QStringLiteral("这个文件里没有 PDF 内容（可能是很老的 AI 格式或 EPS），打印软件通常也读不到它。\n")))
        << r.error.toStdString();
    EXPECT_TRUE(r.error.contains(QStringLiteral("（0x"))) << r.error.toStdString();
}

// A window whose exact renders run on threads of their own and block until
// they are cancelled; fast renders answer at once.
struct ControlsTest : ::testing::Test {
    int started = 0; // on the user-interface thread only
    std::unique_ptr<MainWin> win;
    std::atomic<int> exactCancelled{0};
    std::atomic<int> finished{0};

    void SetUp() override
    {
        UiTest::app();
        openSettings()->clear();
        win = std::make_unique<MainWin>(QString());
        win->resize(1000, 800);
        win->render = [this](const std::wstring& path, int page, int pixels, bool exact, const std::wstring&,
                             const Lp::CancelCheck& cancelled) {
            if (exact) {
                QElapsedTimer clock;
                clock.start();
                while (!cancelled() && clock.elapsed() < 20000)
                    QThread::msleep(2);
                if (cancelled())
                    ++exactCancelled;
            }
            return UiTest::cannedPage({path, page, pixels, exact});
        };
        win->startWorker = [this](std::function<void()> job) {
            ++started;
            Lp::startDetachedThread([this, job] {
                job();
                ++finished;
            });
        };
    }

    void TearDown() override
    {
        win.reset(); // cancels what still runs
        spinUntil([&] { return finished.load() == started; });
    }

};

// Choosing fast while an exact render runs stops it and shows the fast
// picture: the controls and the picture agree.
TEST_F(ControlsTest, ModeChangeCancelsTheRunningRender)
{
    win->exactRadio->setChecked(true);
    win->openFile(QStringLiteral("/tmp/page.pdf"));
    EXPECT_TRUE(win->stopButton->isEnabled());
    win->fastRadio->click();
    ASSERT_TRUE(spinUntil([&] { return finished.load() == 2 && !win->progressTimer->isActive(); }));
    EXPECT_EQ(exactCancelled.load(), 1);
    EXPECT_TRUE(win->fastRadio->isChecked());
    EXPECT_TRUE(win->statusLabel->text().contains(QStringLiteral("快速 2000 像素")))
        << win->statusLabel->text().toStdString();
    EXPECT_FALSE(win->stopButton->isEnabled());
}

// Esc and the stop button end the busy state at once; the result of the
// stopped render never shows.
TEST_F(ControlsTest, EscAndStopEndARunningRender)
{
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Esc" : "stop button");
        win->exactRadio->setChecked(true);
        const int before = finished.load();
        win->openFile(QStringLiteral("/tmp/page.pdf"));
        ASSERT_TRUE(win->progressTimer->isActive());
        if (byKey) {
            win->show();
            QApplication::setActiveWindow(win.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(win.get()));
            QTest::keyClick(win.get(), Qt::Key_Escape);
        } else {
            win->stopButton->click();
        }
        EXPECT_FALSE(win->progressTimer->isActive());
        EXPECT_TRUE(win->rerenderButton->isEnabled());
        EXPECT_FALSE(win->stopButton->isEnabled());
        EXPECT_EQ(win->view->message, QStringLiteral("已停止渲染。点「重新渲染」再画一次。"));
        ASSERT_TRUE(spinUntil([&] { return finished.load() == before + 1; }));
        QTest::qWait(20);
        EXPECT_TRUE(win->view->pixmap.isNull()) << "the stopped render's page showed";
    }
}

// On a 1366-pixel screen the window must leave room for another program,
// with the page chooser shown, the hint folded or not, the preflight panel
// shown or not.
TEST(WindowRoom, NarrowEnoughToShareASmallScreen)
{
    UiTest::app();
    openSettings()->clear();
    MainWin win{QString()};
    win.pageCombo->addItem(QStringLiteral("第 10 页 / 共 12 页"));
    win.pageCombo->show();
    win.thumbnailButton->show();
    for (const bool folded : {false, true}) {
        if (win.hintFoldButton->isChecked() != folded)
            win.hintFoldButton->click();
        // Idle and busy: the stop button takes the re-render button's place.
        win.stopButton->setVisible(folded);
        win.rerenderButton->setVisible(!folded);
        win.preflightPanel->dock->setVisible(folded);
        win.layout()->activate();
        EXPECT_LE(win.minimumSizeHint().width(), 800) << (folded ? "folded" : "unfolded");
    }
    EXPECT_TRUE(openSettings()->value(QStringLiteral("HintFolded")).toBool()) << "the fold is remembered";
    MainWin again{QString()};
    EXPECT_TRUE(again.hintFoldButton->isChecked());
    EXPECT_FALSE(again.hintLabel->text().contains(QStringLiteral("解决方法")));
}

// Answers password dialogs as they appear, from a timer that also fires
// inside the dialog's own event loop: each answer in turn, a null one cancels.
struct DialogAnswers {
    QStringList answers;
    QStringList questions;
    QTimer timer;
    explicit DialogAnswers(QStringList given) : answers(std::move(given))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || answers.isEmpty())
                return;
            EXPECT_EQ(dialog->textEchoMode(), QLineEdit::Password);
            questions << dialog->labelText();
            const QString text = answers.takeFirst();
            if (text.isNull()) {
                dialog->reject();
            } else {
                dialog->setTextValue(text);
                dialog->accept();
            }
        });
        timer.start(20);
    }
};

struct PasswordTest : ::testing::Test {
    void SetUp() override
    {
        UiTest::app();
        openSettings()->clear();
    }
};

// A wrong password asks again, the right one opens the file, and nothing of
// it reaches the settings.
TEST_F(PasswordTest, ExactModeAsksUntilTheFileOpens)
{
    if (!LP_HAVE_POPPLER)
        GTEST_SKIP() << "built without the exact renderer";
    const TestPdf::TempFile locked(TestPdf::encryptedSquare("s3cret", "owner"));
    MainWin win{QString()};
    win.resize(1000, 800);
    win.exactRadio->setChecked(true);
    DialogAnswers dialogs({QStringLiteral("wrong"), QStringLiteral("s3cret")});
    win.openFile(QString::fromStdString(locked.path));
    ASSERT_TRUE(spinUntil([&] { return !win.view->pixmap.isNull(); }));
    ASSERT_EQ(dialogs.questions.size(), 2);
    EXPECT_TRUE(dialogs.questions[0].contains(QStringLiteral("加了密码，请输入"))) << dialogs.questions[0].toStdString();
    EXPECT_TRUE(dialogs.questions[1].startsWith(QStringLiteral("密码不对"))) << dialogs.questions[1].toStdString();
    EXPECT_TRUE(win.statusLabel->text().contains(QStringLiteral("精确"))) << win.statusLabel->text().toStdString();
    for (const QString& key : openSettings()->allKeys())
        EXPECT_FALSE(openSettings()->value(key).toString().contains(QStringLiteral("s3cret"))) << key.toStdString();

    // The next render of the same file needs no question.
    win.startRender(true);
    ASSERT_TRUE(spinUntil([&] { return !win.progressTimer->isActive(); }));
    EXPECT_EQ(dialogs.questions.size(), 2);
    EXPECT_FALSE(win.view->pixmap.isNull());
}

TEST_F(PasswordTest, CancelEndsWithAClearMessage)
{
    if (!LP_HAVE_POPPLER)
        GTEST_SKIP() << "built without the exact renderer";
    const TestPdf::TempFile locked(TestPdf::encryptedSquare("s3cret", "owner"));
    MainWin win{QString()};
    win.exactRadio->setChecked(true);
    DialogAnswers dialogs({QString()});
    win.openFile(QString::fromStdString(locked.path));
    ASSERT_TRUE(spinUntil([&] { return !win.progressTimer->isActive() && dialogs.answers.isEmpty(); }));
    EXPECT_EQ(win.view->message,
              QStringLiteral("这个文件加了密码，没有输入密码就打不开。\n点「重新渲染」可以再输一次密码。"));
    EXPECT_TRUE(win.view->pixmap.isNull());
    EXPECT_TRUE(win.rerenderButton->isEnabled());
}

// Fast mode cannot decrypt; it sends the user to the mode that asks.
TEST(RenderPage, FastModeSaysExactModeAsksForThePassword)
{
    const TestPdf::TempFile locked(TestPdf::encryptedSquare("s3cret", "owner"));
    const RenderResult r = Lp::renderPage(wide(locked.path), 0, 100, false, {}, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("文件的 PDF 内容加了密，快速模式读不了。请换「精确」模式，要密码时它会请你输入。"));
}

} // namespace
