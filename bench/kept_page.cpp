// What the window's kept page saves: for each file, a fresh fast render at
// the second size against a render at the first size kept and painted again
// at the second, and the time to paint a 1366 x 768 view at 800 % from the
// record. Wall-clock seconds; run on a quiet machine and give the load.
//   kept_page FIRST SECOND FILE...
#include "render/KeptPage.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: kept_page FIRST SECOND FILE...\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const int first = std::atoi(argv[1]);
    const int second = std::atoi(argv[2]);
    std::printf("%-40s %10s %10s %10s %8s\n", "file", "fresh s", "repaint s", "view s", "same");
    for (int i = 3; i < argc; ++i) {
        const std::wstring path = QString::fromLocal8Bit(argv[i]).toStdWString();
        QElapsedTimer clock;
        clock.start();
        const RenderResult fresh = LpPdf::renderFastKept(path, 0, second);
        const double freshS = clock.nsecsElapsed() / 1e9;
        const RenderResult kept = LpPdf::renderFastKept(path, 0, first);
        if (!fresh.ok || !kept.ok || !kept.kept) {
            std::printf("%-40s failed\n", argv[i]);
            continue;
        }
        clock.restart();
        const RenderResult again = LpPdf::repaintKept(kept.kept, second);
        const double repaintS = clock.nsecsElapsed() / 1e9;
        clock.restart();
        const QImage view =
            LpPdf::paintKeptView(*again.kept, 8, QPointF(second / 4.0, second / 4.0), QSize(1366, 768));
        const double viewS = clock.nsecsElapsed() / 1e9;
        const QByteArray name = QString::fromLocal8Bit(argv[i]).section('/', -1).toLocal8Bit();
        std::printf("%-40s %10.2f %10.2f %10.2f %8s\n", name.constData(), freshS, repaintS,
                    view.isNull() ? -1.0 : viewS, again.image == fresh.image ? "yes" : "NO");
    }
    return 0;
}
