#pragma once
// One offscreen application for all window tests, with the window's settings
// redirected to a temporary folder so no test touches the user's own.

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace UiTest {

inline QApplication& app()
{
    static QTemporaryDir settingsDir;
    static QApplication* instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// A base that makes sure the application exists before a fixture's widgets.
struct WithApp {
    WithApp() { app(); }
};

} // namespace UiTest
