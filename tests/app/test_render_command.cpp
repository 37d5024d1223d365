// The render command as other programs use it: run the real executable, read
// back the PNG, the report and the exit code.

#include "app/RenderCommand.h"
#include "render/RenderFast.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Tests the command line in two ways: argument lookup is called directly, while rendering runs the
// real executable in a separate process. runCommand starts it and waits; a rendering test can then
// read the report, whose path is the image path plus .txt, with readFile and take it apart with
// parseReport. The exit code tells whether the page was rendered, and the report and the PNG are
// held against it. Where a run may hang, finished has to be checked before the exit code, since a
// killed process leaves no code of its own choosing.
struct CommandRun {
    int exitCode = -1;
    bool finished = false;
    QByteArray console;
    QByteArray report;
};

CommandRun runCommand(const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    // Both output channels go into console, so a test that expects it empty also rules out text on
    // standard error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(LP_EXE), args);
    CommandRun r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitCode();
    r.console = p.readAll();
    return r;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, and parseReport rejects empty bytes, so a
    // missing report shows up as one that is not well formed.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first report line: "ok|FAIL <ms>ms pages=N size=WxHpt img=WxH images=N texts=N textOnly=0|1"
const QRegularExpression kFirstLine(QStringLiteral(
    "^(ok|FAIL) (\\d+)ms pages=(-?\\d+) size=([^x ]+)x([^ ]+)pt img=(\\d+)x(\\d+) "
    "images=(-?\\d+) texts=(-?\\d+) textOnly=([01])$"));

// wellFormed stays false until the checks in parseReport have passed, and error and note are
// filled just before it is set. The groups in first follow the line: 1 status, 2 milliseconds, 3
// pages, 4 and 5 size in points, 6 and 7 image size in pixels, 8 images, 9 texts, 10 textOnly.
struct Report {
    bool wellFormed = false;
    QRegularExpressionMatch first;
    QString error;
    QString note;
};

// Every line end must be CR LF; the error may span lines up to the one starting "note=".
Report parseReport(const QByteArray& bytes)
{
    Report rep;
    // Equal counts mean that each LF has a CR before it.
    if (!bytes.endsWith("\r\n") || bytes.contains("\n\n") || bytes.count('\n') != bytes.count("\r\n"))
        return rep;
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    // The final CR LF leaves an empty last element, so the shortest report, a status line, err=
    // and note=, splits into 4.
    if (lines.size() < 4 || !lines.last().isEmpty())
        return rep;
    rep.first = kFirstLine.match(lines[0]);
    if (!rep.first.hasMatch() || !lines[1].startsWith(QLatin1String("err=")))
        return rep;
    int noteLine = lines.size() - 2;
    if (!lines[noteLine].startsWith(QLatin1String("note=")))
        return rep;
    // With a two-line error there are 5 elements and noteLine is 3: mid(1, 2) takes both error
    // lines, LF joins them, and mid(4) drops the err= in front.
    rep.error = lines.mid(1, noteLine - 1).join(QLatin1Char('\n')).mid(4);
    rep.note = lines[noteLine].mid(5);
    rep.wellFormed = true;
    return rep;
}

TEST(ArgumentAfter, FindsValuesRelativeToTheFirstKey)
{
    // n counts from the key's first position. --render is at index 2, so n = 4 reaches c at index
    // 6, beyond the second --render, and n = 5 runs off the end and gives an empty string. A value
    // may itself look like an option, and keys are case-sensitive.
    const QStringList args{"prog", "--x", "--render", "a", "b", "--render", "c"};
    struct Row { QString key; int n; QString expected; } rows[] = {
        {"--render", 1, "a"}, {"--render", 2, "b"}, {"--render", 4, "c"},
        {"--render", 5, ""}, {"--dir", 1, ""}, {"--x", 1, "--render"}, {"--Render", 1, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(argumentAfter(args, r.key, r.n), r.expected) << r.key.toStdString() << " " << r.n;
    EXPECT_EQ(argumentAfter({"prog", "--dir"}, "--dir", 1), QString());
}

TEST(WindowFileArgument, BareFileOrFileOption)
{
    // --dir and --owner use up the word after them, so that word is not taken for the file, while
    // an unknown option is skipped alone. A --file with nothing after it counts as absent.
    struct Row {
        const char* name;
        QStringList args;
        QString expected;
    } rows[] = {
        {"bare file", {"prog", "海报 终稿.ai"}, "海报 终稿.ai"},
        {"after a start folder", {"prog", "--dir", "/d", "a.pdf"}, "a.pdf"},
        {"after an owner", {"prog", "--owner", "131844", "a.pdf"}, "a.pdf"},
        {"a value is not a file", {"prog", "--dir", "a.pdf"}, ""},
        {"--file wins", {"prog", "b.pdf", "--file", "f.ai"}, "f.ai"},
        {"empty --file falls back", {"prog", "b.pdf", "--file"}, "b.pdf"},
        {"unknown option skipped", {"prog", "--verbose", "a.pdf"}, "a.pdf"},
        {"first of two", {"prog", "a.pdf", "b.pdf"}, "a.pdf"},
        {"nothing", {"prog"}, ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(windowFileArgument(r.args), r.expected) << r.name;
}

TEST(RenderCommand, RendersTheSampleToPngAndReport)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("page.png");
    const CommandRun run = runCommand({"--render", LP_SAMPLE, out, "2000"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.console.isEmpty()) << run.console.constData();

    const Report rep = parseReport(readFile(out + ".txt"));
    ASSERT_TRUE(rep.wellFormed) << readFile(out + ".txt").constData();
    EXPECT_EQ(rep.first.captured(1), "ok");
    EXPECT_EQ(rep.first.captured(3), "1");
    // Sizes are written like %g: A5 in points.
    EXPECT_EQ(rep.first.captured(4), "419.53");
    EXPECT_EQ(rep.first.captured(5), "595.28");
    // The long edge gets the 2000 pixels and the width follows: 2000 × 419.53 / 595.28 = 1409.5,
    // which comes out as 1410.
    EXPECT_EQ(rep.first.captured(6), "1410");
    EXPECT_EQ(rep.first.captured(7), "2000");
    EXPECT_TRUE(rep.error.isEmpty());

    const QImage png(out, "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), QSize(1410, 2000));
}

// Callers read the PNG's pixels, so they must be the rendered ones exactly.
TEST(RenderCommand, PngHoldsTheRenderedPixels)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("page.png");
    // 333 pixels make the A5 sample 235 wide: an odd row length.
    const CommandRun run = runCommand({"--render", LP_SAMPLE, out, "333"});
    ASSERT_EQ(run.exitCode, 0);
    // The reference image is rendered in this process with the same long edge; the first page has
    // index 0 here.
    const RenderResult rendered = LpPdf::renderFast(QStringLiteral(LP_SAMPLE).toStdWString(), 0, 333);
    ASSERT_TRUE(rendered.ok);
    const QImage png(out, "PNG");
    ASSERT_EQ(png.size(), QSize(235, 333));
    // QImage's == is false for images of different formats, and the format a PNG loads in depends
    // on the file, so it is converted first.
    EXPECT_TRUE(png.convertToFormat(QImage::Format_RGB32) == rendered.image);
}

TEST(RenderCommand, UnwritableImageKeepsExitCode)
{
    QTemporaryDir dir;
    // A folder with the output's own name blocks the image whatever rights the test runs with.
    QDir(dir.path()).mkdir("folder");
    struct Row { const char* name; QString out; } rows[] = {
        {"missing folder", dir.filePath("no/such/page.png")},
        {"folder in the way", dir.filePath("folder")},
    };
    for (const Row& r : rows) {
        const CommandRun run = runCommand({"--render", LP_SAMPLE, r.out, "200"});
        EXPECT_EQ(run.exitCode, 0) << r.name;
        // isFile rather than exists, because in the second row the folder itself is still there.
        EXPECT_FALSE(QFileInfo(r.out).isFile()) << r.name;
    }
    // Only the second row is checked for a report, which lies beside the folder; in the first row
    // the report's own folder is missing too.
    EXPECT_TRUE(parseReport(readFile(dir.filePath("folder.txt"))).wellFormed);
}

TEST(RenderCommand, PixelValuesAndModeWord)
{
    QTemporaryDir dir;
    // Zero, negative and non-numeric sizes fall back to 2000, and a mode word with capitals leaves
    // the fast renderer in use. name is also the output's file name, so it must be unique.
    struct Row { const char* name; QStringList extra; int longEdge; } rows[] = {
        {"none", {}, 2000},
        {"zero", {"0"}, 2000},
        {"negative", {"-5"}, 2000},
        {"letters", {"abc"}, 2000},
        {"valid", {"300"}, 300},
        {"capital mode word", {"300", "Exact"}, 300},
        {"upper-case mode word", {"300", "EXACT"}, 300},
    };
    for (const Row& r : rows) {
        const QString out = dir.filePath(QString::fromLatin1(r.name) + ".png");
        const CommandRun run = runCommand(QStringList{"--render", LP_SAMPLE, out} + r.extra);
        EXPECT_EQ(run.exitCode, 0) << r.name;
        const Report rep = parseReport(readFile(out + ".txt"));
        ASSERT_TRUE(rep.wellFormed) << r.name;
        // The sample is taller than wide, so group 7, the height, is the long edge.
        EXPECT_EQ(rep.first.captured(7).toInt(), r.longEdge) << r.name;
        // Only the fast renderer counts text, so a count shows which mode ran.
        EXPECT_GT(rep.first.captured(9).toInt(), 0) << r.name;
    }
}

TEST(RenderCommand, FailureWritesReportButNoImage)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("missing.png");
    const CommandRun run = runCommand({"--render", dir.filePath("nothing-here.pdf"), out});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.console.isEmpty());
    EXPECT_FALSE(QFile::exists(out));
    const Report rep = parseReport(readFile(out + ".txt"));
    ASSERT_TRUE(rep.wellFormed);
    EXPECT_EQ(rep.first.captured(1), "FAIL");
    // A failed run still writes the complete first line, with 0 as the image width.
    EXPECT_EQ(rep.first.captured(6), "0");
    EXPECT_EQ(rep.error, QString::fromUtf8("打不开文件（可能被占用或已移动）。"));
}

TEST(RenderCommand, ReportNameAppendsTxtAndFolderInputFails)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("a.b.png");
    // The input is the temporary folder itself. --other shifts the later positions, which must not
    // matter because values are counted from --render.
    const CommandRun run = runCommand({"--other", "--render", dir.path(), out, "500", "exact"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(QFile::exists(dir.filePath("a.b.png.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath("a.b.txt")));
    EXPECT_TRUE(parseReport(readFile(out + ".txt")).wellFormed);
}

// Real files from public sources: whatever their state, each run must end on
// its own with 0 or 1 and a well-formed report that agrees with the exit code.
TEST(RenderCommand, CorpusFilesEndWithAReport)
{
    const QDir corpus(QStringLiteral(LP_CORPUS_DIR));
    // A corpus folder that does not exist also gives an empty list, and so skips the test.
    const QStringList files = corpus.entryList({"*.ai", "*.pdf"}, QDir::Files, QDir::Name);
    if (files.isEmpty())
        GTEST_SKIP() << "no corpus at " << LP_CORPUS_DIR;
    QTemporaryDir dir;
    int failed = 0;
    for (const QString& name : files) {
        // The input's own suffix is kept, so x.ai and x.pdf get separate outputs.
        const QString out = dir.filePath(name + ".png");
        const CommandRun run = runCommand({"--render", corpus.filePath(name), out, "600"}, 60000);
        ASSERT_TRUE(run.finished) << name.toStdString() << " did not finish";
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << name.toStdString();
        const Report rep = parseReport(readFile(out + ".txt"));
        ASSERT_TRUE(rep.wellFormed) << name.toStdString();
        // These comparisons work both ways: exit code 0 goes with ok, an empty error and a PNG,
        // and exit code 1 with the opposite of all three.
        EXPECT_EQ(rep.first.captured(1) == "ok", run.exitCode == 0) << name.toStdString();
        EXPECT_EQ(rep.error.isEmpty(), run.exitCode == 0) << name.toStdString();
        EXPECT_EQ(QFile::exists(out), run.exitCode == 0) << name.toStdString();
        if (run.exitCode != 0)
            ++failed;
    }
    // Files that could not be rendered do not fail the test; with 10 files and 2 failures this
    // prints 8 of 10.
    std::printf("%d of %d corpus files rendered\n", int(files.size()) - failed, int(files.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // No event loop is started, because runCommand blocks in waitForFinished instead. The object
    // lives until the tests have ended.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
