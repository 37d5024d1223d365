#include "app/RenderCommand.h"

#include "app/PngWriter.h"
#include "ui/RenderChoice.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>

QString argumentAfter(const QStringList& arguments, const QString& key, int n)
{
    const int at = arguments.indexOf(key);
    if (at < 0 || at + n >= arguments.size())
        return QString();
    return arguments.at(at + n);
}

QString windowFileArgument(const QStringList& arguments)
{
    const QString file = argumentAfter(arguments, QStringLiteral("--file"), 1);
    if (!file.isEmpty())
        return file;
    static const QStringList keysWithValue{QStringLiteral("--dir"), QStringLiteral("--owner"), QStringLiteral("--file")};
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (keysWithValue.contains(argument))
            ++i;
        else if (!argument.startsWith(QStringLiteral("--")))
            return argument;
    }
    return QString();
}

namespace {

// The report is read by other programs, which expect Windows line ends
// whatever platform wrote it.
QString withCrLf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void writeReport(const QString& reportPath, const RenderResult& r, qint64 elapsedMs)
{
    QFile file(reportPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QString body;
    QTextStream out(&body);
    out << (r.ok ? "ok" : "FAIL") << ' ' << elapsedMs << "ms pages=" << r.pageCount
        << " size=" << r.pageWidthPt << 'x' << r.pageHeightPt << "pt img="
        << r.image.width() << 'x' << r.image.height()
        << " images=" << r.imageCount << " texts=" << r.textCount
        << " textOnly=" << (r.textOnly ? 1 : 0)
        << "\nerr=" << r.error << "\nnote=" << r.note << '\n';
    out.flush();
    file.write(withCrLf(body).toUtf8());
    file.close();
}

// Both renderers return opaque 32-bit RGB; anything else is converted once.
// The rows are read straight from the page raster while the strips are
// compressed, so no second copy of the page is made.
bool savePng(const QString& path, QImage image)
{
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return false;
    const int width = image.width();
    const auto row = [&image, width](int y, uint8_t* rgb) {
        const QRgb* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            rgb[0] = uint8_t(qRed(p[x]));
            rgb[1] = uint8_t(qGreen(p[x]));
            rgb[2] = uint8_t(qBlue(p[x]));
            rgb += 3;
        }
    };
    // Through the toolkit's file, so that any Unicode path opens on every
    // system (Windows wants the wide-character call for it).
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        const bool written = Lp::writePngRgb(width, image.height(), row, [&file](const uint8_t* bytes, size_t size) {
            return file.write(reinterpret_cast<const char*>(bytes), qint64(size)) == qint64(size);
        });
        file.close();
        if (written && file.error() == QFileDevice::NoError)
            return true;
    }
    // A cut-off PNG would look like a page to whoever reads it.
    QFile::remove(path);
    return false;
}

} // namespace

int runRenderCommand(const QStringList& arguments)
{
    const QString input = argumentAfter(arguments, QStringLiteral("--render"), 1);
    const QString output = argumentAfter(arguments, QStringLiteral("--render"), 2);
    bool valid = false;
    int pixels = argumentAfter(arguments, QStringLiteral("--render"), 3).toInt(&valid, 10);
    if (!valid || pixels <= 0)
        pixels = 2000;
    const bool exact = argumentAfter(arguments, QStringLiteral("--render"), 4) == QLatin1String("exact");

    QElapsedTimer clock;
    clock.start();
    const std::wstring path = QDir::toNativeSeparators(input).toStdWString();
    RenderResult result = Lp::renderFastOrExact(path, 0, pixels, exact);
    const qint64 elapsed = clock.elapsed();

    writeReport(output + QStringLiteral(".txt"), result, elapsed);
    if (result.ok && !output.isEmpty())
        savePng(output, result.image); // a failed save leaves the exit code alone
    return result.ok ? 0 : 1;
}
