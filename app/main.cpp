#include "app/Platform.h"
#include "app/PreflightCommand.h"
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

#include <cstring>

namespace {

bool hasArgument(int argc, char* argv[], const char* key)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], key) == 0)
            return true;
    return false;
}

void silentMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char* argv[])
{
    const bool renderMode = hasArgument(argc, argv, "--render");
    const bool preflightMode = !renderMode && hasArgument(argc, argv, "--preflight");
    if (renderMode || preflightMode) {
        Lp::prepareRenderProcess(argv);
        // The commands report only through their files, output and exit code.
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
        Lp::endProcess(code);
    }
    if (preflightMode)
        Lp::endProcess(runPreflightCommand(arguments));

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
    Lp::setOwnerWindow(*win, owner);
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
    Lp::endProcess(app.exec());
}
