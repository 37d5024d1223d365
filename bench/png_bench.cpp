// PNG writing on its own: reads each PNG given, then saves its pixels with the
// toolkit's PNG writer and with ours, and prints time and size of both.
//   build/bench/png_bench [--ours] page.png [more.png ...]
// --ours skips the toolkit's writer, for profiling ours alone.

#include "app/PngWriter.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

// CPU time of the whole process, all threads: steadier than wall time on a busy machine.
long long cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000LL + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    const bool oursOnly = argc > 1 && QByteArray(argv[1]) == "--ours";
    for (int i = oursOnly ? 2 : 1; i < argc; ++i) {
        const QImage image = QImage(QString::fromLocal8Bit(argv[i])).convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) {
            std::printf("%s: unreadable\n", argv[i]);
            continue;
        }
        const QString qtOut = dir.filePath("qt.png");
        const QString ourOut = dir.filePath("ours.png");
        QElapsedTimer clock;
        clock.start();
        long long cpu = cpuMs();
        if (!oursOnly)
            image.save(qtOut, "PNG");
        const qint64 qtMs = clock.restart();
        const long long qtCpu = cpuMs() - cpu;
        cpu = cpuMs();
        Lp::writePngRgbFile(ourOut.toStdString(), image.width(), image.height(), [&image](int y, uint8_t* rgb) {
            const QRgb* p = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                *rgb++ = uint8_t(qRed(p[x]));
                *rgb++ = uint8_t(qGreen(p[x]));
                *rgb++ = uint8_t(qBlue(p[x]));
            }
        });
        const qint64 ourMs = clock.elapsed();
        const long long ourCpu = cpuMs() - cpu;
        const bool same = QImage(ourOut).convertToFormat(QImage::Format_RGB32) == image;
        std::printf("%-40s %5dx%-5d", argv[i], image.width(), image.height());
        if (!oursOnly)
            std::printf(" qt %6lld ms (cpu %6lld) %9lld B |", qtMs, qtCpu, (long long)QFileInfo(qtOut).size());
        std::printf(" ours %6lld ms (cpu %6lld) %9lld B", ourMs, ourCpu, (long long)QFileInfo(ourOut).size());
        if (!oursOnly)
            std::printf(" (%.2f of qt)", double(QFileInfo(ourOut).size()) / double(QFileInfo(qtOut).size()));
        std::printf("%s\n", same ? "" : "  PIXELS DIFFER");
    }
    return 0;
}
