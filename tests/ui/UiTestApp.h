#pragma once
// One offscreen application for all window tests, with the window's settings
// redirected to a temporary folder so no test touches the user's own. (The
// registry cannot be redirected: on Windows the tests run in a Wine prefix of
// their own, and the cases take turns with it.)

#include "result/RenderResult.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <string>

namespace UiTest {

inline QApplication& app()
{
    static QTemporaryDir settingsDir;
    static QApplication* instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        // The tests drive the toolkit's own file dialog; Windows would show
        // its native one, which no test can reach.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *instance;
}

// One render request as a test's stand-in renderer saw it.
struct Request {
    std::wstring path;
    int page;
    int pixels;
    bool exact;
};

// A page whose image is a tenth of the requested pixels wide (plus the page
// index, so the test can tell which request it shows).
inline RenderResult cannedPage(const Request& r, int pageCount = 1)
{
    RenderResult result;
    result.ok = true;
    result.pageCount = pageCount;
    result.pageWidthPt = 595.276;
    result.pageHeightPt = 841.89;
    result.image = QImage(r.pixels / 10 + r.page, r.pixels / 7, QImage::Format_RGB32);
    result.image.fill(Qt::white);
    return result;
}

// A base that makes sure the application exists before a fixture's widgets.
struct WithApp {
    WithApp() { app(); }
};

} // namespace UiTest
