#pragma once
// What the entry point asks of the operating system, one file per platform
// (PlatformPosix.cpp, PlatformWin.cpp).

#include <QtGlobal>

class QWidget;

namespace Lp {

// Called first by the render and preflight commands, before the toolkit
// starts: picks a platform plug-in that needs no display where there may be
// none, keeps standard output byte for byte, and may start the process again
// with settings that only take effect at start.
void prepareRenderProcess(char* argv[]);

// Ends the process at once with code: no destructor runs and threads still
// working are cut off.
[[noreturn]] void endProcess(int code);

// Makes the native window owner (a handle passed by the starting
// application) the owner of the shown window, so the preview stays above it.
void setOwnerWindow(QWidget& window, qint64 owner);

} // namespace Lp
