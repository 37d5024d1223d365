#include "app/RenderCommand.h"

#include <QApplication>
#include <QFont>

#include <cstring>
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

} // namespace

int main(int argc, char* argv[])
{
    const bool renderMode = hasArgument(argc, argv, "--render");
    if (renderMode) {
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
    _exit(0);
}
