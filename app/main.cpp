#include "app/RenderCommand.h"
#include "ui/MainWin.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

bool hasArgument(int argc, char* argv[], const char* key)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], key) == 0)
            return true;
    return false;
}

void silentMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Large renders spend much of their time in page faults: every fresh page of
// a decoded photo, a progressive JPEG's coefficient buffer or the page raster
// faults once per 4 KiB. Huge pages cut those faults about fifty-fold, but on
// systems that grant them only on request, glibc's allocator asks for them
// only when told so by a tunable, and tunables are read at process start. So
// the render command starts itself again once, with the tunable set. Where
// huge pages are always or never on, or the restart fails, it simply goes on.
void restartWithHugePages(char* argv[])
{
    constexpr const char* kTunable = "glibc.malloc.hugetlb=1";
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb"))
        return; // set already, by us or by whoever started us
    std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (!f)
        return;
    char mode[128] = {};
    const bool read = std::fgets(mode, sizeof mode, f) != nullptr;
    std::fclose(f);
    if (!read || !std::strstr(mode, "[madvise]"))
        return;
    std::string value = tunables && *tunables ? std::string(tunables) + ":" + kTunable : std::string(kTunable);
    if (setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Still here: the restart failed. Leave the environment as it was.
    if (tunables)
        setenv("GLIBC_TUNABLES", tunables, 1);
    else
        unsetenv("GLIBC_TUNABLES");
}

} // namespace

int main(int argc, char* argv[])
{
    const bool renderMode = hasArgument(argc, argv, "--render");
    if (renderMode) {
        restartWithHugePages(argv);
        // The command shows no window and must work without a display; it
        // reports only through its files and exit code.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        qInstallMessageHandler(silentMessages);
    }
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei UI"), 9));

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--render"))) {
        const int code = runRenderCommand(arguments);
        // Files are closed by now; end at once so no destructor or stray
        // thread can delay or change the exit code.
        _exit(code);
    }

    // Every text of the window is Chinese; the toolkit's own dialogs (the
    // open-file dialog's buttons and columns) should speak the same language.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&toolkitTexts);

    // The window lives until the process ends; it is never deleted.
    auto* win = new Lp::MainWin(argumentAfter(arguments, QStringLiteral("--dir"), 1));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        Lp::placeWindow(*win, screen->availableGeometry());
    win->show();
    // The owner keeps the preview above the application that started it.
    const qint64 owner = Lp::ownerWindowId(argumentAfter(arguments, QStringLiteral("--owner"), 1));
    if (owner != 0 && win->windowHandle()) {
        if (QWindow* ownerWindow = QWindow::fromWinId(WId(owner)))
            win->windowHandle()->setTransientParent(ownerWindow);
    }
    win->activateWindow();
    win->raise();
    const QString file = windowFileArgument(arguments);
    QTimer::singleShot(0, win, [win, file] {
        if (!file.isEmpty() && QFileInfo::exists(file))
            win->openFile(file);
        else if (!win->chooseFile())
            QCoreApplication::quit();
    });
    // Render threads still working are cut off with the process.
    _exit(app.exec());
}
