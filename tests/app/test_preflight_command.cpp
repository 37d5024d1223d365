// The preflight command as other programs use it: the real executable, its
// JSON and its exit code.

#include "tests/common/PdfBuilder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Runs the built executable with --preflight on PDFs written into a temporary folder and judges it
// by its exit code and its JSON. A test writes its input, starts the process through preflight,
// reads the result with parsed and checks boxes in it with expectBox. The input has to be closed
// before the process starts, which is why each written file gets a block of its own. An exit code
// of -1 with empty output means the run timed out or did not start, so it matches neither the 0
// nor the 1 that the tests expect.
struct CommandOutput {
    int exitCode = -1;
    QByteArray out;
};

CommandOutput preflight(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(LP_EXE), QStringList{QStringLiteral("--preflight")} + args);
    CommandOutput r;
    // waitForFinished is false after 60 seconds and also when the executable could not be started.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitCode();
    // Standard error stays on its own channel, so a diagnostic printed there cannot break the
    // JSON.
    r.out = p.readAllStandardOutput();
    return r;
}

QJsonObject parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // An ASSERT needs a void function, so a parse error is recorded here with the raw text and the
    // test goes on. The returned object is then empty, as it is when the top level is not an
    // object.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json.toStdString();
    return doc.object();
}

// A missing key reads as undefined, not null, and fails even when nullable is true. The ASSERTs
// leave only this function, so a caller's loop goes on to its next box.
void expectBox(const QJsonValue& v, bool nullable, const char* what)
{
    SCOPED_TRACE(what);
    if (nullable && v.isNull())
        return;
    ASSERT_TRUE(v.isArray());
    const QJsonArray a = v.toArray();
    ASSERT_EQ(a.size(), 4);
    for (const QJsonValue& n : a)
        EXPECT_TRUE(n.isDouble());
    // Equal values pass, so a box without width or height is accepted.
    EXPECT_LE(a[0].toDouble(), a[2].toDouble());
    EXPECT_LE(a[1].toDouble(), a[3].toDouble());
}

// A page with one finding of most kinds: a low-resolution RGB image, an
// inline image, a font not embedded, a spot colour, a hairline, and a trim
// box without bleed.
std::string pageWithFindings()
{
    // Sixteen bytes follow ID because the inline image is 4 × 4 at one byte a pixel; a new size
    // needs new data. The cm before /Im stretches the image over the square from 10 to 110 on both
    // axes, and the expected bboxPt and ppi depend on that.
    const std::string content =
        "q 100 0 0 100 10 10 cm /Im Do Q q 20 0 0 20 150 150 cm BI /W 4 /H 4 /BPC 8 /CS /G ID 0123456789abcdef EI Q "
        "BT /F 12 Tf 20 150 Td (Text) Tj ET /S CS 1 SCN 0.1 w 10 190 m 190 190 l S";
    // Objects 1 to 4 are taken by pageWith, so the extra ones start at 5, and the names /Im, /F
    // and /S must match those in the content. The image data is unfiltered, hence exactly 50 × 40
    // × 3 = 6000 bytes.
    return TestPdf::pageWith(
        "/MediaBox [0 0 200 200] /TrimBox [5 5 195 195] /Resources << /XObject << /Im 5 0 R >> "
        "/Font << /F 6 0 R >> /ColorSpace << /S [/Separation /Gold /DeviceCMYK 7 0 R] >> >>",
        content,
        {{5, TestPdf::streamObject("<< /Type /XObject /Subtype /Image /Width 50 /Height 40 /ColorSpace /DeviceRGB "
                                   "/BitsPerComponent 8",
                                   std::string(50 * 40 * 3, '\x40'))},
         {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         {7, "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0 0] /C1 [0 0.2 1 0] >>"}});
}

TEST(PreflightCommand, JsonShapeToAFileAndToStandardOutput)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("page.pdf"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string bytes = pageWithFindings();
        f.write(bytes.data(), qint64(bytes.size()));
    }
    const QString out = dir.filePath(QStringLiteral("page.json"));
    const CommandOutput toFile = preflight({in, out});
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_TRUE(toFile.out.isEmpty());
    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray fileJson = written.readAll();
    const CommandOutput toConsole = preflight({in});
    EXPECT_EQ(toConsole.exitCode, 0);
    // Bytes are compared rather than parsed values, so layout, key order and line ends have to
    // agree too.
    EXPECT_EQ(toConsole.out, fileJson);

    const QJsonObject r = parsed(fileJson);
    EXPECT_EQ(r[QStringLiteral("file")].toString(), in);
    EXPECT_EQ(r[QStringLiteral("page")].toInt(), 1);
    EXPECT_EQ(r[QStringLiteral("pageSizePt")].toArray(), QJsonArray({200, 200}));
    const QJsonObject boxes = r[QStringLiteral("boxes")].toObject();
    EXPECT_EQ(boxes[QStringLiteral("media")].toArray(), QJsonArray({0, 0, 200, 200}));
    EXPECT_EQ(boxes[QStringLiteral("trim")].toArray(), QJsonArray({5, 5, 195, 195}));
    // isNull is false for a missing key, so a box the page does not define has to be present as
    // null.
    EXPECT_TRUE(boxes[QStringLiteral("crop")].isNull());
    EXPECT_TRUE(boxes[QStringLiteral("bleed")].isNull());

    const QJsonArray images = r[QStringLiteral("images")].toArray();
    ASSERT_EQ(images.size(), 2);
    const QJsonObject placed = images[0].toObject();
    EXPECT_EQ(placed[QStringLiteral("widthPx")].toInt(), 50);
    EXPECT_EQ(placed[QStringLiteral("heightPx")].toInt(), 40);
    // The lower of the two axes is expected: 50 px over 100 pt is 50 × 72 / 100 = 36 ppi across,
    // 40 px over 100 pt is 28.8 ppi down.
    EXPECT_DOUBLE_EQ(placed[QStringLiteral("ppi")].toDouble(), 28.8);
    EXPECT_EQ(placed[QStringLiteral("colorSpace")].toString(), QStringLiteral("DeviceRGB"));
    EXPECT_EQ(placed[QStringLiteral("bitsPerComponent")].toInt(), 8);
    EXPECT_EQ(placed[QStringLiteral("bboxPt")].toArray(), QJsonArray({10, 10, 110, 110}));
    EXPECT_TRUE(images[1].toObject()[QStringLiteral("inline")].toBool());

    const QJsonArray fonts = r[QStringLiteral("fonts")].toArray();
    ASSERT_EQ(fonts.size(), 1);
    // The whole object is compared, so an added key fails as well.
    EXPECT_EQ(fonts[0].toObject(), QJsonObject({{QStringLiteral("name"), QStringLiteral("Helvetica")},
                                                {QStringLiteral("type"), QStringLiteral("Type1")},
                                                {QStringLiteral("embedded"), false}}));
    EXPECT_EQ(r[QStringLiteral("spotColors")].toArray(), QJsonArray({QStringLiteral("Gold")}));

    QStringList kinds;
    for (const QJsonValue& v : r[QStringLiteral("findings")].toArray()) {
        const QJsonObject f = v.toObject();
        const QString kind = f[QStringLiteral("kind")].toString();
        SCOPED_TRACE(kind.toStdString());
        // Kind and severity become one word per finding, so the single comparison after the loop
        // checks which findings there are, how severe they are and their order.
        kinds << kind + QLatin1Char('/') + f[QStringLiteral("severity")].toString();
        EXPECT_FALSE(f[QStringLiteral("text")].toString().isEmpty());
        EXPECT_GE(f[QStringLiteral("count")].toDouble(), 1);
        for (const QJsonValue& item : f[QStringLiteral("items")].toArray())
            expectBox(item.toObject()[QStringLiteral("bboxPt")], false, "item");
    }
    EXPECT_EQ(kinds.join(QLatin1Char(' ')).toStdString(),
              "image-resolution/error colour-space/warning spot-colour/info font-not-embedded/error "
              "hairline/warning bleed/warning");
    // The errors are image-resolution and font-not-embedded, the warnings colour-space, hairline
    // and bleed; the spot-colour info counts in neither total.
    EXPECT_EQ(r[QStringLiteral("errors")].toInt(), 2);
    EXPECT_EQ(r[QStringLiteral("warnings")].toInt(), 3);
    EXPECT_TRUE(r[QStringLiteral("complete")].toBool());
}

// Figures a page writes with two decimals (A5 is 419.53 pt wide) come out
// as written, not as the nearest double of a multiple of 0.01.
TEST(PreflightCommand, FiguresKeepTheirDecimals)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("a5.pdf"));
    {
        QFile f(in);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string bytes = TestPdf::pageWith(
            "/MediaBox [0 0 419.53 595.28] /TrimBox [8.5 8.5 411.03 586.78] /Resources << /XObject << /Im 5 0 R >> >>",
            "q 22.33 0 0 22.33 10.07 10.07 cm /Im Do Q 0.07 w 0 0 m 100 100 l S",
            {{5, TestPdf::streamObject("<< /Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace "
                                       "/DeviceGray /BitsPerComponent 8",
                                       std::string(400, '\x40'))}});
        f.write(bytes.data(), qint64(bytes.size()));
    }
    const CommandOutput run = preflight({in});
    ASSERT_EQ(run.exitCode, 0);
    const QString json = QString::fromUtf8(run.out);
    // The comma shows that the figure ends at two decimals. The raw text is searched because a
    // parsed double no longer tells how many digits were written.
    EXPECT_TRUE(json.contains(QStringLiteral("419.53,"))) << json.toStdString();
    // Matches four or more digits after a point, such as 32.4000001; three decimals still pass.
    const QRegularExpression longFigure(QStringLiteral("[0-9]\\.[0-9]{4,}"));
    EXPECT_FALSE(json.contains(longFigure)) << json.toStdString();
    const QJsonObject r = parsed(run.out);
    EXPECT_EQ(r[QStringLiteral("pageSizePt")].toArray(), QJsonArray({419.53, 595.28}));
    // The right and top edges are sums, 10.07 + 22.33 = 32.40, so this covers a computed figure
    // besides those copied from the page.
    EXPECT_EQ(r[QStringLiteral("images")].toArray()[0].toObject()[QStringLiteral("bboxPt")].toArray(),
              QJsonArray({10.07, 10.07, 32.4, 32.4}));
}

TEST(PreflightCommand, UnreadableInputExitsWithTheRenderersMessage)
{
    QTemporaryDir dir;
    const QString notPdf = dir.filePath(QStringLiteral("old.ai"));
    {
        QFile f(notPdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // This file opens but holds only a PostScript header, unlike the second case, whose path
        // does not exist.
        f.write("%!PS-Adobe-3.0 EPSF-3.0\n");
    }
    const struct {
        QString path;
        const char* message;
    } cases[] = {
        {notPdf, "这个文件里没有 PDF 内容（可能是很老的 AI 格式或 EPS），打印软件通常也读不到它。"},
        {dir.filePath(QStringLiteral("missing.pdf")), "打不开文件（可能被占用或已移动）。"},
    };
    for (const auto& c : cases) {
        const CommandOutput run = preflight({c.path});
        EXPECT_EQ(run.exitCode, 1);
        const QJsonObject r = parsed(run.out);
        EXPECT_EQ(r[QStringLiteral("error")].toString(), QString::fromUtf8(c.message));
        EXPECT_EQ(r[QStringLiteral("file")].toString(), c.path);
        // A failed run still prints a JSON object with error and file. Leaving findings out,
        // rather than empty, lets a reader tell a failure from a page without problems.
        EXPECT_FALSE(r.contains(QStringLiteral("findings")));
    }
}

} // namespace
